// The program's entry, start-up with the credits and the data-file check, the main loop of
// options screen and duel, and the shut-down.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "graphics/font.h"
#include "graphics/image.h"

// Indexed 1 to 5 like CharacterTable; entry 0 is unused.
extern std::array<Image, 6> CharacterSheets;
extern Font NormalFont;
extern Font BigFont;
extern uint8_t QuitRequested;

void RunGame();
void StartUp();
uint16_t FileByteSum(std::string_view name);
void SetDefaultSettings();
void ShutDown();
void LoadCharacterSheet(uint8_t character, Image& sheet);
void FreeCharacterSheet(Image& sheet);
