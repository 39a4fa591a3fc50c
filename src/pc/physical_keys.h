// Physical keys of a desktop keyboard and the PC key at the same place on a 102-key PC
// keyboard. A physical key is named as browsers name it in KeyboardEvent.code ("KeyA",
// "ArrowUp", "ControlRight", the W3C list of key codes) and numbered as USB HID names it on
// its keyboard page (the numbers that SDL calls scancodes), so that every host with real keys
// turns them into set-1 bytes through this one table, whatever layout the desktop prints on
// the keys.
//
// Left out on purpose: Alt (the game reads no Alt key, and the desktop keeps Alt+Enter and
// Alt+Tab undisturbed), Print Screen and Pause (their byte sequences are no plain make and
// break codes, and the game reads neither), and keys that a 102-key keyboard lacks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "pc/scancodes.h"

namespace pc {

struct PhysicalKey {
  std::string_view code;  // KeyboardEvent.code
  uint16_t hidUsage;      // USB HID usage ID, keyboard page 07h
  KeyCode pcKey;
};

// Every row of the table. A PC key may stand on several rows (one physical key under two
// names, or two physical keys that a PC keyboard has as one).
std::span<const PhysicalKey> PhysicalKeys();

std::optional<KeyCode> PcKeyOfCode(std::string_view code);
std::optional<KeyCode> PcKeyOfHidUsage(int hidUsage);

// The keys a host holds down on the PC keyboard, fed by the presses and releases of physical
// keys and giving the set-1 bytes for the keyboard controller.
class HeldKeys {
 public:
  // A key went down. A key already held repeats: its make code again, as the PC keyboard's
  // typematic repeat sends it.
  std::vector<uint8_t> Press(KeyCode key);
  // A key came up: its break code; nothing for a key that is not held.
  std::vector<uint8_t> Release(KeyCode key);
  // Every held key comes up, the last pressed first (the page or window lost the focus and
  // will not report the releases).
  std::vector<uint8_t> ReleaseAll();

  bool IsHeld(KeyCode key) const;
  std::size_t Count() const { return held_.size(); }

 private:
  std::vector<KeyCode> held_;  // in the order of their presses
};

}  // namespace pc
