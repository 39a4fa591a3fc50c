// The program's entry, start-up with the credits and the data-file check, the main loop of
// options screen and duel, and the shut-down.
#pragma once

#include <cstdint>
#include <string_view>

#include "graphics/image.h"

void RunGame();
void StartUp();
uint16_t FileByteSum(std::string_view name);
void SetDefaultSettings();
void ShutDown();
void LoadCharacterSheet(uint8_t character, Image& sheet);
void FreeCharacterSheet(Image& sheet);
