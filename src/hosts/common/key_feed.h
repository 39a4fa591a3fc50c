// The held keys of a host: presses and releases of its inputs (desktop or browser keys, pad
// controls) become presses and releases of PC keys, in the order they happened. The keyboard
// (pc/keyboard_device.h) takes those at their moments and does the rest: the bytes, the
// typematic repeat, the serial link. Every host with real keys feeds the PC through this.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "hosts/common/gamepad.h"
#include "pc/scancodes.h"

namespace pc {

// A PC key going down or coming up.
struct KeyTransition {
  PcKey key;
  bool down;
  friend bool operator==(const KeyTransition&, const KeyTransition&) = default;
};

// Several inputs may stand for one PC key (the D-pad and the stick, a pad's A and the
// keyboard's right Ctrl): the PC key goes down with the first of them and comes up with the
// last, as one key held by two hands would. Hosts give physical presses only: the repeats that
// a desktop or a browser makes of a held key are theirs to drop, the keyboard repeats by itself.
class KeyFeed {
 public:
  using Input = uint32_t;
  // A key of the host's keyboard, by its USB HID usage (hosts/common/physical_keys.h).
  static constexpr Input KeyboardInput(int hidUsage) {
    return static_cast<Input>(hidUsage) & 0xFFFFu;
  }
  static constexpr Input PadInput(int32_t padId, PadControl control) {
    return 0x80000000u | (static_cast<Input>(padId) & 0xFFFFFu) << 8 | static_cast<Input>(control);
  }
  static constexpr bool IsPadInput(Input input, int32_t padId) {
    return (input & 0x80000000u) != 0 &&
           (input >> 8 & 0xFFFFFu) == (static_cast<Input>(padId) & 0xFFFFFu);
  }

  // The input went down and stands for `keys`. A second press of a held input does nothing.
  void Press(Input input, std::span<const PcKey> keys, std::vector<KeyTransition>& out);
  void Release(Input input, std::vector<KeyTransition>& out);
  // Focus lost: every held key comes up, the last pressed first.
  void ReleaseAll(std::vector<KeyTransition>& out);
  // A pad went away: the keys that its controls held come up.
  void ReleaseWhere(const std::function<bool(Input)>& which, std::vector<KeyTransition>& out);

  bool IsHeld(Input input) const;
  bool AnyHeld() const { return !held_.empty(); }

 private:
  struct Held {
    Input input;
    std::vector<PcKey> keys;
  };
  void Drop(std::size_t index, std::vector<KeyTransition>& out);
  bool HeldByOther(PcKey key, std::size_t except) const;

  std::vector<Held> held_;  // in the order of their presses
};

// A key that the desktop cannot report as held (Caps Lock on macOS, where the system turns
// each press into a press and an instant release, or into a lock that goes on and off): each
// report of it becomes one press held for `holdUs`, long enough for the game to see it.
class TapKey {
 public:
  explicit TapKey(uint64_t holdUs) : holdUs_(holdUs) {}
  // A report arrived: true when a press begins now (false while one is still held).
  bool Report(uint64_t nowUs);
  // True once, when the held press is due to come up.
  bool Due(uint64_t nowUs);
  bool Held() const { return held_; }
  uint64_t ReleaseUs() const { return releaseUs_; }

 private:
  uint64_t holdUs_;
  bool held_ = false;
  uint64_t releaseUs_ = 0;
};

}  // namespace pc
