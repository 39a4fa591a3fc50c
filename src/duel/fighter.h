// The fighter state machine: one frame of a fighter's animation under one command.
#pragma once

#include <cstdint>

#include "duel/records.h"

// Moves the fighter one frame on. Called once per duel frame for each fighter, fighter 1
// first, then fighter 2, with the frame's command (cmdNone to cmdGuard). A command that the
// fighter's current state cannot take is dropped; a fighter without lives takes none.
void AdvanceFighter(uint8_t command, Fighter& fighter);

// Moves the fighter along its facing: a positive distance forward, a negative one back.
// The field limits are not applied here; the contact rules keep x in range.
void StepFighter(Fighter& fighter, int16_t distance);

// The fixed movements of a hurt fighter, in its frames 2, 4 and 5.
constexpr int16_t kHurtStepFrame2 = 7;
constexpr int16_t kHurtStepFrame4 = -16;
constexpr int16_t kHurtStepFrame5 = -1;
