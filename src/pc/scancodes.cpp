/*
 * Translates between key names, PcKey values and the set 1 bytes for pressing, repeating and
 * releasing a key. One constant table serves both lookups: KeyByName searches it by name and
 * KeyName by code, and each falls back to a spelling built from the make code. The byte functions
 * don't consult the table; they choose by the key's kind alone. The only state made at run time is
 * the name list, which KeyNames builds on its first call.
 */
#include "pc/scancodes.h"

#include <array>
#include <cstdio>
#include <string>
#include <utility>

namespace pc {

namespace {

// KeyName hands data() to a %s, which relies on the zero that ends the literal.
constexpr std::string_view kScanPrefix = "Scan";

// The views point at string literals, so a name can be handed out without copying and stays valid
// for the whole run.
struct NamedKey {
  std::string_view name;
  PcKey code;
};

// Make codes repeat here and only the kind tells them apart: 1Ch plain is Enter, 1Ch extended is
// KeypadEnter. Both searches stop at the first match, so a name, or a pair of make and kind,
// should occur once. KeyNames keeps this order.
constexpr std::array kKeys = {
    NamedKey{"Esc", {0x01, KeyKind::kPlain}},
    NamedKey{"1", {0x02, KeyKind::kPlain}},
    NamedKey{"2", {0x03, KeyKind::kPlain}},
    NamedKey{"3", {0x04, KeyKind::kPlain}},
    NamedKey{"4", {0x05, KeyKind::kPlain}},
    NamedKey{"5", {0x06, KeyKind::kPlain}},
    NamedKey{"6", {0x07, KeyKind::kPlain}},
    NamedKey{"7", {0x08, KeyKind::kPlain}},
    NamedKey{"8", {0x09, KeyKind::kPlain}},
    NamedKey{"9", {0x0A, KeyKind::kPlain}},
    NamedKey{"0", {0x0B, KeyKind::kPlain}},
    NamedKey{"Minus", {0x0C, KeyKind::kPlain}},
    NamedKey{"Equals", {0x0D, KeyKind::kPlain}},
    NamedKey{"Backspace", {0x0E, KeyKind::kPlain}},
    NamedKey{"Tab", {0x0F, KeyKind::kPlain}},
    NamedKey{"Q", {0x10, KeyKind::kPlain}},
    NamedKey{"W", {0x11, KeyKind::kPlain}},
    NamedKey{"E", {0x12, KeyKind::kPlain}},
    NamedKey{"R", {0x13, KeyKind::kPlain}},
    NamedKey{"T", {0x14, KeyKind::kPlain}},
    NamedKey{"Y", {0x15, KeyKind::kPlain}},
    NamedKey{"U", {0x16, KeyKind::kPlain}},
    NamedKey{"I", {0x17, KeyKind::kPlain}},
    NamedKey{"O", {0x18, KeyKind::kPlain}},
    NamedKey{"P", {0x19, KeyKind::kPlain}},
    NamedKey{"LeftBracket", {0x1A, KeyKind::kPlain}},
    NamedKey{"RightBracket", {0x1B, KeyKind::kPlain}},
    NamedKey{"Enter", {0x1C, KeyKind::kPlain}},
    NamedKey{"Ctrl", {0x1D, KeyKind::kPlain}},
    NamedKey{"A", {0x1E, KeyKind::kPlain}},
    NamedKey{"S", {0x1F, KeyKind::kPlain}},
    NamedKey{"D", {0x20, KeyKind::kPlain}},
    NamedKey{"F", {0x21, KeyKind::kPlain}},
    NamedKey{"G", {0x22, KeyKind::kPlain}},
    NamedKey{"H", {0x23, KeyKind::kPlain}},
    NamedKey{"J", {0x24, KeyKind::kPlain}},
    NamedKey{"K", {0x25, KeyKind::kPlain}},
    NamedKey{"L", {0x26, KeyKind::kPlain}},
    NamedKey{"Semicolon", {0x27, KeyKind::kPlain}},
    NamedKey{"Quote", {0x28, KeyKind::kPlain}},
    NamedKey{"Backquote", {0x29, KeyKind::kPlain}},
    NamedKey{"LeftShift", {0x2A, KeyKind::kPlain}},
    NamedKey{"Backslash", {0x2B, KeyKind::kPlain}},
    NamedKey{"Z", {0x2C, KeyKind::kPlain}},
    NamedKey{"X", {0x2D, KeyKind::kPlain}},
    NamedKey{"C", {0x2E, KeyKind::kPlain}},
    NamedKey{"V", {0x2F, KeyKind::kPlain}},
    NamedKey{"B", {0x30, KeyKind::kPlain}},
    NamedKey{"N", {0x31, KeyKind::kPlain}},
    NamedKey{"M", {0x32, KeyKind::kPlain}},
    NamedKey{"Comma", {0x33, KeyKind::kPlain}},
    NamedKey{"Period", {0x34, KeyKind::kPlain}},
    NamedKey{"Slash", {0x35, KeyKind::kPlain}},
    NamedKey{"RightShift", {0x36, KeyKind::kPlain}},
    NamedKey{"KeypadMultiply", {0x37, KeyKind::kPlain}},
    NamedKey{"Alt", {0x38, KeyKind::kPlain}},
    NamedKey{"Space", {0x39, KeyKind::kPlain}},
    NamedKey{"CapsLock", {0x3A, KeyKind::kPlain}},
    NamedKey{"F1", {0x3B, KeyKind::kPlain}},
    NamedKey{"F2", {0x3C, KeyKind::kPlain}},
    NamedKey{"F3", {0x3D, KeyKind::kPlain}},
    NamedKey{"F4", {0x3E, KeyKind::kPlain}},
    NamedKey{"F5", {0x3F, KeyKind::kPlain}},
    NamedKey{"F6", {0x40, KeyKind::kPlain}},
    NamedKey{"F7", {0x41, KeyKind::kPlain}},
    NamedKey{"F8", {0x42, KeyKind::kPlain}},
    NamedKey{"F9", {0x43, KeyKind::kPlain}},
    NamedKey{"F10", {0x44, KeyKind::kPlain}},
    NamedKey{"NumLock", {0x45, KeyKind::kPlain}},
    NamedKey{"ScrollLock", {0x46, KeyKind::kPlain}},
    NamedKey{"Keypad7", {0x47, KeyKind::kPlain}},
    NamedKey{"Keypad8", {0x48, KeyKind::kPlain}},
    NamedKey{"Keypad9", {0x49, KeyKind::kPlain}},
    NamedKey{"KeypadMinus", {0x4A, KeyKind::kPlain}},
    NamedKey{"Keypad4", {0x4B, KeyKind::kPlain}},
    NamedKey{"Keypad5", {0x4C, KeyKind::kPlain}},
    NamedKey{"Keypad6", {0x4D, KeyKind::kPlain}},
    NamedKey{"KeypadPlus", {0x4E, KeyKind::kPlain}},
    NamedKey{"Keypad1", {0x4F, KeyKind::kPlain}},
    NamedKey{"Keypad2", {0x50, KeyKind::kPlain}},
    NamedKey{"Keypad3", {0x51, KeyKind::kPlain}},
    NamedKey{"Keypad0", {0x52, KeyKind::kPlain}},
    NamedKey{"KeypadPeriod", {0x53, KeyKind::kPlain}},
    NamedKey{"IntlBackslash", {0x56, KeyKind::kPlain}},
    NamedKey{"F11", {0x57, KeyKind::kPlain}},
    NamedKey{"F12", {0x58, KeyKind::kPlain}},
    NamedKey{"KeypadEnter", {0x1C, KeyKind::kExtended}},
    NamedKey{"RightCtrl", {0x1D, KeyKind::kExtended}},
    NamedKey{"KeypadSlash", {0x35, KeyKind::kExtended}},
    NamedKey{"Home", {0x47, KeyKind::kExtended}},
    NamedKey{"Up", {0x48, KeyKind::kExtended}},
    NamedKey{"PageUp", {0x49, KeyKind::kExtended}},
    NamedKey{"Left", {0x4B, KeyKind::kExtended}},
    NamedKey{"Right", {0x4D, KeyKind::kExtended}},
    NamedKey{"End", {0x4F, KeyKind::kExtended}},
    NamedKey{"Down", {0x50, KeyKind::kExtended}},
    NamedKey{"PageDown", {0x51, KeyKind::kExtended}},
    NamedKey{"Insert", {0x52, KeyKind::kExtended}},
    NamedKey{"Delete", {0x53, KeyKind::kExtended}},
    NamedKey{"LeftWindows", {0x5B, KeyKind::kExtended}},
    NamedKey{"RightWindows", {0x5C, KeyKind::kExtended}},
    NamedKey{"Menu", {0x5D, KeyKind::kExtended}},
    NamedKey{"PrintScreen", {0x37, KeyKind::kPrintScreen}},
    NamedKey{"Pause", {0x45, KeyKind::kPause}},
};

}  // namespace

// Matching is exact and case-sensitive. An empty or unknown name gives nullopt; "Scan01" does too,
// because that key is called Esc. "ScanE038" is accepted, as the table has no extended 38h.
std::optional<PcKey> KeyByName(std::string_view name) {
  for (const NamedKey& key : kKeys)
    if (key.name == name) return key.code;
  // "Scan59", "ScanE05B": a key without a name of its own, by its make code.
  if (!name.starts_with(kScanPrefix)) return std::nullopt;
  name.remove_prefix(kScanPrefix.size());
  // The length test keeps "ScanE0" from being read as a prefix without digits; its E0 is taken as
  // a plain make code and refused below.
  const bool extended = name.size() == 4 && name.starts_with("E0");
  if (extended) name.remove_prefix(2);
  if (name.size() != 2) return std::nullopt;
  unsigned make = 0;
  for (const char c : name) {
    // Capital digits only, as KeyName prints them, so "Scan5b" is refused.
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return std::nullopt;
    // For "59": 5, then 5 * 16 + 9 = 89, which is 59h.
    make = make * 16 + static_cast<unsigned>(digit);
  }
  // Bit 7 marks a release in set 1, so makes run from 01h to 7Fh; the range also lets the cast to
  // a byte keep the value.
  if (make == 0 || make >= 0x80) return std::nullopt;
  const PcKey key{static_cast<uint8_t>(make), extended ? KeyKind::kExtended : KeyKind::kPlain};
  // A key that has a name is written by it alone.
  for (const NamedKey& named : kKeys)
    if (named.code == key) return std::nullopt;
  return key;
}

// Plain and extended keys go back through KeyByName for makes 01h to 7Fh; a make outside that
// range still gets a text, but KeyByName refuses it.
std::string KeyName(PcKey key) {
  for (const NamedKey& named : kKeys)
    if (named.code == key) return std::string(named.name);
  // The longest fallback, such as "ScanE059", takes 8 characters and the ending zero.
  char text[16];
  std::snprintf(text, sizeof text, key.kind == KeyKind::kExtended ? "%sE0%02X" : "%s%02X",
                kScanPrefix.data(), key.make);
  return text;
}

const std::vector<std::string_view>& KeyNames() {
  // Built once, on the first call, so the returned reference stays valid for later callers.
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> v;
    for (const NamedKey& key : kKeys) v.push_back(key.name);
    return v;
  }();
  return names;
}

