// The keyboard state table: our own interrupt 9 handler keeps, for every scan code of set 1,
// whether the key is held. Every loop of the game polls KeyDown; there is no key queue.
#pragma once

#include <cstdint>

#include "pc/pc.h"

// 1 while the key with that scan code is held. Written only by KeyboardHandler; `volatile`
// because waiting loops must read each entry afresh.
extern volatile uint8_t KeyDown[129];
extern pc::InterruptHandler SavedKeyboardVector;

// The table rule for one byte of scan code set 1: above 128 releases entry c − 128, 0 to 128
// (128 included) sets entry c.
void ApplyScanCode(uint8_t code);

void KeyboardHandler();
void InstallKeyboard();
void RestoreKeyboard();
bool KeyboardInstalled();

namespace scan {
constexpr uint8_t kEsc = 1, kW = 17, kEnter = 28, kCtrl = 29, kA = 30, kD = 32, kSpace = 57,
                  kCapsLock = 58, kUp = 72, kPageUp = 73, kLeft = 75, kRight = 77, kDown = 80,
                  kPageDown = 81, kF11 = 87, kF12 = 88;
}  // namespace scan

inline bool Held(uint8_t code) { return KeyDown[code] != 0; }
// True if any entry of KeyDown, 0 to 128, is set.
bool AnyKeyDown();
