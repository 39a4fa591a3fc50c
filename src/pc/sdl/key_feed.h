// The window host's keyboard: presses and releases of desktop keys and pad controls become the
// stream of set-1 bytes, in the order they happened. Free of SDL so that tests can drive it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "pc/sdl/key_table.h"

namespace pc::window {

// Several inputs may stand for one PC key (the D-pad and the stick, a pad's A and the
// keyboard's right Ctrl): the PC key goes down with the first of them and comes up with the
// last, as one key held by two hands would.
class KeyFeed {
 public:
  using Input = uint32_t;
  static constexpr Input KeyboardInput(int sdlScancode) {
    return static_cast<Input>(sdlScancode) & 0xFFFFu;
  }
  static constexpr Input PadInput(int32_t padId, PadControl control) {
    return 0x80000000u | (static_cast<Input>(padId) & 0xFFFFFu) << 8 | static_cast<Input>(control);
  }
  static constexpr bool IsPadInput(Input input, int32_t padId) {
    return (input & 0x80000000u) != 0 &&
           (input >> 8 & 0xFFFFFu) == (static_cast<Input>(padId) & 0xFFFFFu);
  }

  // The input went down and stands for `keys`. A second press of a held input sends nothing.
  void Press(Input input, std::span<const PcKey> keys, std::vector<uint8_t>& out);
  // The desktop repeats a held key: its keys send their make codes again.
  void Repeat(Input input, std::vector<uint8_t>& out);
  void Release(Input input, std::vector<uint8_t>& out);
  // Focus lost: every held key gets its break code, the last pressed first.
  void ReleaseAll(std::vector<uint8_t>& out);
  // A pad went away: the keys that its controls held come up.
  void ReleaseWhere(const std::function<bool(Input)>& which, std::vector<uint8_t>& out);

  bool IsHeld(Input input) const;
  bool AnyHeld() const { return !held_.empty(); }

 private:
  struct Held {
    Input input;
    std::vector<PcKey> keys;
  };
  void Drop(std::size_t index, std::vector<uint8_t>& out);
  bool HeldByOther(PcKey key, std::size_t except) const;

  std::vector<Held> held_;  // in the order of their presses
};

// Seats of the gamepads: a pad takes the lowest free seat when it is connected and gives it
// back when it goes away, so the first pad plays the right-hand keys until it is unplugged.
class PadSeats {
 public:
  // The seat of the new pad, or -1 when both are taken.
  int Connect(int32_t padId);
  void Disconnect(int32_t padId);
  int SeatOf(int32_t padId) const;

 private:
  static constexpr int32_t kFree = -1;
  int32_t pads_[kPadSeats] = {kFree, kFree};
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

// The direction of one axis of the left stick after a new reading: -1, 0 or +1, with the
// hysteresis of kStickPushed and kStickReleased.
int StickDirection(int previous, int value);

// The stick's pad controls for an axis: the negative and the positive direction.
struct AxisControls {
  PadControl negative, positive;
};
constexpr AxisControls kStickX{PadControl::kStickLeft, PadControl::kStickRight};
constexpr AxisControls kStickY{PadControl::kStickUp, PadControl::kStickDown};

}  // namespace pc::window
