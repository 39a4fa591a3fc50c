#include "pc/sdl/key_table.h"

#include <array>

#include "pc/scancodes.h"

namespace pc::window {

namespace {

namespace sc = scancode;

struct Row {
  int scancode;
  PcKey key;
};

constexpr PcKey Plain(uint8_t make) {
  return {make, KeyKind::kPlain};
}
constexpr PcKey Extended(uint8_t make) {
  return {make, KeyKind::kExtended};
}

// Letters and digits follow the rows of the PC keyboard; the rest reads like a keyboard chart.
constexpr std::array kRows = {
    // Letters.
    Row{sc::kQ, Plain(0x10)},
    Row{sc::kW, Plain(0x11)},
    Row{sc::kE, Plain(0x12)},
    Row{sc::kR, Plain(0x13)},
    Row{sc::kT, Plain(0x14)},
    Row{sc::kY, Plain(0x15)},
    Row{sc::kU, Plain(0x16)},
    Row{sc::kI, Plain(0x17)},
    Row{sc::kO, Plain(0x18)},
    Row{sc::kP, Plain(0x19)},
    Row{sc::kA, Plain(0x1E)},
    Row{sc::kS, Plain(0x1F)},
    Row{sc::kD, Plain(0x20)},
    Row{sc::kF, Plain(0x21)},
    Row{sc::kG, Plain(0x22)},
    Row{sc::kH, Plain(0x23)},
    Row{sc::kJ, Plain(0x24)},
    Row{sc::kK, Plain(0x25)},
    Row{sc::kL, Plain(0x26)},
    Row{sc::kZ, Plain(0x2C)},
    Row{sc::kX, Plain(0x2D)},
    Row{sc::kC, Plain(0x2E)},
    Row{sc::kV, Plain(0x2F)},
    Row{sc::kB, Plain(0x30)},
    Row{sc::kN, Plain(0x31)},
    Row{sc::kM, Plain(0x32)},
    // Digits 1 to 9, then 0.
    Row{sc::k1 + 0, Plain(0x02)},
    Row{sc::k1 + 1, Plain(0x03)},
    Row{sc::k1 + 2, Plain(0x04)},
    Row{sc::k1 + 3, Plain(0x05)},
    Row{sc::k1 + 4, Plain(0x06)},
    Row{sc::k1 + 5, Plain(0x07)},
    Row{sc::k1 + 6, Plain(0x08)},
    Row{sc::k1 + 7, Plain(0x09)},
    Row{sc::k1 + 8, Plain(0x0A)},
    Row{sc::k0, Plain(0x0B)},
    // The main block around the letters.
    Row{sc::kEscape, Plain(0x01)},
    Row{sc::kMinus, Plain(0x0C)},
    Row{sc::kEquals, Plain(0x0D)},
    Row{sc::kBackspace, Plain(0x0E)},
    Row{sc::kTab, Plain(0x0F)},
    Row{sc::kLeftBracket, Plain(0x1A)},
    Row{sc::kRightBracket, Plain(0x1B)},
    Row{sc::kReturn, Plain(0x1C)},
    Row{sc::kLeftCtrl, Plain(0x1D)},
    Row{sc::kSemicolon, Plain(0x27)},
    Row{sc::kApostrophe, Plain(0x28)},
    Row{sc::kGrave, Plain(0x29)},
    Row{sc::kLeftShift, Plain(0x2A)},
    Row{sc::kBackslash, Plain(0x2B)},
    Row{sc::kNonUsHash, Plain(0x2B)},
    Row{sc::kComma, Plain(0x33)},
    Row{sc::kPeriod, Plain(0x34)},
    Row{sc::kSlash, Plain(0x35)},
    Row{sc::kRightShift, Plain(0x36)},
    Row{sc::kSpace, Plain(0x39)},
    Row{sc::kCapsLock, Plain(0x3A)},
    Row{sc::kNonUsBackslash, Plain(0x56)},
    // Function keys.
    Row{sc::kF1 + 0, Plain(0x3B)},
    Row{sc::kF1 + 1, Plain(0x3C)},
    Row{sc::kF1 + 2, Plain(0x3D)},
    Row{sc::kF1 + 3, Plain(0x3E)},
    Row{sc::kF1 + 4, Plain(0x3F)},
    Row{sc::kF1 + 5, Plain(0x40)},
    Row{sc::kF1 + 6, Plain(0x41)},
    Row{sc::kF1 + 7, Plain(0x42)},
    Row{sc::kF1 + 8, Plain(0x43)},
    Row{sc::kF10, Plain(0x44)},
    Row{sc::kF11, Plain(0x57)},
    Row{sc::kF12, Plain(0x58)},
    // Numeric keypad: the digits double as cursor keys and share their codes.
    Row{sc::kNumLock, Plain(0x45)},
    Row{sc::kScrollLock, Plain(0x46)},
    Row{sc::kKeypadMultiply, Plain(0x37)},
    Row{sc::kKeypadMinus, Plain(0x4A)},
    Row{sc::kKeypadPlus, Plain(0x4E)},
    Row{sc::kKeypad7, Plain(0x47)},
    Row{sc::kKeypad8, Plain(0x48)},
    Row{sc::kKeypad9, Plain(0x49)},
    Row{sc::kKeypad4, Plain(0x4B)},
    Row{sc::kKeypad5, Plain(0x4C)},
    Row{sc::kKeypad6, Plain(0x4D)},
    Row{sc::kKeypad1, Plain(0x4F)},
    Row{sc::kKeypad2, Plain(0x50)},
    Row{sc::kKeypad3, Plain(0x51)},
    Row{sc::kKeypad0, Plain(0x52)},
    Row{sc::kKeypadPeriod, Plain(0x53)},
    // The keys that came with the enhanced keyboard, behind E0h.
    Row{sc::kKeypadEnter, Extended(0x1C)},
    Row{sc::kRightCtrl, Extended(0x1D)},
    Row{sc::kKeypadDivide, Extended(0x35)},
    Row{sc::kHome, Extended(0x47)},
    Row{sc::kUp, Extended(0x48)},
    Row{sc::kPageUp, Extended(0x49)},
    Row{sc::kLeft, Extended(0x4B)},
    Row{sc::kRight, Extended(0x4D)},
    Row{sc::kEnd, Extended(0x4F)},
    Row{sc::kDown, Extended(0x50)},
    Row{sc::kPageDown, Extended(0x51)},
    Row{sc::kInsert, Extended(0x52)},
    Row{sc::kDelete, Extended(0x53)},
    Row{sc::kLeftGui, Extended(0x5B)},
    Row{sc::kRightGui, Extended(0x5C)},
    Row{sc::kApplication, Extended(0x5D)},
    // The two keys with sequences of their own.
    Row{sc::kPrintScreen, {0x37, KeyKind::kPrintScreen}},
    Row{sc::kPause, {0x45, KeyKind::kPause}},
};

KeyCode AsKeyCode(PcKey key) {
  return {key.make, key.kind == KeyKind::kExtended};
}

}  // namespace

std::optional<PcKey> PcKeyOfScancode(int sdlScancode) {
  for (const Row& row : kRows)
    if (row.scancode == sdlScancode) return row.key;
  return std::nullopt;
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
