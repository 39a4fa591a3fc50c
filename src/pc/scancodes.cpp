#include "pc/scancodes.h"

#include <array>
#include <utility>

namespace pc {

namespace {

struct NamedKey {
  std::string_view name;
  KeyCode code;
};

constexpr std::array kKeys = {
    NamedKey{"Esc", {0x01, false}},        NamedKey{"1", {0x02, false}},
    NamedKey{"2", {0x03, false}},          NamedKey{"3", {0x04, false}},
    NamedKey{"4", {0x05, false}},          NamedKey{"5", {0x06, false}},
    NamedKey{"6", {0x07, false}},          NamedKey{"7", {0x08, false}},
    NamedKey{"8", {0x09, false}},          NamedKey{"9", {0x0A, false}},
    NamedKey{"0", {0x0B, false}},          NamedKey{"Q", {0x10, false}},
    NamedKey{"W", {0x11, false}},          NamedKey{"E", {0x12, false}},
    NamedKey{"R", {0x13, false}},          NamedKey{"T", {0x14, false}},
    NamedKey{"Y", {0x15, false}},          NamedKey{"U", {0x16, false}},
    NamedKey{"I", {0x17, false}},          NamedKey{"O", {0x18, false}},
    NamedKey{"P", {0x19, false}},          NamedKey{"Enter", {0x1C, false}},
    NamedKey{"Ctrl", {0x1D, false}},       NamedKey{"A", {0x1E, false}},
    NamedKey{"S", {0x1F, false}},          NamedKey{"D", {0x20, false}},
    NamedKey{"F", {0x21, false}},          NamedKey{"G", {0x22, false}},
    NamedKey{"H", {0x23, false}},          NamedKey{"J", {0x24, false}},
    NamedKey{"K", {0x25, false}},          NamedKey{"L", {0x26, false}},
    NamedKey{"LeftShift", {0x2A, false}},  NamedKey{"Z", {0x2C, false}},
    NamedKey{"X", {0x2D, false}},          NamedKey{"C", {0x2E, false}},
    NamedKey{"V", {0x2F, false}},          NamedKey{"B", {0x30, false}},
    NamedKey{"N", {0x31, false}},          NamedKey{"M", {0x32, false}},
    NamedKey{"RightShift", {0x36, false}}, NamedKey{"Alt", {0x38, false}},
    NamedKey{"Space", {0x39, false}},      NamedKey{"CapsLock", {0x3A, false}},
    NamedKey{"F1", {0x3B, false}},         NamedKey{"F2", {0x3C, false}},
    NamedKey{"F3", {0x3D, false}},         NamedKey{"F4", {0x3E, false}},
    NamedKey{"F5", {0x3F, false}},         NamedKey{"F6", {0x40, false}},
    NamedKey{"F7", {0x41, false}},         NamedKey{"F8", {0x42, false}},
    NamedKey{"F9", {0x43, false}},         NamedKey{"F10", {0x44, false}},
    NamedKey{"Keypad8", {0x48, false}},    NamedKey{"Keypad9", {0x49, false}},
    NamedKey{"Keypad4", {0x4B, false}},    NamedKey{"Keypad6", {0x4D, false}},
    NamedKey{"Keypad2", {0x50, false}},    NamedKey{"Keypad3", {0x51, false}},
    NamedKey{"F11", {0x57, false}},        NamedKey{"F12", {0x58, false}},
    NamedKey{"KeypadEnter", {0x1C, true}}, NamedKey{"RightCtrl", {0x1D, true}},
    NamedKey{"Up", {0x48, true}},          NamedKey{"PageUp", {0x49, true}},
    NamedKey{"Left", {0x4B, true}},        NamedKey{"Right", {0x4D, true}},
    NamedKey{"Down", {0x50, true}},        NamedKey{"PageDown", {0x51, true}},
};

}  // namespace

std::optional<KeyCode> KeyByName(std::string_view name) {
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

std::vector<uint8_t> MakeBytes(KeyCode key) {
  if (key.extended) return {0xE0, key.make};
  return {key.make};
}

std::vector<uint8_t> BreakBytes(KeyCode key) {
  const auto release = static_cast<uint8_t>(key.make | 0x80);
  if (key.extended) return {0xE0, release};
  return {release};
}

}  // namespace pc
