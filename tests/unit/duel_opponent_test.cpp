// The computer opponent: every rule in its order, with the random draws each rule makes.
#include <string>
#include <vector>

#include "duel/fight_screen.h"
#include "duel_test_support.h"

namespace {

using duel_test::DuelTest;
using duel_test::ListedRandom;

// A rule's case; what a row leaves out is an idle fighter on frame 1 against an idle opponent
// with five lives, and percentages of 0.
struct RuleCase {
  // The rows set these fields with designated initializers, which C++ accepts only in the order of
  // declaration, so moving a field here breaks the rows that name it together with its neighbours.
  // The name also becomes part of the test's name.
  std::string name = "";
  // Signed and measured as x2 - x1 + 40, so it turns negative once the fighters have passed each
  // other far enough. Rule 3 goes by its size, 20 to 44 either way, while rule 4 goes by its sign
  // too: at -30 a fresh strike is guarded against, but an idle opponent makes the fighter step
  // back.
  int16_t gap = 0;
  // The default frame of 1 matters for stBlocked, because rule 2 holds on that frame alone:
  // ReguardSucceeds leaves the frame out, and BlockedAtFrameTwoIsNotRuleTwo sets 2 to miss the
  // rule.
  uint8_t ownState = stIdle, ownFrame = 1;
  // Lives above 0 keep rule 1 out of the way, and an idle opponent does the same for rules 3 and
  // 6. Frame 1 already lies in rule 3's window, so a row that sets only stStrike tests the
  // window's first frame.
  uint8_t opponentState = stIdle, opponentFrame = 1, opponentLives = 5;
  // A test succeeds when the draw is below the percentage: with 50, a draw of 49 passes and 50
  // fails. A percentage of 0 fails but still uses up its draw. Many rows set the percentages of
  // other rules to 100, so that a rule applied out of turn would answer with a different command.
  uint8_t attack = 0, defence = 0, approach = 0;
  std::vector<uint16_t> draws = {};  // the results the random source gives, in order
  uint8_t expected = cmdNone;
  // Tells apart rows that end in the same command. HoldAgainstStrikeFrame4 and GuardTestFails both
  // answer cmdNone, but the first does so without a draw and the second after a failed guard test.
  std::size_t expectedDraws = 0;
};

// Fighter 2 chooses; fighter 1 is its opponent.
const std::vector<RuleCase>& RuleCases() {
  // Built on the first call, so the table is complete whenever the parameter generator asks for
  // it, and the returned reference stays valid for the rest of the run.
  static const std::vector<RuleCase> cases = {
      // Rule 1: the opponent is down. No draw, whatever else holds.
      {.name = "OpponentDown",
       .gap = 30,
       .ownState = stBlocked,
       .opponentState = stStrike,
       .opponentFrame = 2,
       .opponentLives = 0,
       .attack = 100,
       .defence = 100,
       .approach = 100,
       .expected = cmdNone,
       .expectedDraws = 0},
      {.name = "OpponentDownFarAway",
       .gap = 180,
       .opponentState = stDying,
       .opponentFrame = 6,
       .opponentLives = 0,
       .attack = 100,
       .defence = 100,
       .approach = 100,
       .expected = cmdNone,
       .expectedDraws = 0},
      // Rule 2: re-guard after a blocked strike.
      {.name = "ReguardSucceeds",
       .gap = 30,
       .ownState = stBlocked,
       .defence = 50,
       .draws = {49},
       .expected = cmdGuard,
       .expectedDraws = 1},
      {.name = "ReguardFailsThenRuleThreeGuards",
       .gap = 30,
       .ownState = stBlocked,
       .opponentState = stStrike,
       .opponentFrame = 2,
       .defence = 50,
       .draws = {50, 49},
       .expected = cmdGuard,
       .expectedDraws = 2},
      {.name = "ReguardFailsThenRuleThreeFails",
       .gap = 30,
       .ownState = stBlocked,
       .opponentState = stStrike,
       .opponentFrame = 2,
       .defence = 50,
       .draws = {50, 50},
       .expected = cmdNone,
       .expectedDraws = 2},
      {.name = "ReguardFailsThenRuleSevenStrikes",
       .gap = 30,
       .ownState = stBlocked,
       .attack = 100,
       .defence = 50,
       .draws = {50, 99},
       .expected = cmdStrike,
       .expectedDraws = 2},
      {.name = "ReguardFailsThenRuleFiveSteps",
       .gap = 60,
       .ownState = stBlocked,
       .approach = 100,
       .draws = {0, 0},
       .expected = cmdForward,
       .expectedDraws = 2},
      {.name = "ReguardFailsThenRuleSixWithoutDraw",
       .gap = 30,
       .ownState = stBlocked,
       .opponentState = stStrike,
       .opponentFrame = 4,
       .attack = 100,
       .draws = {0},
       .expected = cmdNone,
       .expectedDraws = 1},
      {.name = "BlockedAtFrameTwoIsNotRuleTwo",
       .gap = 30,
       .ownState = stBlocked,
       .ownFrame = 2,
       .defence = 100,
       .draws = {0},
       .expected = cmdNone,
       .expectedDraws = 1},
      // Rule 3: guard against a strike in its first three frames within reach.
      {.name = "GuardAgainstStrikeFrame1",
       .gap = 30,
       .opponentState = stStrike,
       .attack = 100,
       .defence = 50,
       .approach = 100,
       .draws = {49},
       .expected = cmdGuard,
       .expectedDraws = 1},
      {.name = "GuardAgainstStrikeFrame3",
       .gap = 30,
       .opponentState = stStrike,
       .opponentFrame = 3,
       .attack = 100,
       .defence = 50,
       .approach = 100,
       .draws = {49},
       .expected = cmdGuard,
       .expectedDraws = 1},
      {.name = "GuardTestFails",
       .gap = 30,
       .opponentState = stStrike,
       .opponentFrame = 3,
       .attack = 100,
       .defence = 50,
       .approach = 100,
       .draws = {50},
       .expected = cmdNone,
       .expectedDraws = 1},
      {.name = "GuardAtGap20",
       .gap = 20,
       .opponentState = stStrike,
       .opponentFrame = 2,
       .defence = 100,
       .draws = {99},
       .expected = cmdGuard,
       .expectedDraws = 1},
      {.name = "GuardAtGap44",
       .gap = 44,
       .opponentState = stStrike,
       .opponentFrame = 2,
       .defence = 100,
       .draws = {99},
       .expected = cmdGuard,
       .expectedDraws = 1},
      {.name = "GuardAtGapMinus30",
       .gap = -30,
       .opponentState = stStrike,
       .opponentFrame = 2,
       .defence = 100,
       .draws = {99},
       .expected = cmdGuard,
       .expectedDraws = 1},
      {.name = "GuardAtGapMinus44",
       .gap = -44,
       .opponentState = stStrike,
       .opponentFrame = 2,
       .defence = 100,
       .draws = {99},
       .expected = cmdGuard,
       .expectedDraws = 1},
      {.name = "NoGuardAtGap19",
       .gap = 19,
       .opponentState = stStrike,
       .opponentFrame = 2,
       .defence = 100,
       .approach = 100,
       .draws = {0},
       .expected = cmdBack,
       .expectedDraws = 1},
      {.name = "NoGuardAtGap45",
       .gap = 45,
       .opponentState = stStrike,
       .opponentFrame = 2,
       .defence = 100,
       .approach = 100,
       .draws = {0},
       .expected = cmdForward,
       .expectedDraws = 1},
      {.name = "NoGuardAtGapMinus45",
       .gap = -45,
       .opponentState = stStrike,
       .opponentFrame = 2,
       .defence = 100,
       .approach = 100,
       .draws = {0},
       .expected = cmdBack,
       .expectedDraws = 1},
      {.name = "DrawsWhileStriking",
       .gap = 30,
       .ownState = stStrike,
       .ownFrame = 5,
       .opponentState = stStrike,
       .opponentFrame = 2,
       .defence = 100,
       .draws = {0},
       .expected = cmdGuard,
       .expectedDraws = 1},
      // Rule 4: the signed gap under 20, also when the fighters have passed each other.
      {.name = "BackAtGap19",
       .gap = 19,
       .attack = 100,
       .defence = 100,
       .approach = 50,
       .draws = {49},
       .expected = cmdBack,
       .expectedDraws = 1},
      {.name = "BackTestFails",
       .gap = 19,
       .attack = 100,
       .defence = 100,
       .approach = 50,
       .draws = {50},
       .expected = cmdNone,
       .expectedDraws = 1},
      {.name = "BackAtGapMinus30",
       .gap = -30,
       .attack = 100,
       .defence = 100,
       .approach = 100,
       .draws = {99},
       .expected = cmdBack,
       .expectedDraws = 1},
      {.name = "BackAtGapMinus200",
       .gap = -200,
       .attack = 100,
       .defence = 100,
       .approach = 100,
       .draws = {99},
       .expected = cmdBack,
       .expectedDraws = 1},
      {.name = "BackAtGap0",
       .gap = 0,
       .opponentState = stStrike,
       .opponentFrame = 4,
       .attack = 100,
       .defence = 100,
       .approach = 100,
       .draws = {99},
       .expected = cmdBack,
       .expectedDraws = 1},
      // Rule 5: the gap over 44.
      {.name = "ForwardAtGap45",
       .gap = 45,
       .attack = 100,
       .defence = 100,
       .approach = 50,
       .draws = {49},
       .expected = cmdForward,
       .expectedDraws = 1},
      {.name = "ForwardTestFails",
       .gap = 45,
       .attack = 100,
       .defence = 100,
       .approach = 50,
       .draws = {50},
       .expected = cmdNone,
       .expectedDraws = 1},
      {.name = "ForwardAtStart",
       .gap = 180,
       .opponentState = stStrike,
       .opponentFrame = 4,
       .attack = 100,
       .defence = 100,
       .approach = 100,
       .draws = {99},
       .expected = cmdForward,
       .expectedDraws = 1},
      // Rule 6: never strike into the opponent's strike up to its frame 4; no draw.
      {.name = "HoldAgainstStrikeFrame4",
       .gap = 30,
       .opponentState = stStrike,
       .opponentFrame = 4,
       .attack = 100,
       .defence = 100,
       .approach = 100,
       .expected = cmdNone,
       .expectedDraws = 0},
      // Within reach but with a negative gap, rule 4 comes first.
      {.name = "NegativeGapInReachStepsBack",
       .gap = -20,
       .opponentState = stStrike,
       .opponentFrame = 4,
       .attack = 100,
       .defence = 100,
       .approach = 100,
       .draws = {99},
       .expected = cmdBack,
       .expectedDraws = 1},
      // Rule 7: within reach, strike on the attack test.
      {.name = "StrikeAtGap44",
       .gap = 44,
       .attack = 50,
       .defence = 100,
       .approach = 100,
       .draws = {49},
       .expected = cmdStrike,
       .expectedDraws = 1},
      {.name = "StrikeAtGap20",
       .gap = 20,
       .attack = 50,
       .defence = 100,
       .approach = 100,
       .draws = {49},
       .expected = cmdStrike,
       .expectedDraws = 1},
      {.name = "StrikeTestFails",
       .gap = 30,
       .attack = 50,
       .defence = 100,
       .approach = 100,
       .draws = {50},
       .expected = cmdNone,
       .expectedDraws = 1},
      {.name = "StrikeAgainstStrikeFrame5",
       .gap = 30,
       .opponentState = stStrike,
       .opponentFrame = 5,
       .attack = 100,
       .draws = {99},
       .expected = cmdStrike,
       .expectedDraws = 1},
      {.name = "StrikeAgainstGuard",
       .gap = 30,
       .opponentState = stGuard,
       .opponentFrame = 2,
       .attack = 100,
       .draws = {99},
       .expected = cmdStrike,
       .expectedDraws = 1},
      {.name = "StrikeAgainstRiposte",
       .gap = 30,
       .opponentState = stRiposte,
       .attack = 100,
       .draws = {99},
       .expected = cmdStrike,
       .expectedDraws = 1},
      // The limits of a percentage test.
      {.name = "ZeroNeverSucceeds",
       .gap = 30,
       .draws = {0},
       .expected = cmdNone,
       .expectedDraws = 1},
      {.name = "HundredAlwaysSucceeds",
       .gap = 30,
       .attack = 100,
       .draws = {99},
       .expected = cmdStrike,
       .expectedDraws = 1},
      {.name = "AboveHundredAlwaysSucceeds",
       .gap = 30,
       .attack = 255,
       .draws = {99},
       .expected = cmdStrike,
       .expectedDraws = 1},
  };
  return cases;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RuleCase. Without it a failing case would be reported as a dump of raw bytes instead of its
// name.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

// DuelTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class OpponentRuleTest : public DuelTest, public ::testing::WithParamInterface<RuleCase> {};

// Sets up one position and asks for one command, without advancing the duel. In
// ReguardFailsThenRuleSevenStrikes, the draw 50 is not below defence 50, so rule 2 fails; the
// opponent is idle and the gap of 30 is neither under 20 nor over 44, so rules 3 to 6 pass it on;
// the draw 99 is below attack 100, which gives cmdStrike after two draws.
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
  // Installed before the choice is made, so that the rules see the row's numbers and the outcome
  // does not hang on a seed.
  ListedRandom listed(c.draws);
  SetRandomScript(&listed);
  // Copies, taken after the last set-up line. F1() and F2() give access to the live fighters, so
  // holding references here would compare each fighter with itself.
  const Fighter before1 = F1();
  const Fighter before2 = F2();
  EXPECT_EQ(ChooseCommand(F2()), c.expected);
  // A surplus draw would leave this answer right and still shift the random numbers that later
  // choices get.
  EXPECT_EQ(listed.Draws(), c.expectedDraws);
  EXPECT_EQ(listed.overrun, 0);
  // A bound of 100 gives results from 0 to 99, which is why a percentage of 0 cannot succeed and
  // 100 cannot fail.
  for (uint16_t bound : listed.bounds) EXPECT_EQ(bound, 100);
  // Nothing but the random source changes.
  EXPECT_TRUE(duel_test::SameFighter(before1, F1()));
  EXPECT_TRUE(duel_test::SameFighter(before2, F2()));
}

// GoogleTest requires these names to be unique and made of letters, digits and underscores, hence
// "Minus30" rather than "-30" in the rows.
INSTANTIATE_TEST_SUITE_P(Rules, OpponentRuleTest, ::testing::ValuesIn(RuleCases()),
                         [](const auto& test) { return test.param.name; });

// No draw is below 0, so whichever rule fighter 2 reaches, its answer must be cmdNone. Fighter 1
// is there to take it through different situations: far apart, within reach and under attack.
TEST_F(DuelTest, ComputerWithAllPercentagesZeroNeverActs) {
  SeedRandom(7);
  F1().control = ctlComputer;
  F1().attack = 60;
  F1().defence = 60;
  // With 100 no draw can hold up the walk, so fighter 1 is sure to get within reach well before
  // the frame limit.
  F1().approach = 100;
  F2().control = ctlComputer;  // 0, 0, 0
  // The index is the fighter's number, so entry 0 goes unused. AdvanceDuel leaves a computer
  // fighter's choice in its entry, where the test reads it.
  std::array<uint8_t, 3> commands = {};
  int answersOfTwo = 0;
  for (int frame = 0; frame < 2000 && F2().lives > 0; ++frame) {
    AdvanceDuel(commands);
    EXPECT_EQ(commands[2], cmdNone) << "frame " << frame;
    ++answersOfTwo;
  }
  // More than 48 frames means that fighter 2 was also asked with its opponent within reach, not
  // just at a distance.
  EXPECT_GT(answersOfTwo, 48);  // at least the walk of fighter 1 up to reach
  EXPECT_LT(F2().lives, 5) << "fighter 1 should have come close and struck";
}

// With approach 100 from the start positions the answer is cmdForward in every frame until the
// gap is 44 or less: twelve steps of 12, gap 36.
TEST_F(DuelTest, FullApproachWalksUpToTheOpponent) {
  // 99 is the highest result a percentage test can get, so only a percentage of 100 or more
  // passes. The list is longer than the 49 draws the test expects.
  ListedRandom random(std::vector<uint16_t>(200, 99));
  SetRandomScript(&random);
  F1().control = ctlComputer;
  F1().approach = 100;
  std::array<uint8_t, 3> commands = {};
  int frames = 0;
  // The frame limit ends the loop if the fighter never arrives; the frame count below then fails.
  while (FighterGap() > 44 && frames < 1000) {
    AdvanceDuel(commands);
    ++frames;
    EXPECT_EQ(commands[1], cmdForward) << "frame " << frames;
  }
  // Eleven steps bring the gap from 180 to 48, still over 44, so a twelfth is taken. Each step
  // takes four frames.
  EXPECT_EQ(frames, 12 * 4);
  EXPECT_EQ(FighterGap(), 36);
  // This is 204, already past fighter 2's 200, yet the gap is still positive: 200 - 204 + 40 = 36.
  EXPECT_EQ(F1().x, 60 + 12 * 12);
  // One draw per frame: fighter 1 is asked again while a step is still under way, and fighter 2,
  // not set to computer control here, adds none.
  EXPECT_EQ(random.Draws(), 48u);
  // Now within reach, with attack 0: a test on attack that fails.
  AdvanceDuel(commands);
  EXPECT_EQ(commands[1], cmdNone);
  // The count shows that cmdNone came from a failed attack test, 99 against 0, and not from a rule
  // that answers without drawing.
  EXPECT_EQ(random.Draws(), 49u);
}

}  // namespace
