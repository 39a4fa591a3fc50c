#include "duel/fighter.h"

namespace {

// A command taken by an idle fighter starts this state; anything else leaves it idle.
uint8_t StateForCommand(uint8_t command) {
  switch (command) {
    case cmdForward:
      return stAdvance;
    case cmdBack:
      return stRetreat;
    case cmdStrike:
      return stStrike;
    case cmdGuard:
      return stGuard;
    default:
      return stIdle;
  }
}

// The guard goes up at once, already full, against a strike that is about to land.
bool InstantGuard(const Fighter& fighter) {
  if (fighter.frame != 0) return false;
  const int gap = FighterGap();
  const int reach = gap < 0 ? -gap : gap;
  if (reach < 20 || reach > 44) return false;
  const Fighter& opponent = Fighters[fighter.opponent];
  return opponent.state == stStrike && opponent.frame >= 3;
}

}  // namespace

void StepFighter(Fighter& fighter, int16_t distance) {
  const auto x = static_cast<uint16_t>(fighter.x);
  const auto d = static_cast<uint16_t>(distance);
  fighter.x = static_cast<int16_t>(fighter.facingRight == 1 ? x + d : x - d);
}

void AdvanceFighter(uint8_t command, Fighter& fighter) {
  Fighter& f = fighter;
  if (f.lives == 0) command = cmdNone;

  // Start of an action.
  if (f.state == stIdle && command != cmdNone) {
    if (const uint8_t next = StateForCommand(command); next != stIdle) {
      f.state = next;
      f.frame = 0;
    }
  }
  // Re-guard right after a blocked strike.
  if (f.state == stBlocked && f.frame == 1 && command == cmdGuard) {
    f.state = stReguard;
    f.frame = 0;
  }
  // Riposte out of the full guard or a parry.
  if (command == cmdStrike &&
      ((f.state == stGuard && f.frame == 2) || (f.state == stParry && f.frame == 1))) {
    f.state = stRiposte;
    f.frame = 0;
  }

  // Frame step: one row, chosen by the state as it stands now. CountOn is true while the
  // state still has frames left; false means the state has reached its end.
  if (f.state == stIdle) return;  // the idle row does nothing
  const CharacterDef& character = CharacterOf(f);
  const auto countOn = [&f, &character]() {
    if (f.frame < character.frameCount[f.state]) {
      ++f.frame;
      return true;
    }
    return false;
  };

  switch (f.state) {
    case stAdvance:
      if (!countOn()) {
        f.state = stIdle;
        StepFighter(f, character.forwardStep);
      }
      break;
    case stRetreat:
      if (!countOn()) f.state = stIdle;
      if (f.state == stRetreat && f.frame == 2) StepFighter(f, character.backStep);
      break;
    case stStrike:
      if (!countOn()) f.state = stIdle;
      break;
    case stGuard:
      if (InstantGuard(f)) {
        f.frame = character.frameCount[stGuard];
      } else if (!countOn()) {
        f.state = stIdle;
      }
      break;
    case stRiposte:
      if (!countOn()) {
        f.state = stStrike;
        f.frame = 2;
        StepFighter(f, character.lungeStep);
      }
      break;
    case stHurt:
      if (!countOn()) f.state = stIdle;
      if (f.state == stHurt) {
        if (f.frame == 2) StepFighter(f, kHurtStepFrame2);
        if (f.frame == 4) StepFighter(f, kHurtStepFrame4);
        if (f.frame == 5) StepFighter(f, kHurtStepFrame5);
      }
      break;
    case stDying:
      countOn();  // never ends: the fighter stays on its last frame
      break;
    case stBlocked:
      if (!countOn()) f.state = stIdle;
      break;
    case stReguard:
      if (!countOn()) {
        f.state = stGuard;
        f.frame = 2;
      }
      break;
    case stParry:
      if (!countOn()) {
        f.state = stRetreat;
        f.frame = 1;
      }
      break;
    default:
      break;
  }
}
