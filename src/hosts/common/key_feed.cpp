/*
 * Keeps a list of held inputs with the PC keys each stands for, and appends a transition only when
 * a key's first holder arrives or its last one leaves. Press adds entries and every kind of
 * release goes through Drop, so both apply the same test. TapKey is separate and works by time
 * alone.
 */
#include "hosts/common/key_feed.h"

#include <algorithm>

namespace pc {

bool KeyFeed::IsHeld(Input input) const {
  return std::any_of(held_.begin(), held_.end(),
                     [input](const Held& h) { return h.input == input; });
}

bool KeyFeed::HeldByOther(PcKey key, std::size_t except) const {
  for (std::size_t i = 0; i < held_.size(); ++i) {
    if (i == except) continue;
    if (std::find(held_[i].keys.begin(), held_[i].keys.end(), key) != held_[i].keys.end())
      return true;
  }
  return false;
}

void KeyFeed::Press(Input input, std::span<const PcKey> keys, std::vector<KeyTransition>& out) {
  // An input without keys is not stored, so it never counts as held.
  if (keys.empty() || IsHeld(input)) return;
  held_.push_back(Held{input, std::vector<PcKey>(keys.begin(), keys.end())});
  const std::size_t self = held_.size() - 1;
  for (PcKey key : keys)
    if (!HeldByOther(key, self)) out.push_back({key, true});
}

void KeyFeed::Drop(std::size_t index, std::vector<KeyTransition>& out) {
  // The entry is still in the list here, so its own index is left out of the test. With D-pad and
  // stick both holding Up, the first release emits nothing and the second brings the key up.
  for (PcKey key : held_[index].keys)
    if (!HeldByOther(key, index)) out.push_back({key, false});
  held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(index));
}

void KeyFeed::Release(Input input, std::vector<KeyTransition>& out) {
  for (std::size_t i = 0; i < held_.size(); ++i) {
    if (held_[i].input == input) {
      Drop(i, out);
      return;
    }
  }
}

void KeyFeed::ReleaseAll(std::vector<KeyTransition>& out) {
  while (!held_.empty()) Drop(held_.size() - 1, out);
}

void KeyFeed::ReleaseWhere(const std::function<bool(Input)>& which,
                           std::vector<KeyTransition>& out) {
  // Going backwards keeps the index valid, as an erase shifts only entries already visited.
  for (std::size_t i = held_.size(); i-- > 0;)
    if (which(held_[i].input)) Drop(i, out);
}

// With a hold of 50000, a report at 1000 is due at 51000; reports in between are swallowed and do
// not extend it.
bool TapKey::Report(uint64_t nowUs) {
  if (held_) return false;
  held_ = true;
  releaseUs_ = nowUs + holdUs_;
  return true;
}

bool TapKey::Due(uint64_t nowUs) {
  if (!held_ || nowUs < releaseUs_) return false;
  held_ = false;
  return true;
}

}  // namespace pc
