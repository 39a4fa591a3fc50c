/*
 * Translates pad controls to keyboard usages and then to PC keys, assigns pads to seats, and turns
 * stick readings into directions. A seat from PadSeats selects the key table, so a pad without a
 * seat, reported as -1, presses nothing.
 */
#include "hosts/common/gamepad.h"

#include "hosts/common/physical_keys.h"

namespace pc {

namespace sc = hid;

std::vector<int> PadUsages(int seat, PadControl control) {
  using enum PadControl;
  if (seat < 0 || seat >= kPadSeats) return {};
  // Both seats.
  switch (control) {
    case kX:
      return {sc::kReturn};
    case kY:
      return {sc::kEscape};
    case kStart:
      return {sc::kSpace};
    case kLeftShoulder:
      return {sc::kPageDown};
    case kRightShoulder:
      return {sc::kPageUp};
    case kBack:
      return {sc::kF11, sc::kF12};
    // Controls whose key depends on the seat go on to the tables below.
    default:
      break;
  }
  if (seat == 0) {  // the right-hand player: arrows, Ctrl strikes, Up guards
    switch (control) {
      case kA:
        return {sc::kRightCtrl};
      // B, the D-pad and the stick share one key here; KeyFeed keeps it down until the last of
      // them is released.
      case kB:
      case kDpadUp:
      case kStickUp:
        return {sc::kUp};
      case kDpadDown:
      case kStickDown:
        return {sc::kDown};
      case kDpadLeft:
      case kStickLeft:
        return {sc::kLeft};
      case kDpadRight:
      case kStickRight:
        return {sc::kRight};
      default:
        return {};
    }
  }
  if (seat == 1) {  // the left-hand player: A and D step, Caps Lock strikes, W guards
    switch (control) {
      case kA:
        return {sc::kCapsLock};
      case kB:
      case kDpadUp:
      case kStickUp:
        return {sc::kW};
      case kDpadLeft:
      case kStickLeft:
        return {sc::kA};
      case kDpadRight:
      case kStickRight:
        return {sc::kD};
      default:
        return {};  // the left hand has no key for down
    }
  }
  return {};
}

// Usages without a PC key are skipped, so the result can be shorter than the usage list or empty.
std::vector<PcKey> PadKeys(int seat, PadControl control) {
  std::vector<PcKey> keys;
  for (int usage : PadUsages(seat, control))
    if (auto key = PcKeyOfHidUsage(usage)) keys.push_back(*key);
  return keys;
}

int PadSeats::Connect(int32_t padId) {
  // A pad that is reported twice keeps its seat instead of taking the second one as well.
  if (const int seat = SeatOf(padId); seat >= 0) return seat;
  for (int seat = 0; seat < kPadSeats; ++seat) {
    if (pads_[seat] == kFree) {
      pads_[seat] = padId;
      return seat;
    }
  }
  return -1;
}

// The other pad does not move up: if seat 0 is freed, the pad in seat 1 stays there and the next
// to connect gets seat 0.
void PadSeats::Disconnect(int32_t padId) {
  for (int32_t& pad : pads_)
    if (pad == padId) pad = kFree;
}

int PadSeats::SeatOf(int32_t padId) const {
  // The kFree test keeps an id of -1 from matching an empty seat.
  for (int seat = 0; seat < kPadSeats; ++seat)
    if (pads_[seat] == padId && padId != kFree) return seat;
  return -1;
}

// A reading of 13000 stays +1 after a push to 16000 but is 0 when coming from the middle; a swing
// straight to -16000 gives -1 at once.
int StickDirection(int previous, int value) {
  if (value >= kStickPushed) return 1;
  if (value <= -kStickPushed) return -1;
  if (previous > 0 && value > kStickReleased) return 1;
  if (previous < 0 && value < -kStickReleased) return -1;
  return 0;
}

}  // namespace pc
