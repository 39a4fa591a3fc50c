// The computer opponent: every rule in its order, with the random draws each rule makes.
#include <string>
#include <vector>

#include "duel/fight_screen.h"
#include "duel_test_support.h"

namespace {

using duel_test::DuelTest;
using duel_test::ListedRandom;

struct RuleCase {
  std::string name;
  int16_t gap;
  uint8_t ownState, ownFrame;
  uint8_t opponentState, opponentFrame, opponentLives;
  uint8_t attack, defence, approach;
  std::vector<uint16_t> draws;  // the results the random source gives, in order
  uint8_t expected;
  std::size_t expectedDraws;
};

// Fighter 2 chooses; fighter 1 is its opponent.
const std::vector<RuleCase>& RuleCases() {
  static const std::vector<RuleCase> cases = {
      // Rule 1: the opponent is down. No draw, whatever else holds.
      {"OpponentDown", 30, stBlocked, 1, stStrike, 2, 0, 100, 100, 100, {}, cmdNone, 0},
      {"OpponentDownFarAway", 180, stIdle, 1, stDying, 6, 0, 100, 100, 100, {}, cmdNone, 0},
      // Rule 2: re-guard after a blocked strike.
      {"ReguardSucceeds", 30, stBlocked, 1, stIdle, 1, 5, 0, 50, 0, {49}, cmdGuard, 1},
      {"ReguardFailsThenRuleThreeGuards",
       30,
       stBlocked,
       1,
       stStrike,
       2,
       5,
       0,
       50,
       0,
       {50, 49},
       cmdGuard,
       2},
      {"ReguardFailsThenRuleThreeFails",
       30,
       stBlocked,
       1,
       stStrike,
       2,
       5,
       0,
       50,
       0,
       {50, 50},
       cmdNone,
       2},
      {"ReguardFailsThenRuleSevenStrikes",
       30,
       stBlocked,
       1,
       stIdle,
       1,
       5,
       100,
       50,
       0,
       {50, 99},
       cmdStrike,
       2},
      {"ReguardFailsThenRuleFiveSteps",
       60,
       stBlocked,
       1,
       stIdle,
       1,
       5,
       0,
       0,
       100,
       {0, 0},
       cmdForward,
       2},
      {"ReguardFailsThenRuleSixWithoutDraw",
       30,
       stBlocked,
       1,
       stStrike,
       4,
       5,
       100,
       0,
       0,
       {0},
       cmdNone,
       1},
      {"BlockedAtFrameTwoIsNotRuleTwo", 30, stBlocked, 2, stIdle, 1, 5, 0, 100, 0, {0}, cmdNone, 1},
      // Rule 3: guard against a strike in its first three frames within reach.
      {"GuardAgainstStrikeFrame1", 30, stIdle, 1, stStrike, 1, 5, 100, 50, 100, {49}, cmdGuard, 1},
      {"GuardAgainstStrikeFrame3", 30, stIdle, 1, stStrike, 3, 5, 100, 50, 100, {49}, cmdGuard, 1},
      {"GuardTestFails", 30, stIdle, 1, stStrike, 3, 5, 100, 50, 100, {50}, cmdNone, 1},
      {"GuardAtGap20", 20, stIdle, 1, stStrike, 2, 5, 0, 100, 0, {99}, cmdGuard, 1},
      {"GuardAtGap44", 44, stIdle, 1, stStrike, 2, 5, 0, 100, 0, {99}, cmdGuard, 1},
      {"GuardAtGapMinus30", -30, stIdle, 1, stStrike, 2, 5, 0, 100, 0, {99}, cmdGuard, 1},
      {"GuardAtGapMinus44", -44, stIdle, 1, stStrike, 2, 5, 0, 100, 0, {99}, cmdGuard, 1},
      {"NoGuardAtGap19", 19, stIdle, 1, stStrike, 2, 5, 0, 100, 100, {0}, cmdBack, 1},
      {"NoGuardAtGap45", 45, stIdle, 1, stStrike, 2, 5, 0, 100, 100, {0}, cmdForward, 1},
      {"NoGuardAtGapMinus45", -45, stIdle, 1, stStrike, 2, 5, 0, 100, 100, {0}, cmdBack, 1},
      {"DrawsWhileStriking", 30, stStrike, 5, stStrike, 2, 5, 0, 100, 0, {0}, cmdGuard, 1},
      // Rule 4: the signed gap under 20, also when the fighters have passed each other.
      {"BackAtGap19", 19, stIdle, 1, stIdle, 1, 5, 100, 100, 50, {49}, cmdBack, 1},
      {"BackTestFails", 19, stIdle, 1, stIdle, 1, 5, 100, 100, 50, {50}, cmdNone, 1},
      {"BackAtGapMinus30", -30, stIdle, 1, stIdle, 1, 5, 100, 100, 100, {99}, cmdBack, 1},
      {"BackAtGapMinus200", -200, stIdle, 1, stIdle, 1, 5, 100, 100, 100, {99}, cmdBack, 1},
      {"BackAtGap0", 0, stIdle, 1, stStrike, 4, 5, 100, 100, 100, {99}, cmdBack, 1},
      // Rule 5: the gap over 44.
      {"ForwardAtGap45", 45, stIdle, 1, stIdle, 1, 5, 100, 100, 50, {49}, cmdForward, 1},
      {"ForwardTestFails", 45, stIdle, 1, stIdle, 1, 5, 100, 100, 50, {50}, cmdNone, 1},
      {"ForwardAtStart", 180, stIdle, 1, stStrike, 4, 5, 100, 100, 100, {99}, cmdForward, 1},
      // Rule 6: never strike into the opponent's strike up to its frame 4; no draw.
      {"HoldAgainstStrikeFrame4", 30, stIdle, 1, stStrike, 4, 5, 100, 100, 100, {}, cmdNone, 0},
      // Within reach but with a negative gap, rule 4 comes first.
      {"NegativeGapInReachStepsBack",
       -20,
       stIdle,
       1,
       stStrike,
       4,
       5,
       100,
       100,
       100,
       {99},
       cmdBack,
       1},
      // Rule 7: within reach, strike on the attack test.
      {"StrikeAtGap44", 44, stIdle, 1, stIdle, 1, 5, 50, 100, 100, {49}, cmdStrike, 1},
      {"StrikeAtGap20", 20, stIdle, 1, stIdle, 1, 5, 50, 100, 100, {49}, cmdStrike, 1},
      {"StrikeTestFails", 30, stIdle, 1, stIdle, 1, 5, 50, 100, 100, {50}, cmdNone, 1},
      {"StrikeAgainstStrikeFrame5", 30, stIdle, 1, stStrike, 5, 5, 100, 0, 0, {99}, cmdStrike, 1},
      {"StrikeAgainstGuard", 30, stIdle, 1, stGuard, 2, 5, 100, 0, 0, {99}, cmdStrike, 1},
      {"StrikeAgainstRiposte", 30, stIdle, 1, stRiposte, 1, 5, 100, 0, 0, {99}, cmdStrike, 1},
      // The limits of a percentage test.
      {"ZeroNeverSucceeds", 30, stIdle, 1, stIdle, 1, 5, 0, 0, 0, {0}, cmdNone, 1},
      {"HundredAlwaysSucceeds", 30, stIdle, 1, stIdle, 1, 5, 100, 0, 0, {99}, cmdStrike, 1},
      {"AboveHundredAlwaysSucceeds", 30, stIdle, 1, stIdle, 1, 5, 255, 0, 0, {99}, cmdStrike, 1},
  };
  return cases;
}

void PrintTo(const RuleCase& c, std::ostream* os) {
  *os << c.name;
}

class OpponentRuleTest : public DuelTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(OpponentRuleTest, AnswersAndDrawsAsTheRuleSays) {
  const RuleCase& c = GetParam();
  PlaceAtGap(c.gap);
  Put(F2(), c.ownState, c.ownFrame);
  Put(F1(), c.opponentState, c.opponentFrame);
  F1().lives = c.opponentLives;
  F2().attack = c.attack;
  F2().defence = c.defence;
  F2().approach = c.approach;
  F2().control = ctlComputer;
  ListedRandom listed(c.draws);
  SetRandomScript(&listed);
  const Fighter before1 = F1();
  const Fighter before2 = F2();
  EXPECT_EQ(ChooseCommand(F2()), c.expected);
  EXPECT_EQ(listed.Draws(), c.expectedDraws);
  EXPECT_EQ(listed.overrun, 0);
  for (uint16_t bound : listed.bounds) EXPECT_EQ(bound, 100);
  // Nothing but the random source changes.
  EXPECT_TRUE(duel_test::SameFighter(before1, F1()));
  EXPECT_TRUE(duel_test::SameFighter(before2, F2()));
}

INSTANTIATE_TEST_SUITE_P(Rules, OpponentRuleTest, ::testing::ValuesIn(RuleCases()),
                         [](const auto& test) { return test.param.name; });

TEST_F(DuelTest, ComputerWithAllPercentagesZeroNeverActs) {
  SeedRandom(7);
  F1().control = ctlComputer;
  F1().attack = 60;
  F1().defence = 60;
  F1().approach = 100;
  F2().control = ctlComputer;  // 0, 0, 0
  std::array<uint8_t, 3> commands = {};
  int answersOfTwo = 0;
  for (int frame = 0; frame < 2000 && F2().lives > 0; ++frame) {
    AdvanceDuel(commands);
    EXPECT_EQ(commands[2], cmdNone) << "frame " << frame;
    ++answersOfTwo;
  }
  EXPECT_GT(answersOfTwo, 48);  // at least the walk of fighter 1 up to reach
  EXPECT_LT(F2().lives, 5) << "fighter 1 should have come close and struck";
}

// With approach 100 from the start positions the answer is cmdForward in every frame until the
// gap is 44 or less: twelve steps of 12, gap 36.
TEST_F(DuelTest, FullApproachWalksUpToTheOpponent) {
  ListedRandom random(std::vector<uint16_t>(200, 99));
  SetRandomScript(&random);
  F1().control = ctlComputer;
  F1().approach = 100;
  std::array<uint8_t, 3> commands = {};
  int frames = 0;
  while (FighterGap() > 44 && frames < 1000) {
    AdvanceDuel(commands);
    ++frames;
    EXPECT_EQ(commands[1], cmdForward) << "frame " << frames;
  }
  EXPECT_EQ(frames, 12 * 4);
  EXPECT_EQ(FighterGap(), 36);
  EXPECT_EQ(F1().x, 60 + 12 * 12);
  EXPECT_EQ(random.Draws(), 48u);
  // Now within reach, with attack 0: a test on attack that fails.
  AdvanceDuel(commands);
  EXPECT_EQ(commands[1], cmdNone);
  EXPECT_EQ(random.Draws(), 49u);
}

}  // namespace
