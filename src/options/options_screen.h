// The options screen before every duel: control, character, lives and the computer's three
// percentages for both players, and the way out of the game.
#pragma once

#include "graphics/image.h"

extern Image OptionsBackground;

void RunOptions();
