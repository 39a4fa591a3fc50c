#include "hosts/common/physical_keys.h"

#include <array>

namespace pc {

namespace {

constexpr PhysicalKey P(std::string_view code, uint16_t usage, uint8_t make) {
  return {code, usage, {make, KeyKind::kPlain}};
}
// The keys that came with the enhanced keyboard: behind E0h.
constexpr PhysicalKey E(std::string_view code, uint16_t usage, uint8_t make) {
  return {code, usage, {make, KeyKind::kExtended}};
}
// The two keys that send sequences of their own.
constexpr PhysicalKey S(std::string_view code, uint16_t usage, uint8_t make, KeyKind kind) {
  return {code, usage, {make, kind}};
}

// Letters and digits in the rows of the PC keyboard, then the main block, the function keys,
// the keypad and the enhanced keys. "Backslash" is both the key above Enter (usage 31h) and
// the key left of Enter on ISO keyboards (usage 32h), which a PC keyboard has as one key.
// "OSLeft" and "OSRight" are older browsers' names of "MetaLeft" and "MetaRight".
constexpr std::array kKeys = {
    P("KeyQ", 20, 0x10),
    P("KeyW", 26, 0x11),
    P("KeyE", 8, 0x12),
    P("KeyR", 21, 0x13),
    P("KeyT", 23, 0x14),
    P("KeyY", 28, 0x15),
    P("KeyU", 24, 0x16),
    P("KeyI", 12, 0x17),
    P("KeyO", 18, 0x18),
    P("KeyP", 19, 0x19),
    P("KeyA", 4, 0x1E),
    P("KeyS", 22, 0x1F),
    P("KeyD", 7, 0x20),
    P("KeyF", 9, 0x21),
    P("KeyG", 10, 0x22),
    P("KeyH", 11, 0x23),
    P("KeyJ", 13, 0x24),
    P("KeyK", 14, 0x25),
    P("KeyL", 15, 0x26),
    P("KeyZ", 29, 0x2C),
    P("KeyX", 27, 0x2D),
    P("KeyC", 6, 0x2E),
    P("KeyV", 25, 0x2F),
    P("KeyB", 5, 0x30),
    P("KeyN", 17, 0x31),
    P("KeyM", 16, 0x32),
    P("Digit1", 30, 0x02),
    P("Digit2", 31, 0x03),
    P("Digit3", 32, 0x04),
    P("Digit4", 33, 0x05),
    P("Digit5", 34, 0x06),
    P("Digit6", 35, 0x07),
    P("Digit7", 36, 0x08),
    P("Digit8", 37, 0x09),
    P("Digit9", 38, 0x0A),
    P("Digit0", 39, 0x0B),
    P("Escape", 41, 0x01),
    P("Minus", 45, 0x0C),
    P("Equal", 46, 0x0D),
    P("Backspace", 42, 0x0E),
    P("Tab", 43, 0x0F),
    P("BracketLeft", 47, 0x1A),
    P("BracketRight", 48, 0x1B),
    P("Enter", 40, 0x1C),
    P("ControlLeft", 224, 0x1D),
    P("Semicolon", 51, 0x27),
    P("Quote", 52, 0x28),
    P("Backquote", 53, 0x29),
    P("ShiftLeft", 225, 0x2A),
    P("Backslash", 49, 0x2B),
    P("Backslash", 50, 0x2B),
    P("Comma", 54, 0x33),
    P("Period", 55, 0x34),
    P("Slash", 56, 0x35),
    P("ShiftRight", 229, 0x36),
    P("Space", 44, 0x39),
    P("CapsLock", 57, 0x3A),
    P("IntlBackslash", 100, 0x56),
    P("F1", 58, 0x3B),
    P("F2", 59, 0x3C),
    P("F3", 60, 0x3D),
    P("F4", 61, 0x3E),
    P("F5", 62, 0x3F),
    P("F6", 63, 0x40),
    P("F7", 64, 0x41),
    P("F8", 65, 0x42),
    P("F9", 66, 0x43),
    P("F10", 67, 0x44),
    P("F11", 68, 0x57),
    P("F12", 69, 0x58),
    P("NumLock", 83, 0x45),
    P("ScrollLock", 71, 0x46),
    P("NumpadMultiply", 85, 0x37),
    P("NumpadSubtract", 86, 0x4A),
    P("NumpadAdd", 87, 0x4E),
    P("Numpad7", 95, 0x47),
    P("Numpad8", 96, 0x48),
    P("Numpad9", 97, 0x49),
    P("Numpad4", 92, 0x4B),
    P("Numpad5", 93, 0x4C),
    P("Numpad6", 94, 0x4D),
    P("Numpad1", 89, 0x4F),
    P("Numpad2", 90, 0x50),
    P("Numpad3", 91, 0x51),
    P("Numpad0", 98, 0x52),
    P("NumpadDecimal", 99, 0x53),
    E("NumpadEnter", 88, 0x1C),
    E("ControlRight", 228, 0x1D),
    E("NumpadDivide", 84, 0x35),
    E("Home", 74, 0x47),
    E("ArrowUp", 82, 0x48),
    E("PageUp", 75, 0x49),
    E("ArrowLeft", 80, 0x4B),
    E("ArrowRight", 79, 0x4D),
    E("End", 77, 0x4F),
    E("ArrowDown", 81, 0x50),
    E("PageDown", 78, 0x51),
    E("Insert", 73, 0x52),
    E("Delete", 76, 0x53),
    E("MetaLeft", 227, 0x5B),
    E("OSLeft", 227, 0x5B),
    E("MetaRight", 231, 0x5C),
    E("OSRight", 231, 0x5C),
    E("ContextMenu", 101, 0x5D),
    S("PrintScreen", 70, 0x37, KeyKind::kPrintScreen),
    S("Pause", 72, 0x45, KeyKind::kPause),
};

}  // namespace

std::span<const PhysicalKey> PhysicalKeys() { return kKeys; }

std::optional<PcKey> PcKeyOfCode(std::string_view code) {
  for (const PhysicalKey& key : kKeys)
    if (key.code == code) return key.pcKey;
  return std::nullopt;
}

std::optional<PcKey> PcKeyOfHidUsage(int hidUsage) {
  for (const PhysicalKey& key : kKeys)
    if (key.hidUsage == hidUsage) return key.pcKey;
  return std::nullopt;
}

}  // namespace pc
