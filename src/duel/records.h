// The state the whole game shares: the five playable characters, the two players' settings,
// the two fighters of a duel and the enumerations of commands, fighter states and control.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// Commands, the order a fighter receives once per frame.
enum Command : uint8_t { cmdNone = 0, cmdForward = 1, cmdBack = 2, cmdStrike = 3, cmdGuard = 4 };

// Fighter states.
enum FighterState : uint8_t {
  stIdle = 0,
  stAdvance = 1,
  stRetreat = 2,
  stStrike = 3,
  stGuard = 4,
  stRiposte = 5,
  stHurt = 6,
  stDying = 7,
  stBlocked = 8,
  stReguard = 9,
  stParry = 10,
};
constexpr int kStateCount = 11;

// Control modes.
enum ControlMode : uint8_t { ctlComputer = 1, ctlHuman = 2 };

struct CharacterDef {
  std::string_view name;
  std::string_view sheetFile;
  std::array<uint8_t, kStateCount> frameCount;
  std::array<std::array<uint8_t, 10>, kStateCount> frameCells;  // [state][frame − 1]
  int8_t forwardStep;
  int8_t backStep;
  int8_t lungeStep;
};

// Indexed 1 to 5; entry 0 is unused so that the index reads as in the game.
extern const std::array<CharacterDef, 6> CharacterTable;
constexpr int kCharacterCount = 5;
// A sheet cell is 80 columns by 70 rows; cell k starts at row 70k.
constexpr int kCellWidth = 80;
constexpr int kCellHeight = 70;

struct PlayerSettings {
  uint8_t look;
  uint8_t control;
  uint8_t lives;
  uint8_t attack;
  uint8_t defence;
  uint8_t approach;
};

struct Fighter {
  int16_t x;
  int16_t y;
  uint8_t facingRight;
  uint8_t state;
  uint8_t frame;
  uint8_t character;
  uint8_t player;
  uint8_t opponent;
  uint8_t control;
  uint8_t attack;
  uint8_t defence;
  uint8_t approach;
  uint8_t lives;
};

// Indexed 1 and 2 (left and right); entry 0 is unused.
extern std::array<PlayerSettings, 3> Players;
extern std::array<Fighter, 3> Fighters;

// The CharacterDef of a fighter's character. Characters outside 1..5 read as character 1.
const CharacterDef& CharacterOf(const Fighter& fighter);

// Fresh fighters from the players' settings; called each time the options screen closes.
void SetUpFighters();
// Fighters[2].x − Fighters[1].x + 40, signed 16-bit: 20..44 (or −44..−20) is in reach.
int16_t FighterGap();
