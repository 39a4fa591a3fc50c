#include "pc/scancodes.h"

#include <array>
#include <utility>

namespace pc {

namespace {

struct NamedKey {
  std::string_view name;
  PcKey code;
};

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
    NamedKey{"LeftShift", {0x2A, KeyKind::kPlain}},
    NamedKey{"Z", {0x2C, KeyKind::kPlain}},
    NamedKey{"X", {0x2D, KeyKind::kPlain}},
    NamedKey{"C", {0x2E, KeyKind::kPlain}},
    NamedKey{"V", {0x2F, KeyKind::kPlain}},
    NamedKey{"B", {0x30, KeyKind::kPlain}},
    NamedKey{"N", {0x31, KeyKind::kPlain}},
    NamedKey{"M", {0x32, KeyKind::kPlain}},
    NamedKey{"RightShift", {0x36, KeyKind::kPlain}},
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
    NamedKey{"Keypad8", {0x48, KeyKind::kPlain}},
    NamedKey{"Keypad9", {0x49, KeyKind::kPlain}},
    NamedKey{"Keypad4", {0x4B, KeyKind::kPlain}},
    NamedKey{"Keypad6", {0x4D, KeyKind::kPlain}},
    NamedKey{"Keypad2", {0x50, KeyKind::kPlain}},
    NamedKey{"Keypad3", {0x51, KeyKind::kPlain}},
    NamedKey{"F11", {0x57, KeyKind::kPlain}},
    NamedKey{"F12", {0x58, KeyKind::kPlain}},
    NamedKey{"KeypadEnter", {0x1C, KeyKind::kExtended}},
    NamedKey{"RightCtrl", {0x1D, KeyKind::kExtended}},
    NamedKey{"Up", {0x48, KeyKind::kExtended}},
    NamedKey{"PageUp", {0x49, KeyKind::kExtended}},
    NamedKey{"Left", {0x4B, KeyKind::kExtended}},
    NamedKey{"Right", {0x4D, KeyKind::kExtended}},
    NamedKey{"Down", {0x50, KeyKind::kExtended}},
    NamedKey{"PageDown", {0x51, KeyKind::kExtended}},
    NamedKey{"PrintScreen", {0x37, KeyKind::kPrintScreen}},
    NamedKey{"Pause", {0x45, KeyKind::kPause}},
};

}  // namespace

std::optional<PcKey> KeyByName(std::string_view name) {
  for (const NamedKey& key : kKeys)
    if (key.name == name) return key.code;
  return std::nullopt;
}

const std::vector<std::string_view>& KeyNames() {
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
      return {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};
  }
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
      return {0xE0, 0xB7, 0xE0, 0xAA};
    case KeyKind::kPause:
      return {};
  }
  return {};
}

}  // namespace pc