std::vector<uint8_t> PressBytes(PcKey key) {
  switch (key.kind) {
    case KeyKind::kPlain:
      return {key.make};
    case KeyKind::kExtended:
      return {0xE0, key.make};
    case KeyKind::kPrintScreen:
      return {0xE0, 0x2A, 0xE0, 0x37};
    case KeyKind::kPause:
      // The second half already holds the break codes: 1Dh and 45h with bit 7 set are 9Dh and C5h.
      // That is why ReleaseBytes has nothing left to send.
      return {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};
  }
  // Reached only by a kind outside the enumeration, which sends no bytes.
  return {};
}

std::vector<uint8_t> RepeatBytes(PcKey key) {
  switch (key.kind) {
    case KeyKind::kPrintScreen:
      return {0xE0, 0x37};
    case KeyKind::kPause:
      return {};
    default:
      return PressBytes(key);
  }
}

std::vector<uint8_t> ReleaseBytes(PcKey key) {
  const auto release = static_cast<uint8_t>(key.make | 0x80);
  switch (key.kind) {
    case KeyKind::kPlain:
      return {release};
    case KeyKind::kExtended:
      return {0xE0, release};
    case KeyKind::kPrintScreen:
      // The press undone in reverse: B7h is 37h with bit 7 set, then AAh is 2Ah with it.
      return {0xE0, 0xB7, 0xE0, 0xAA};
    case KeyKind::kPause:
      return {};
  }
  return {};
}

}  // namespace pc
