#include "duel/contact.h"

#include <array>

namespace {

int16_t ClampToField(int16_t x) {
  if (x < kFieldLeft) return kFieldLeft;
  if (x > kFieldRight) return kFieldRight;
  return x;
}

bool IsFullGuard(const Fighter& f) { return f.state == stGuard && f.frame == 2; }

}  // namespace

void ResolveContact() {
  Fighter& f1 = Fighters[1];
  Fighter& f2 = Fighters[2];
  if (f1.lives == 0 || f2.lives == 0) return;

  // One outcome slot per fighter for this call; stIdle stands for no outcome.
  std::array<uint8_t, 3> outcome = {stIdle, stIdle, stIdle};

  f1.x = ClampToField(f1.x);
  f2.x = ClampToField(f2.x);
  const bool inReach = InReach(FighterGap());

  // A strike in its frames 2 to 4 meets a full guard: the striker is blocked, the guard parries.
  for (int i = 1; i <= 2; ++i) {
    const int o = 3 - i;
    const Fighter& striker = Fighters[i];
    if (inReach && striker.state == stStrike && striker.frame >= 2 && striker.frame <= 4 &&
        IsFullGuard(Fighters[o])) {
      outcome[i] = stBlocked;
      outcome[o] = stParry;
    }
  }
  // A strike at frame 4 hits whoever is not in full guard.
  for (int i = 1; i <= 2; ++i) {
    const int o = 3 - i;
    if (inReach && Fighters[o].state == stStrike && Fighters[o].frame == 4 &&
        !IsFullGuard(Fighters[i])) {
      outcome[i] = stHurt;
    }
  }

  for (int i = 1; i <= 2; ++i) {
    Fighter& f = Fighters[i];
    switch (outcome[i]) {
      case stHurt:
        if (f.state != stHurt) --f.lives;
        f.state = f.lives == 0 ? stDying : stHurt;
        f.frame = 1;
        break;
      case stBlocked:
      case stParry:
        f.state = outcome[i];
        f.frame = 1;
        break;
      default:
        break;
    }
  }
}
