// The fighter state machine: timelines of every state, the commands each state takes, the
// instant guard and the movements along the facing.
#include <string>
#include <vector>

#include "duel_test_support.h"

namespace {

using duel_test::DuelTest;

// What a fighter shows after one call of AdvanceFighter: state, frame, cell and how far x has
// moved from where the timeline started.
struct Shown {
  uint8_t state;
  uint8_t frame;
  uint8_t cell;
  int dx;
};

bool operator==(const Shown& a, const Shown& b) {
  return a.state == b.state && a.frame == b.frame && a.cell == b.cell && a.dx == b.dx;
}
void PrintTo(const Shown& s, std::ostream* os) {
  *os << "{state " << int{s.state} << ", frame " << int{s.frame} << ", cell " << int{s.cell}
      << ", dx " << s.dx << "}";
}

struct Timeline {
  std::string name;
  uint8_t startState;  // the state the fighter is in before the first call
  uint8_t startFrame;
  std::vector<uint8_t> commands;  // one per call; the timeline goes on with cmdNone after
  std::vector<Shown> expected;    // one per call
};

// Fighter 1 alone at x 100 facing right, fighter 2 far away and idle.
const std::vector<Timeline>& Timelines() {
  static const std::vector<Timeline> timelines = {
      {"StepForward",
       stIdle,
       1,
       {cmdForward},
       {{stAdvance, 1, 1, 0},
        {stAdvance, 2, 2, 0},
        {stAdvance, 3, 3, 0},
        {stIdle, 3, 0, 12},
        {stIdle, 3, 0, 12}}},
      {"StepBack",
       stIdle,
       1,
       {cmdBack},
       {{stRetreat, 1, 4, 0}, {stRetreat, 2, 5, -10}, {stIdle, 2, 0, -10}, {stIdle, 2, 0, -10}}},
      {"Strike",
       stIdle,
       1,
       {cmdStrike},
       {{stStrike, 1, 6, 0},
        {stStrike, 2, 7, 0},
        {stStrike, 3, 8, 0},
        {stStrike, 4, 9, 0},
        {stStrike, 5, 10, 0},
        {stStrike, 6, 11, 0},
        {stStrike, 7, 12, 0},
        {stIdle, 7, 0, 0}}},
      {"Guard",
       stIdle,
       1,
       {cmdGuard},
       {{stGuard, 1, 13, 0}, {stGuard, 2, 14, 0}, {stIdle, 2, 0, 0}}},
      {"RiposteOutOfFullGuard",
       stGuard,
       2,
       {cmdStrike},
       {{stRiposte, 1, 15, 0},
        {stStrike, 2, 7, 7},
        {stStrike, 3, 8, 7},
        {stStrike, 4, 9, 7},
        {stStrike, 5, 10, 7},
        {stStrike, 6, 11, 7},
        {stStrike, 7, 12, 7},
        {stIdle, 7, 0, 7}}},
      {"BlockedThenReguard",
       stBlocked,
       1,
       {cmdGuard},
       {{stReguard, 1, 4, 0}, {stReguard, 2, 30, 0}, {stGuard, 2, 14, 0}, {stIdle, 2, 0, 0}}},
      {"BlockedWithoutReguard",
       stBlocked,
       1,
       {cmdNone},
       {{stBlocked, 2, 27, 0}, {stBlocked, 3, 28, 0}, {stBlocked, 4, 29, 0}, {stIdle, 4, 0, 0}}},
      {"ReguardThenRiposte",
       stBlocked,
       1,
       {cmdGuard, cmdNone, cmdNone, cmdStrike},
       {{stReguard, 1, 4, 0},
        {stReguard, 2, 30, 0},
        {stGuard, 2, 14, 0},
        {stRiposte, 1, 15, 0},
        {stStrike, 2, 7, 7}}},
      {"ParryThenRetreat",
       stParry,
       1,
       {cmdNone},
       {{stRetreat, 1, 4, 0}, {stRetreat, 2, 5, -10}, {stIdle, 2, 0, -10}}},
      {"ParryThenRiposte",
       stParry,
       1,
       {cmdStrike},
       {{stRiposte, 1, 15, 0}, {stStrike, 2, 7, 7}, {stStrike, 3, 8, 7}}},
      {"Hurt",
       stHurt,
       1,
       {cmdNone},
       {{stHurt, 2, 17, 7},
        {stHurt, 3, 18, 7},
        {stHurt, 4, 19, -9},
        {stHurt, 5, 20, -10},
        {stIdle, 5, 0, -10}}},
      {"Dying",
       stDying,
       1,
       {cmdNone},
       {{stDying, 2, 22, 0},
        {stDying, 3, 23, 0},
        {stDying, 4, 24, 0},
        {stDying, 5, 25, 0},
        {stDying, 6, 26, 0},
        {stDying, 6, 26, 0},
        {stDying, 6, 26, 0}}},
      // A riposte ordered at guard frame 1 is dropped; the full guard then takes it.
      {"RiposteTooEarly",
       stIdle,
       1,
       {cmdGuard, cmdStrike, cmdStrike},
       {{stGuard, 1, 13, 0}, {stGuard, 2, 14, 0}, {stRiposte, 1, 15, 0}}},
      // Commands that arrive while a state runs are dropped, not kept for later.
      {"CommandsDroppedDuringStrike",
       stIdle,
       1,
       {cmdStrike, cmdGuard, cmdBack, cmdForward},
       {{stStrike, 1, 6, 0},
        {stStrike, 2, 7, 0},
        {stStrike, 3, 8, 0},
        {stStrike, 4, 9, 0},
        {stStrike, 5, 10, 0}}},
      {"CommandsDroppedDuringStep",
       stIdle,
       1,
       {cmdForward, cmdStrike, cmdGuard, cmdNone},
       {{stAdvance, 1, 1, 0}, {stAdvance, 2, 2, 0}, {stAdvance, 3, 3, 0}, {stIdle, 3, 0, 12}}},
      // An idle fighter whose last state left frame at 7 still shows cell 0 and takes commands.
      {"IdleAfterStrikeTakesGuard",
       stIdle,
       7,
       {cmdNone, cmdGuard},
       {{stIdle, 7, 0, 0}, {stGuard, 1, 13, 0}}},
  };
  return timelines;
}

void PrintTo(const Timeline& t, std::ostream* os) { *os << t.name; }

class FighterTimelineTest : public DuelTest, public ::testing::WithParamInterface<Timeline> {};

TEST_P(FighterTimelineTest, ShowsEachFrameAsTheTimelineSays) {
  const Timeline& t = GetParam();
  F1().x = 100;
  Put(F1(), t.startState, t.startFrame);
  const Fighter f2Before = F2();
  for (std::size_t i = 0; i < t.expected.size(); ++i) {
    const uint8_t command = i < t.commands.size() ? t.commands[i] : uint8_t{cmdNone};
    AdvanceFighter(command, F1());
    const Shown shown{F1().state, F1().frame, Cell(F1()), F1().x - 100};
    EXPECT_EQ(shown, t.expected[i]) << "call " << i + 1;
  }
  EXPECT_EQ(F1().lives, 5);
  EXPECT_EQ(F2().x, f2Before.x);  // only the given fighter moves
  EXPECT_EQ(F2().state, f2Before.state);
}

INSTANTIATE_TEST_SUITE_P(States, FighterTimelineTest, ::testing::ValuesIn(Timelines()),
                         [](const auto& test) { return test.param.name; });

// Facing left, every movement goes the other way: forward lowers x, back raises it.
TEST_F(DuelTest, FighterFacingLeftMovesMirrored) {
  struct Case {
    uint8_t state;
    uint8_t frame;
    uint8_t command;
    int calls;
    int dx;
  };
  const Case cases[] = {
      {stIdle, 1, cmdForward, 4, -12}, {stIdle, 1, cmdBack, 3, +10}, {stGuard, 2, cmdStrike, 2, -7},
      {stHurt, 1, cmdNone, 1, -7},     {stHurt, 1, cmdNone, 5, +10},
  };
  for (const Case& c : cases) {
    F2().x = 150;
    Put(F2(), c.state, c.frame);
    AdvanceFighter(c.command, F2());
    for (int i = 1; i < c.calls; ++i) AdvanceFighter(cmdNone, F2());
    EXPECT_EQ(F2().x - 150, c.dx) << "state " << int{c.state} << " command " << int{c.command};
  }
}

TEST_F(DuelTest, StepFighterWrapsInSixteenBits) {
  F1().x = 32767;
  StepFighter(F1(), 1);
  EXPECT_EQ(F1().x, -32768);
  F2().x = -32768;  // facing left: a step forward lowers x
  StepFighter(F2(), 12);
  EXPECT_EQ(F2().x, 32756);
  F1().x = 10;
  StepFighter(F1(), -16);
  EXPECT_EQ(F1().x, -6);
}

// Outside the three takings and the start of an action from idle, a command changes nothing
// that cmdNone would not: checked for every state, every frame and every command.
TEST_F(DuelTest, OnlyTheListedStatesTakeCommands) {
  const auto takes = [](uint8_t state, uint8_t frame, uint8_t command) {
    if (state == stIdle) return command != cmdNone;
    if (command == cmdStrike)
      return (state == stGuard && frame == 2) || (state == stParry && frame == 1);
    if (command == cmdGuard) return state == stBlocked && frame == 1;
    return false;
  };
  for (uint8_t state = 0; state < kStateCount; ++state) {
    const uint8_t count = CharacterTable[1].frameCount[state];
    for (uint8_t frame = 1; frame <= count; ++frame) {
      Put(F1(), state, frame);
      F1().x = 100;
      AdvanceFighter(cmdNone, F1());
      const Fighter idle = F1();
      for (uint8_t command = cmdForward; command <= cmdGuard; ++command) {
        Put(F1(), state, frame);
        F1().x = 100;
        AdvanceFighter(command, F1());
        const bool same = F1().state == idle.state && F1().frame == idle.frame && F1().x == idle.x;
        EXPECT_EQ(!same, takes(state, frame, command))
            << "state " << int{state} << " frame " << int{frame} << " command " << int{command};
      }
    }
  }
}

TEST_F(DuelTest, FighterWithoutLivesTakesNoCommandButItsStateRuns) {
  F1().lives = 0;
  for (uint8_t command = cmdForward; command <= cmdGuard; ++command) {
    Put(F1(), stIdle, 1);
    AdvanceFighter(command, F1());
    EXPECT_EQ(F1().state, stIdle) << "command " << int{command};
  }
  Put(F1(), stParry, 1);
  AdvanceFighter(cmdStrike, F1());  // no riposte without lives
  EXPECT_EQ(F1().state, stRetreat);
  Put(F1(), stBlocked, 1);
  AdvanceFighter(cmdGuard, F1());  // no re-guard either
  EXPECT_EQ(F1().state, stBlocked);
  EXPECT_EQ(F1().frame, 2);
  Put(F1(), stDying, 1);
  for (int i = 0; i < 10; ++i) AdvanceFighter(cmdStrike, F1());
  EXPECT_EQ(F1().state, stDying);
  EXPECT_EQ(F1().frame, 6);
}

// A command held down for many frames: how often each action repeats and how far it goes.
TEST_F(DuelTest, HeldCommandsRepeatAtTheirPace) {
  struct Case {
    uint8_t command;
    uint8_t state;
    int period;
    int dxPerPeriod;
  };
  const Case cases[] = {
      {cmdStrike, stStrike, 8, 0},
      {cmdForward, stAdvance, 4, 12},
      {cmdBack, stRetreat, 3, -10},
      {cmdGuard, stGuard, 3, 0},
  };
  for (const Case& c : cases) {
    F1().x = 100;
    Put(F1(), stIdle, 1);
    std::vector<int> starts;  // calls in which the action started
    std::vector<int> fullGuards;
    const int calls = 10 * c.period;
    for (int call = 1; call <= calls; ++call) {
      const uint8_t before = F1().state;
      AdvanceFighter(c.command, F1());
      if (before == stIdle && F1().state == c.state) starts.push_back(call);
      if (F1().state == stGuard && F1().frame == 2) fullGuards.push_back(call);
    }
    ASSERT_EQ(starts.size(), 10u) << "command " << int{c.command};
    for (std::size_t i = 0; i < starts.size(); ++i)
      EXPECT_EQ(starts[i], 1 + static_cast<int>(i) * c.period) << "command " << int{c.command};
    EXPECT_EQ(F1().x - 100, 10 * c.dxPerPeriod) << "command " << int{c.command};
    if (c.command == cmdGuard) {
      ASSERT_EQ(fullGuards.size(), 10u);
      EXPECT_EQ(fullGuards.front(), 2);
      EXPECT_EQ(fullGuards.back(), 29);
    }
  }
}

// The instant guard: a guard started from idle against a strike at frame 3 or later, within
// reach, stands full at once.
struct InstantGuardCase {
  int16_t gap;
  uint8_t opponentState;
  uint8_t opponentFrame;
  bool instant;
};

void PrintTo(const InstantGuardCase& c, std::ostream* os) {
  *os << "gap " << c.gap << ", opponent state " << int{c.opponentState} << " frame "
      << int{c.opponentFrame};
}

class InstantGuardTest : public DuelTest, public ::testing::WithParamInterface<InstantGuardCase> {};

TEST_P(InstantGuardTest, GuardStartsFullOnlyWithinReachAgainstALateStrike) {
  const InstantGuardCase& c = GetParam();
  PlaceAtGap(c.gap);
  Put(F1(), c.opponentState, c.opponentFrame);
  AdvanceFighter(cmdGuard, F2());
  EXPECT_EQ(F2().state, stGuard);
  EXPECT_EQ(F2().frame, c.instant ? 2 : 1);
  AdvanceFighter(cmdNone, F2());
  if (c.instant) {
    EXPECT_EQ(F2().state, stIdle);  // the full guard stands for one frame either way
  } else {
    EXPECT_EQ(F2().state, stGuard);
    EXPECT_EQ(F2().frame, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, InstantGuardTest,
    ::testing::Values(
        InstantGuardCase{30, stStrike, 3, true}, InstantGuardCase{20, stStrike, 3, true},
        InstantGuardCase{44, stStrike, 3, true}, InstantGuardCase{19, stStrike, 3, false},
        InstantGuardCase{45, stStrike, 3, false}, InstantGuardCase{-20, stStrike, 4, true},
        InstantGuardCase{-44, stStrike, 7, true}, InstantGuardCase{-19, stStrike, 5, false},
        InstantGuardCase{-45, stStrike, 5, false}, InstantGuardCase{30, stStrike, 2, false},
        InstantGuardCase{30, stStrike, 1, false}, InstantGuardCase{30, stStrike, 7, true},
        InstantGuardCase{30, stRiposte, 1, false}, InstantGuardCase{30, stGuard, 2, false},
        InstantGuardCase{30, stIdle, 7, false}));

// Only a guard that starts from idle in the same call can be instant.
TEST_F(DuelTest, InstantGuardNeedsTheGuardToStartInTheSameCall) {
  PlaceAtGap(30);
  Put(F1(), stStrike, 2);
  AdvanceFighter(cmdGuard, F2());
  ASSERT_EQ(F2().frame, 1);
  Put(F1(), stStrike, 3);
  AdvanceFighter(cmdGuard, F2());  // already guarding: counts on to frame 2 as usual
  EXPECT_EQ(F2().frame, 2);
  AdvanceFighter(cmdGuard, F2());  // the guard ends; the command is not taken in this call
  EXPECT_EQ(F2().state, stIdle);
}

// Fighter 1 advances first: it sees fighter 2's strike as the last frame left it, while
// fighter 2 sees fighter 1's strike of the current frame.
TEST_F(DuelTest, InstantGuardSeesTheOrderOfTheFrame) {
  PlaceAtGap(30);
  Put(F1(), stStrike, 2);
  AdvanceFighter(cmdNone, F1());  // strike frame 3
  AdvanceFighter(cmdGuard, F2());
  EXPECT_EQ(F2().frame, 2) << "fighter 2 sees the strike already at frame 3";

  SetUp();
  PlaceAtGap(30);
  Put(F2(), stStrike, 2);
  AdvanceFighter(cmdGuard, F1());
  AdvanceFighter(cmdNone, F2());
  EXPECT_EQ(F1().frame, 1) << "fighter 1 saw the strike still at frame 2";
}

}  // namespace
