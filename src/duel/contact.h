// The contact rules between strikes and guards: blocks, parries, hits and lost lives.
#pragma once

#include <cstdint>

#include "duel/records.h"

// The playing field and the reach, in the terms of x and FighterGap.
constexpr int16_t kFieldLeft = 20;
constexpr int16_t kFieldRight = 220;
constexpr int kReachMin = 20;
constexpr int kReachMax = 44;

// True when the magnitude of the gap is within reach (20 to 44 inclusive).
constexpr bool InReach(int16_t gap) {
  const int magnitude = gap < 0 ? -gap : gap;
  return magnitude >= kReachMin && magnitude <= kReachMax;
}

// Decides what the two fighters' strikes and guards do to each other and forces the outcome
// states (stBlocked, stParry, stHurt, stDying) into them. Keeps both fighters inside the
// field while both live. Called once per duel frame, after both fighters have advanced; the
// only place where a fighter loses a life.
void ResolveContact();
