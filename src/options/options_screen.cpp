#include "options/options_screen.h"

#include "duel/records.h"
#include "flow/game.h"

// Placeholder until the options screen lands: prepares the fighters and leaves the game.
void RunOptions() {
  SetUpFighters();
  QuitRequested = 1;
}
