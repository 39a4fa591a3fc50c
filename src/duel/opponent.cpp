#include "duel/opponent.h"

#include "duel/contact.h"
#include "platform/runtime.h"

namespace {

// One fresh draw from 0 to 99 against a percentage: 0 never succeeds, 100 always does.
bool PercentTest(uint8_t percent) { return RandomBelow(100) < percent; }

}  // namespace

uint8_t ChooseCommand(const Fighter& fighter) {
  const Fighter& f = fighter;
  const Fighter& o = Fighters[f.opponent];

  // The opponent is down: stand still.
  if (o.lives == 0) return cmdNone;
  const int16_t gap = FighterGap();
  // Re-guard right after the own strike was blocked; a failed test goes on below.
  if (f.state == stBlocked && f.frame == 1 && PercentTest(f.defence)) return cmdGuard;
  // Guard against a strike in its first three frames within reach.
  if (InReach(gap) && o.state == stStrike && o.frame >= 1 && o.frame <= 3)
    return PercentTest(f.defence) ? cmdGuard : cmdNone;
  // Keep the distance. The signed gap: once the fighters have passed each other, step back.
  if (gap < kReachMin) return PercentTest(f.approach) ? cmdBack : cmdNone;
  if (gap > kReachMax) return PercentTest(f.approach) ? cmdForward : cmdNone;
  // Within reach: never strike into the opponent's strike up to its frame 4.
  if (o.state == stStrike && o.frame <= 4) return cmdNone;
  return PercentTest(f.attack) ? cmdStrike : cmdNone;
}
