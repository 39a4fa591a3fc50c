/*
 * Tracks held keys by taking over interrupt 9: scan codes read from the port set or clear entries
 * in KeyDown, which AnyKeyDown scans. Installing saves the old vector and registers an exit
 * procedure that puts it back if the hook is still in place.
 */
#include "platform/keyboard.h"

#include "platform/runtime.h"

volatile uint8_t KeyDown[129];
pc::InterruptHandler SavedKeyboardVector;

namespace {
constexpr uint8_t kKeyboardInterrupt = 9;
bool installed;
const int zeroKeyboard = ZeroAtStart(const_cast<uint8_t (&)[129]>(KeyDown)) +
                         ZeroAtStart(SavedKeyboardVector) + ZeroAtStart(installed);

// A run-time stop while the hook is in place must not leave interrupt 9 pointing at us.
void RestoreKeyboardOnExit() {
  if (installed) RestoreKeyboard();
}
}  // namespace

void ApplyScanCode(uint8_t code) {
  // A release is the key's code plus 128: 9Eh clears entry 30.
  if (code > 128) {
    KeyDown[code - 128u] = 0;
  } else {
    KeyDown[code] = 1;
  }
}

void KeyboardHandler() {
  ApplyScanCode(pc::In(0x60));
  const uint8_t v = pc::In(0x61);
  // Raising and dropping bit 7 acknowledges the key; the final write to port 20h ends the
  // interrupt, so that later ones can arrive.
  const auto pulsed = static_cast<uint8_t>(v | 0x82);
  pc::Out(0x61, pulsed);
  pc::Out(0x61, static_cast<uint8_t>(pulsed & 0x7F));
  pc::Out(0x20, 0x20);
}

void InstallKeyboard() {
  SavedKeyboardVector = GetInterruptVector(kKeyboardInterrupt);
  SetInterruptVector(kKeyboardInterrupt, &KeyboardHandler);
  installed = true;
  SetExitProcedure(&RestoreKeyboardOnExit);
}

void RestoreKeyboard() {
  SetInterruptVector(kKeyboardInterrupt, SavedKeyboardVector);
  installed = false;
}

bool KeyboardInstalled() { return installed; }

bool AnyKeyDown() {
  for (unsigned code = 0; code <= 128; ++code)
    if (KeyDown[code] != 0) return true;
  return false;
}
