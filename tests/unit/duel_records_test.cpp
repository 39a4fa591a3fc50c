// The game state records: the character table, fresh fighters from the settings and the gap.
#include <vector>

#include "duel_test_support.h"

namespace {

using duel_test::DuelTest;

TEST_F(DuelTest, SetUpFightersCopiesTheSettingsAndPlacesBothFighters) {
  Players[1] = PlayerSettings{3, ctlHuman, 7, 10, 20, 30};
  Players[2] = PlayerSettings{5, ctlComputer, 2, 90, 80, 70};
  SetUpFighters();
  const Fighter f1{60, 116, 1, stIdle, 1, 3, 1, 2, ctlHuman, 10, 20, 30, 7};
  const Fighter f2{200, 116, 0, stIdle, 1, 5, 2, 1, ctlComputer, 90, 80, 70, 2};
  EXPECT_TRUE(duel_test::SameFighter(F1(), f1));
  EXPECT_TRUE(duel_test::SameFighter(F2(), f2));
  EXPECT_EQ(FighterGap(), 180);
}

TEST_F(DuelTest, EveryDuelStartsWithTheLivesOfTheSettings) {
  Players[1].lives = 3;
  Players[2].lives = 4;
  SetUpFighters();
  F1().lives = 0;
  Put(F1(), stDying, 6);
  F2().lives = 1;
  F2().x = 17;
  SetUpFighters();
  EXPECT_EQ(F1().lives, 3);
  EXPECT_EQ(F2().lives, 4);
  EXPECT_EQ(F1().state, stIdle);
  EXPECT_EQ(F1().frame, 1);
  EXPECT_EQ(F2().x, 200);
  EXPECT_EQ(Players[1].lives, 3);  // the duel never writes the settings back
}

TEST_F(DuelTest, FighterGapIsSignedAndWithoutMagnitude) {
  struct Case {
    int16_t x1, x2, gap;
  };
  const Case cases[] = {
      {100, 100, 40}, {100, 80, 20},   {100, 104, 44}, {100, 60, 0},        {141, 100, -1},
      {160, 76, -44}, {160, 100, -20}, {20, 220, 240}, {-32768, 32767, 39},  // 16-bit arithmetic
                                                                             // wraps
  };
  for (const Case& c : cases) {
    F1().x = c.x1;
    F2().x = c.x2;
    EXPECT_EQ(FighterGap(), c.gap) << c.x1 << " " << c.x2;
  }
}

// Every character carries the same animation: the frame counts and cells written out state by
// state, zero beyond each state's count. Every idle entry is 0, so an idle fighter shows cell 0
// whatever frame the state before it left.
TEST(CharacterTable, AllCharactersShareTheAnimation) {
  struct Row {
    uint8_t count;
    std::vector<uint8_t> cells;
  };
  const Row rows[kStateCount] = {
      {1, {0}},                       // stIdle
      {3, {1, 2, 3}},                 // stAdvance
      {2, {4, 5}},                    // stRetreat
      {7, {6, 7, 8, 9, 10, 11, 12}},  // stStrike
      {2, {13, 14}},                  // stGuard
      {1, {15}},                      // stRiposte
      {5, {16, 17, 18, 19, 20}},      // stHurt
      {6, {21, 22, 23, 24, 25, 26}},  // stDying
      {4, {14, 27, 28, 29}},          // stBlocked
      {2, {4, 30}},                   // stReguard
      {1, {14}},                      // stParry
  };
  const char* const names[] = {"", "Kelmor", "Blue Kelmor", "Sword", "Beast", "Bad boy"};
  const char* const sheets[] = {"",          "kelmor.dat", "bluekelm.dat",
                                "sword.dat", "beast.dat",  "badboy.dat"};
  for (int c = 1; c <= kCharacterCount; ++c) {
    const CharacterDef& def = CharacterTable[c];
    EXPECT_EQ(def.forwardStep, 12);
    EXPECT_EQ(def.backStep, -10);
    EXPECT_EQ(def.lungeStep, 7);
    EXPECT_EQ(def.name, names[c]);
    EXPECT_EQ(def.sheetFile, sheets[c]);
    for (int s = 0; s < kStateCount; ++s) {
      EXPECT_EQ(def.frameCount[s], rows[s].count) << "character " << c << " state " << s;
      std::vector<uint8_t> cells = rows[s].cells;
      cells.resize(10, 0);
      EXPECT_EQ(std::vector<uint8_t>(def.frameCells[s].begin(), def.frameCells[s].end()), cells)
          << "character " << c << " state " << s;
    }
  }
}

TEST(CharacterTable, CharacterOutsideTheTableReadsAsTheFirst) {
  Fighter f{};
  for (const int c : {0, 6, 255}) {
    f.character = static_cast<uint8_t>(c);
    EXPECT_EQ(&CharacterOf(f), &CharacterTable[1]) << c;
  }
  f.character = 4;
  EXPECT_EQ(&CharacterOf(f), &CharacterTable[4]);
}

}  // namespace
