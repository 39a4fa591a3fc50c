// What the fight screen draws each frame on top of the sky and the background: the fighters'
// animation cells, their rows of life markers, and the one-line message with its countdown.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "duel/records.h"
#include "graphics/image.h"
#include "platform/runtime.h"

// The five characters' animation sheets, indexed 1 to 5 like CharacterTable; entry 0 is
// unused. Loaded at start-up, freed at shut-down.
extern std::array<Image, 6> CharacterSheets;

struct DuelMessageRecord {
  PString text;
  uint16_t framesLeft;  // frames in which the message is still drawn; 0: no message
};
// Owned by RunDuel, cleared at the start of every duel.
extern DuelMessageRecord DuelMessage;

// The fighter's current cell, mirrored when it faces left, without the key colour.
void DrawFighter(const Fighter& fighter);
// One marker per life from the fighter's own edge of the screen toward the middle.
void DrawLives(const Fighter& fighter);
void SetMessage(std::string_view text, uint16_t frames);
void ClearMessage();
// Draws the message centred at row 50 if it has frames left, and counts one off.
void DrawMessage();

// The sheet key colour, the same as the fight background's.
uint8_t DuelKeyColour();
