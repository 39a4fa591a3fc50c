// The contact rules: the field limits, the reach, blocks and parries, hits and lost lives.
#include <string>
#include <utility>

#include "duel_test_support.h"

namespace {

using duel_test::DuelTest;

struct ReachCase {
  int16_t gap;
  bool inReach;
};
constexpr ReachCase kReachCases[] = {
    {19, false},  {20, true},  {30, true},  {44, true},  {45, false},  {0, false},
    {-19, false}, {-20, true}, {-30, true}, {-44, true}, {-45, false}, {180, false},
};

// Placement away from the field limits, so that the clamp changes nothing.
void PlaceInField(int16_t gap) {
  Fighters[1].x = 120;
  Fighters[2].x = static_cast<int16_t>(gap + 80);
}

TEST_F(DuelTest, StrikeAtFrameFourHitsOnlyInReach) {
  for (const ReachCase& c : kReachCases) {
    for (int striker = 1; striker <= 2; ++striker) {
      SetUp();
      PlaceInField(c.gap);
      Fighter& s = Fighters[striker];
      Fighter& o = Fighters[3 - striker];
      Put(s, stStrike, 4);
      ResolveContact();
      EXPECT_EQ(o.lives, c.inReach ? 4 : 5) << "gap " << c.gap << " striker " << striker;
      EXPECT_EQ(o.state, c.inReach ? stHurt : stIdle) << "gap " << c.gap;
      EXPECT_EQ(o.frame, 1);
      EXPECT_EQ(s.state, stStrike);  // the striker carries on
      EXPECT_EQ(s.frame, 4);
      EXPECT_EQ(s.lives, 5);
    }
  }
}

TEST_F(DuelTest, StrikeMeetingAFullGuardIsBlockedOnlyInReach) {
  for (const ReachCase& c : kReachCases) {
    for (int striker = 1; striker <= 2; ++striker) {
      SetUp();
      PlaceInField(c.gap);
      Fighter& s = Fighters[striker];
      Fighter& o = Fighters[3 - striker];
      Put(s, stStrike, 3);
      Put(o, stGuard, 2);
      ResolveContact();
      EXPECT_EQ(s.state, c.inReach ? stBlocked : stStrike) << "gap " << c.gap;
      EXPECT_EQ(s.frame, c.inReach ? 1 : 3);
      EXPECT_EQ(o.state, c.inReach ? stParry : stGuard) << "gap " << c.gap;
      EXPECT_EQ(o.frame, c.inReach ? 1 : 2);
      EXPECT_EQ(s.lives + o.lives, 10);
    }
  }
}

// Which strike frames a full guard blocks: 2, 3 and 4; at 1 and from 5 on nothing happens.
TEST_F(DuelTest, FullGuardBlocksStrikeFramesTwoToFour) {
  for (uint8_t frame = 1; frame <= 7; ++frame) {
    SetUp();
    PlaceInField(30);
    Put(F1(), stStrike, frame);
    Put(F2(), stGuard, 2);
    ResolveContact();
    const bool blocked = frame >= 2 && frame <= 4;
    EXPECT_EQ(F1().state, blocked ? stBlocked : stStrike) << "strike frame " << int{frame};
    EXPECT_EQ(F1().frame, blocked ? 1 : frame);
    EXPECT_EQ(F2().state, blocked ? stParry : stGuard);
    EXPECT_EQ(F2().frame, blocked ? 1 : 2);
    EXPECT_EQ(F1().lives, 5);
    EXPECT_EQ(F2().lives, 5);
  }
}

// Anything but the full guard is hit by a strike at frame 4.
TEST_F(DuelTest, StrikeAtFrameFourHitsAnythingButTheFullGuard) {
  struct Target {
    uint8_t state;
    uint8_t frame;
  };
  const Target targets[] = {{stIdle, 1},    {stGuard, 1},  {stAdvance, 2}, {stRetreat, 2},
                            {stStrike, 3},  {stStrike, 5}, {stRiposte, 1}, {stBlocked, 1},
                            {stReguard, 2}, {stParry, 1}};
  for (const Target& t : targets) {
    SetUp();
    PlaceInField(-30);
    Put(F1(), stStrike, 4);
    Put(F2(), t.state, t.frame);
    ResolveContact();
    EXPECT_EQ(F2().state, stHurt) << "target state " << int{t.state};
    EXPECT_EQ(F2().frame, 1);
    EXPECT_EQ(F2().lives, 4);
    EXPECT_EQ(F1().state, stStrike);
  }
}

// Two strikes at frame 4 in reach hit both fighters: each loses a life, and a fighter on its
// last life dies while the other is only hurt.
TEST_F(DuelTest, StrikesAtFrameFourHitBothFighters) {
  struct Case {
    uint8_t lives1, lives2;
  } const cases[] = {{5, 5}, {1, 1}, {1, 5}, {5, 1}, {2, 2}};
  for (const Case& c : cases) {
    SetUp();
    PlaceInField(30);
    F1().lives = c.lives1;
    F2().lives = c.lives2;
    Put(F1(), stStrike, 4);
    Put(F2(), stStrike, 4);
    ResolveContact();
    for (const auto& [f, lives] : {std::pair{&F1(), c.lives1}, std::pair{&F2(), c.lives2}}) {
      SCOPED_TRACE("lives " + std::to_string(c.lives1) + " and " + std::to_string(c.lives2));
      EXPECT_EQ(f->state, lives == 1 ? stDying : stHurt);
      EXPECT_EQ(f->frame, 1);
      EXPECT_EQ(f->lives, lives - 1);
    }
  }
}

TEST_F(DuelTest, FighterHurtAgainKeepsItsLivesAndRestartsHurt) {
  PlaceInField(30);
  Put(F1(), stStrike, 4);
  Put(F2(), stHurt, 3);
  F2().lives = 1;
  ResolveContact();
  EXPECT_EQ(F2().state, stHurt);
  EXPECT_EQ(F2().frame, 1);
  EXPECT_EQ(F2().lives, 1);
}

TEST_F(DuelTest, LastLifeLostStopsTheRulesForTheRestOfTheDuel) {
  PlaceInField(30);
  Put(F1(), stStrike, 4);
  F2().lives = 1;
  ResolveContact();
  ASSERT_EQ(F2().state, stDying);
  ASSERT_EQ(F2().lives, 0);
  // From now on nothing is decided and nothing is clamped.
  Put(F2(), stStrike, 4);
  Put(F1(), stIdle, 1);
  F1().x = 300;
  ResolveContact();
  EXPECT_EQ(F1().x, 300);
  EXPECT_EQ(F1().state, stIdle);
  EXPECT_EQ(F1().lives, 5);
}

TEST_F(DuelTest, NoLivesOnEitherSideMeansNoContactAtAll) {
  for (int dead = 1; dead <= 2; ++dead) {
    SetUp();
    PlaceInField(30);
    Fighters[dead].lives = 0;
    Put(F1(), stStrike, 4);
    Put(F2(), stStrike, 4);
    F1().x = -50;
    ResolveContact();
    EXPECT_EQ(F1().x, -50) << "dead fighter " << dead;
    EXPECT_EQ(F1().state, stStrike);
    EXPECT_EQ(F2().state, stStrike);
    EXPECT_EQ(F1().lives + F2().lives, 5);
  }
}

TEST_F(DuelTest, FieldClampComesBeforeTheReachTest) {
  struct Case {
    int16_t x1;
    int16_t x2;
    int16_t clamped1;
    int16_t clamped2;
    bool hit;
  };
  const Case cases[] = {
      {224, 232, 220, 220, true},   // gap 48 before the clamp, 40 after
      {8, 0, 20, 20, true},         // gap 32 before, 40 after
      {19, 221, 20, 220, false},    // one column outside on both sides
      {20, 220, 20, 220, false},    // the limits themselves stay
      {-300, 200, 20, 200, false},  // far outside
  };
  for (const Case& c : cases) {
    SetUp();
    F1().x = c.x1;
    F2().x = c.x2;
    Put(F1(), stStrike, 4);
    ResolveContact();
    EXPECT_EQ(F1().x, c.clamped1) << c.x1 << " " << c.x2;
    EXPECT_EQ(F2().x, c.clamped2) << c.x1 << " " << c.x2;
    EXPECT_EQ(F2().state, c.hit ? stHurt : stIdle) << c.x1 << " " << c.x2;
  }
}

// A blocked striker is not hurt in the same call even if the other fighter strikes at frame 4:
// the parrying fighter is in full guard, not striking. A riposte that reaches frame 4 hurts.
TEST_F(DuelTest, BlockAndHitNeverMeetOnOneFighter) {
  PlaceInField(30);
  Put(F1(), stStrike, 4);
  Put(F2(), stGuard, 2);
  ResolveContact();
  EXPECT_EQ(F1().state, stBlocked);
  EXPECT_EQ(F2().state, stParry);
  // The parry turns into a riposte; its strike frame 4 lands on the blocked fighter, which
  // did not re-guard.
  const uint8_t commands2[] = {cmdStrike, cmdNone, cmdNone, cmdNone};
  int hurtAt = 0;
  for (int i = 0; i < 4 && hurtAt == 0; ++i) {
    AdvanceFighter(cmdNone, F1());
    AdvanceFighter(commands2[i], F2());
    ResolveContact();
    if (F1().state == stHurt) hurtAt = i + 1;
  }
  EXPECT_EQ(hurtAt, 4);
  EXPECT_EQ(F1().lives, 4);
}

}  // namespace
