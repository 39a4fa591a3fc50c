// Physical keys of a desktop keyboard and the PC key at the same place on a 102-key PC
// keyboard. A physical key is named as browsers name it in KeyboardEvent.code ("KeyA",
// "ArrowUp", "ControlRight", the W3C list of key codes) and numbered as USB HID names it on
// its keyboard page (the numbers that SDL calls scancodes), so that every host with real keys
// turns them into set-1 bytes through this one table, whatever layout the desktop prints on
// the keys.
//
// Left out on purpose: Alt (the game reads no Alt key, and the desktop keeps Alt+Enter and
// Alt+Tab undisturbed) and keys that a 102-key keyboard lacks. Print Screen and Pause are in,
// with the sequences of their own that the keyboard sends for them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "pc/scancodes.h"

namespace pc {

struct PhysicalKey {
  std::string_view code;  // KeyboardEvent.code
  uint16_t hidUsage;      // USB HID usage ID, keyboard page 07h
  PcKey pcKey;
};

// Every row of the table. A PC key may stand on several rows (one physical key under two
// names, or two physical keys that a PC keyboard has as one).
std::span<const PhysicalKey> PhysicalKeys();

std::optional<PcKey> PcKeyOfCode(std::string_view code);
std::optional<PcKey> PcKeyOfHidUsage(int hidUsage);

// USB HID usage IDs of the keyboard page that the hosts and the pad table name directly. SDL's
// scancodes are these numbers; the window host checks that at compile time.
namespace hid {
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
}  // namespace hid

}  // namespace pc
