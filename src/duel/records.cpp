/*
 * Keeps the single copy of the character table, the players' settings and the two fighters that
 * the duel code shares. SetUpFighters copies the settings into fresh fighters, so a life lost in a
 * duel leaves Players as it was. FighterGap works from the x of both fighters alone.
 */
#include "duel/records.h"

#include "platform/runtime.h"

namespace {

// The animation every character shares: frame counts and the sheet cell of every frame.
constexpr std::array<uint8_t, kStateCount> kFrameCount = {1, 3, 2, 7, 2, 1, 5, 6, 4, 2, 1};
// Each row lists as many cells as kFrameCount gives its state; the rest are 0, the idle cell, so a
// raised count needs its cells added here. Frame 7 of stStrike reads index 6, cell 12.
constexpr std::array<std::array<uint8_t, 10>, kStateCount> kFrameCells = {{
    /* stIdle    */ {0},
    /* stAdvance */ {1, 2, 3},
    /* stRetreat */ {4, 5},
    /* stStrike  */ {6, 7, 8, 9, 10, 11, 12},
    /* stGuard   */ {13, 14},
    /* stRiposte */ {15},
    /* stHurt    */ {16, 17, 18, 19, 20},
    /* stDying   */ {21, 22, 23, 24, 25, 26},
    /* stBlocked */ {14, 27, 28, 29},
    /* stReguard */ {4, 30},
    /* stParry   */ {14},
}};
constexpr int8_t kForwardStep = 12, kBackStep = -10, kLungeStep = 7;

constexpr CharacterDef Character(std::string_view name, std::string_view sheetFile) {
  return CharacterDef{name,         sheetFile, kFrameCount, kFrameCells,
                      kForwardStep, kBackStep, kLungeStep};
}

}  // namespace

const std::array<CharacterDef, 6> CharacterTable = {
    Character("", ""),
    Character("Kelmor", "kelmor.dat"),
    Character("Blue Kelmor", "bluekelm.dat"),
    Character("Sword", "sword.dat"),
    Character("Beast", "beast.dat"),
    Character("Bad boy", "badboy.dat"),
};

std::array<PlayerSettings, 3> Players;
std::array<Fighter, 3> Fighters;
namespace {
const int zeroRecords = ZeroAtStart(Players) + ZeroAtStart(Fighters);
}

const CharacterDef& CharacterOf(const Fighter& fighter) {
  const uint8_t c = fighter.character;
  // Zero is redirected too, so the unused entry is not returned.
  return CharacterTable[c >= 1 && c <= kCharacterCount ? c : 1];
}

void SetUpFighters() {
  for (uint8_t i = 1; i <= 2; ++i) {
    const PlayerSettings& p = Players[i];
    Fighter& f = Fighters[i];
    f.character = p.look;
    f.control = p.control;
    f.lives = p.lives;
    f.attack = p.attack;
    f.defence = p.defence;
    f.approach = p.approach;
    f.player = i;
    f.opponent = static_cast<uint8_t>(3 - i);
    f.y = 116;
    f.state = stIdle;
    // Idle frames do not step in AdvanceFighter, and frames count from 1.
    f.frame = 1;
  }
  Fighters[1].x = 60;
  Fighters[2].x = 200;
  Fighters[1].facingRight = 1;
  Fighters[2].facingRight = 0;
}

// The fighters start at 200 − 60 + 40 = 180, out of reach. Unsigned arithmetic makes an overflow
// wrap.
int16_t FighterGap() {
  return static_cast<int16_t>(static_cast<uint16_t>(Fighters[2].x) -
                              static_cast<uint16_t>(Fighters[1].x) + 40u);
}
