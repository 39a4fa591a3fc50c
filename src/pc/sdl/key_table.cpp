#include "pc/sdl/key_table.h"

#include "pc/physical_keys.h"
#include "pc/scancodes.h"

namespace pc::window {

namespace {

namespace sc = scancode;

KeyCode AsKeyCode(PcKey key) {
  return {key.make, key.kind == KeyKind::kExtended};
}

}  // namespace

// SDL scancodes are the keyboard's USB usage IDs, so the window shares the web page's table of
// physical keys; only Print Screen and Pause, which send sequences of their own, are added.
std::optional<PcKey> PcKeyOfScancode(int sdlScancode) {
  if (sdlScancode == sc::kPrintScreen) return PcKey{0x37, KeyKind::kPrintScreen};
  if (sdlScancode == sc::kPause) return PcKey{0x45, KeyKind::kPause};
  const std::optional<KeyCode> key = PcKeyOfHidUsage(sdlScancode);
  if (!key) return std::nullopt;
  return PcKey{key->make, key->extended ? KeyKind::kExtended : KeyKind::kPlain};
}

std::vector<uint8_t> PressBytes(PcKey key) {
  switch (key.kind) {
    case KeyKind::kPrintScreen:
      return {0xE0, 0x2A, 0xE0, 0x37};
    case KeyKind::kPause:
      return {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};
    default:
      return MakeBytes(AsKeyCode(key));
  }
}

// A held Print Screen repeats its second half; Pause does not repeat at all.
std::vector<uint8_t> RepeatBytes(PcKey key) {
  switch (key.kind) {
    case KeyKind::kPrintScreen:
      return {0xE0, 0x37};
    case KeyKind::kPause:
      return {};
    default:
      return MakeBytes(AsKeyCode(key));
  }
}

std::vector<uint8_t> ReleaseBytes(PcKey key) {
  switch (key.kind) {
    case KeyKind::kPrintScreen:
      return {0xE0, 0xB7, 0xE0, 0xAA};
    case KeyKind::kPause:
      return {};
    default:
      return BreakBytes(AsKeyCode(key));
  }
}

std::vector<int> PadScancodes(int seat, PadControl control) {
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
    default:
      break;
  }
  if (seat == 0) {  // the right-hand player: arrows, Ctrl strikes, Up guards
    switch (control) {
      case kA:
        return {sc::kRightCtrl};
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

}  // namespace pc::window
