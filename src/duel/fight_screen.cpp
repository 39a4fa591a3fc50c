#include "duel/fight_screen.h"

// Placeholder until the fight screen lands.
void RunDuel() {}
