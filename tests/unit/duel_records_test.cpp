// The game state records: the character table, fresh fighters from the settings and the gap.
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

TEST_F(DuelTest, IdleShowsCellZeroWhateverFrameThePreviousStateLeft) {
  for (uint8_t frame = 1; frame <= 10; ++frame) {
    Put(F1(), stIdle, frame);
    EXPECT_EQ(Cell(F1()), 0) << "frame " << int{frame};
  }
}

// Every character carries the same animation, with every cell of every frame within the
// sheet's 31 cells and zero beyond each state's frame count.
TEST(CharacterTable, AllCharactersShareTheAnimation) {
  for (int c = 1; c <= kCharacterCount; ++c) {
    const CharacterDef& def = CharacterTable[c];
    EXPECT_EQ(def.forwardStep, 12);
    EXPECT_EQ(def.backStep, -10);
    EXPECT_EQ(def.lungeStep, 7);
    EXPECT_EQ(def.frameCount, CharacterTable[1].frameCount);
    EXPECT_EQ(def.frameCells, CharacterTable[1].frameCells);
    for (int s = 0; s < kStateCount; ++s) {
      ASSERT_GE(def.frameCount[s], 1);
      ASSERT_LE(def.frameCount[s], 10);
      for (int k = 0; k < 10; ++k) {
        if (k >= def.frameCount[s]) {
          EXPECT_EQ(def.frameCells[s][k], 0) << s << " " << k;
        }
        EXPECT_LE(def.frameCells[s][k], 30);
      }
    }
  }
  EXPECT_EQ(CharacterTable[1].name, "Kelmor");
  EXPECT_EQ(CharacterTable[5].sheetFile, "badboy.dat");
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
