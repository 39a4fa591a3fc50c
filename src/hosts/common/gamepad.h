// Gamepads as PC keys: which keys a pad's controls stand for, which pad plays which side, and
// when the left stick counts as pushed. Free of any host library: the window host reads its
// pads through SDL and hands the controls to these tables.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/scancodes.h"

namespace pc {

// The controls of a gamepad that play (the buttons of a common game controller; the left
// stick and the D-pad as four directions each).
enum class PadControl : uint8_t {
  kA,
  kB,
  kX,
  kY,
  kBack,
  kStart,
  kLeftShoulder,
  kRightShoulder,
  kDpadUp,
  kDpadDown,
  kDpadLeft,
  kDpadRight,
  kStickUp,
  kStickDown,
  kStickLeft,
  kStickRight,
};
constexpr int kPadControlCount = 16;
// Pads play in the order they were connected: seat 0 (the first pad) the right-hand keys,
// seat 1 the left-hand keys. Further pads have no seat.
constexpr int kPadSeats = 2;

// The physical keys (USB HID usages, hosts/common/physical_keys.h) that a control of the pad in
// `seat` presses. Empty for controls without a key.
std::vector<int> PadUsages(int seat, PadControl control);
// The same as PC keys.
std::vector<PcKey> PadKeys(int seat, PadControl control);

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

// The left stick counts as pushed beyond this much of its travel (axes run to 32767), and as
// back in the middle below the release value, so that a stick held at the edge does not
// chatter.
constexpr int kStickPushed = 16000;
constexpr int kStickReleased = 12000;

// The direction of one axis of the left stick after a new reading: -1, 0 or +1, with the
// hysteresis of kStickPushed and kStickReleased.
int StickDirection(int previous, int value);

// The stick's pad controls for an axis: the negative and the positive direction.
struct AxisControls {
  PadControl negative, positive;
};
constexpr AxisControls kStickX{PadControl::kStickLeft, PadControl::kStickRight};
constexpr AxisControls kStickY{PadControl::kStickUp, PadControl::kStickDown};

}  // namespace pc
