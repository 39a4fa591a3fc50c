// The computer opponent: one command per frame from the gap, the opponent's state and the
// fighter's three percentages.
#pragma once

#include <cstdint>

#include "duel/records.h"

// The command for a computer-driven fighter in this frame (cmdNone to cmdGuard). Called once
// per duel frame right before that fighter's AdvanceFighter, whatever the fighter is doing;
// it changes nothing but the state of the random source.
uint8_t ChooseCommand(const Fighter& fighter);
