// The options screen before every duel: control, character, lives and the computer's three
// percentages for both players, and the way out of the game.
#pragma once

#include <cstdint>

#include "graphics/image.h"

extern Image OptionsBackground;
// 1 once the player chose to leave the game in the options screen; the main loop ends then.
extern uint8_t QuitRequested;

void RunOptions();
