/*
 * Keeps a list of held inputs and appends key bytes to the caller's buffer when a PC key's first
 * holder arrives or its last one leaves; repeats go out without that check. Every release runs
 * through Drop, which compares the entry with the others still held. Pad seats, the timed tap and
 * the stick's direction are separate and don't touch that list.
 */
#include "pc/sdl/key_feed.h"

#include <algorithm>

namespace pc::window {

namespace {
void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}
}  // namespace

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

void KeyFeed::Press(Input input, std::span<const PcKey> keys, std::vector<uint8_t>& out) {
  // An input without keys is not recorded, so it never counts as held.
  if (keys.empty() || IsHeld(input)) return;
  held_.push_back(Held{input, std::vector<PcKey>(keys.begin(), keys.end())});
  // The new entry is left out of the search, or each key would find itself held and send nothing.
  const std::size_t self = held_.size() - 1;
  for (PcKey key : keys)
    if (!HeldByOther(key, self)) Append(out, PressBytes(key));
}

void KeyFeed::Repeat(Input input, std::vector<uint8_t>& out) {
  for (const Held& h : held_)
    if (h.input == input)
      for (PcKey key : h.keys) Append(out, RepeatBytes(key));
}

void KeyFeed::Drop(std::size_t index, std::vector<uint8_t>& out) {
  // The bytes go out before the erase, while index still names this entry.
  for (PcKey key : held_[index].keys)
    if (!HeldByOther(key, index)) Append(out, ReleaseBytes(key));
  held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(index));
}

void KeyFeed::Release(Input input, std::vector<uint8_t>& out) {
  for (std::size_t i = 0; i < held_.size(); ++i) {
    if (held_[i].input == input) {
      Drop(i, out);
      return;
    }
  }
}

void KeyFeed::ReleaseAll(std::vector<uint8_t>& out) {
  while (!held_.empty()) Drop(held_.size() - 1, out);
}

void KeyFeed::ReleaseWhere(const std::function<bool(Input)>& which, std::vector<uint8_t>& out) {
  // Walks backwards because erasing at i moves only entries already visited.
  for (std::size_t i = held_.size(); i-- > 0;)
    if (which(held_[i].input)) Drop(i, out);
}

int PadSeats::Connect(int32_t padId) {
  if (const int seat = SeatOf(padId); seat >= 0) return seat;
  for (int seat = 0; seat < kPadSeats; ++seat) {
    if (pads_[seat] == kFree) {
      pads_[seat] = padId;
      return seat;
    }
  }
  return -1;
}

void PadSeats::Disconnect(int32_t padId) {
  for (int32_t& pad : pads_)
    if (pad == padId) pad = kFree;
}

int PadSeats::SeatOf(int32_t padId) const {
  // Free seats hold -1, so a padId of -1 must not match them.
  for (int seat = 0; seat < kPadSeats; ++seat)
    if (pads_[seat] == padId && padId != kFree) return seat;
  return -1;
}

bool TapKey::Report(uint64_t nowUs) {
  if (held_) return false;
  held_ = true;
  releaseUs_ = nowUs + holdUs_;
  return true;
}

// Clears the hold when it answers true; until then Report refuses new presses.
bool TapKey::Due(uint64_t nowUs) {
  if (!held_ || nowUs < releaseUs_) return false;
  held_ = false;
  return true;
}

int StickDirection(int previous, int value) {
  if (value >= kStickPushed) return 1;
  if (value <= -kStickPushed) return -1;
  // A reading of 13000 keeps direction 1 after a push, but gives 0 from rest.
  if (previous > 0 && value > kStickReleased) return 1;
  if (previous < 0 && value < -kStickReleased) return -1;
  return 0;
}

}  // namespace pc::window
