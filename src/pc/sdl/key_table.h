// The keys of the window host: which PC key a physical key of the desktop keyboard is, and
// which PC keys a gamepad's controls stand for. Pure tables, free of SDL, so that the unit
// tests can hold them against the keyboard without a display.
//
// Keys are named by SDL scancode numbers, which are the USB HID usage IDs of the keyboard
// page: the physical position of a key, whatever the desktop's layout prints on it. The host
// checks at compile time that these numbers are SDL's.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace pc::window {

namespace scancode {
constexpr int kA = 4, kB = 5, kC = 6, kD = 7, kE = 8, kF = 9, kG = 10, kH = 11, kI = 12, kJ = 13,
              kK = 14, kL = 15, kM = 16, kN = 17, kO = 18, kP = 19, kQ = 20, kR = 21, kS = 22,
              kT = 23, kU = 24, kV = 25, kW = 26, kX = 27, kY = 28, kZ = 29;
constexpr int k1 = 30, k0 = 39;  // 1 to 9 are 30 to 38
constexpr int kReturn = 40, kEscape = 41, kBackspace = 42, kTab = 43, kSpace = 44, kMinus = 45,
              kEquals = 46, kLeftBracket = 47, kRightBracket = 48, kBackslash = 49, kNonUsHash = 50,
              kSemicolon = 51, kApostrophe = 52, kGrave = 53, kComma = 54, kPeriod = 55,
              kSlash = 56, kCapsLock = 57;
constexpr int kF1 = 58, kF10 = 67, kF11 = 68, kF12 = 69;
constexpr int kPrintScreen = 70, kScrollLock = 71, kPause = 72, kInsert = 73, kHome = 74,
              kPageUp = 75, kDelete = 76, kEnd = 77, kPageDown = 78, kRight = 79, kLeft = 80,
              kDown = 81, kUp = 82;
constexpr int kNumLock = 83, kKeypadDivide = 84, kKeypadMultiply = 85, kKeypadMinus = 86,
              kKeypadPlus = 87, kKeypadEnter = 88, kKeypad1 = 89, kKeypad2 = 90, kKeypad3 = 91,
              kKeypad4 = 92, kKeypad5 = 93, kKeypad6 = 94, kKeypad7 = 95, kKeypad8 = 96,
              kKeypad9 = 97, kKeypad0 = 98, kKeypadPeriod = 99, kNonUsBackslash = 100,
              kApplication = 101;
constexpr int kLeftCtrl = 224, kLeftShift = 225, kLeftAlt = 226, kLeftGui = 227, kRightCtrl = 228,
              kRightShift = 229, kRightAlt = 230, kRightGui = 231;
}  // namespace scancode

// How a PC key announces itself in scan code set 1.
enum class KeyKind : uint8_t {
  kPlain,        // make; break = make | 80h
  kExtended,     // E0h before the make and before the break
  kPrintScreen,  // E0 2A E0 37 down, E0 B7 E0 AA up
  kPause,        // E1 1D 45 E1 9D C5 down, nothing up
};

struct PcKey {
  uint8_t make;
  KeyKind kind;
  friend bool operator==(PcKey, PcKey) = default;
};

// The PC key at the position of this desktop key (through the table of physical keys that the
// web page uses too), or none for keys that a
// 102-key PC keyboard lacks. Alt is left out on purpose: the game reads no Alt key, and
// Alt+Enter (full screen) must leave the game undisturbed.
std::optional<PcKey> PcKeyOfScancode(int sdlScancode);

// The bytes the PC keyboard sends when the key goes down, repeats while held, or comes up.
std::vector<uint8_t> PressBytes(PcKey key);
std::vector<uint8_t> RepeatBytes(PcKey key);
std::vector<uint8_t> ReleaseBytes(PcKey key);

// The controls of a gamepad that play, by SDL's names (GameController buttons; the left stick
// and the D-pad as four directions each).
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

// The desktop keys (SDL scancodes) that a control of the pad in `seat` presses; the host sends
// them through PcKeyOfScancode like the keyboard's. Empty for controls without a key.
std::vector<int> PadScancodes(int seat, PadControl control);

// The left stick counts as pushed beyond this much of its travel (SDL axes run to 32767), and
// as back in the middle below the release value, so that a stick held at the edge does not
// chatter.
constexpr int kStickPushed = 16000;
constexpr int kStickReleased = 12000;

}  // namespace pc::window
