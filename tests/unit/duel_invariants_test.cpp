// Long random duels, both by the computer opponent and by random key presses: what holds
// between any two frames.
#include "duel/fight_screen.h"
#include "duel_test_support.h"

namespace {

using duel_test::DuelTest;

// A small generator of the test's own, so that random key presses do not draw from the game's
// random source.
struct TestRandom {
  uint64_t state;
  uint32_t Below(uint32_t n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>((state >> 33) % n);
  }
};

struct Observed {
  int framesPlayed = 0;
  int hits = 0;
  int blocks = 0;
  int deaths = 0;
  int liesDead = 0;  // frames after which a fighter lay dead
};

// Plays up to `frames` frames and checks after every one of them.
Observed PlayAndCheck(int frames, bool randomKeys, TestRandom& keys) {
  Observed seen;
  std::array<uint8_t, 3> commands = {};
  for (int n = 1; n <= frames; ++n) {
    const uint8_t lives1 = Fighters[1].lives, lives2 = Fighters[2].lives;
    const bool bothLived = lives1 > 0 && lives2 > 0;
    if (randomKeys) {
      commands[1] = static_cast<uint8_t>(keys.Below(5));
      commands[2] = static_cast<uint8_t>(keys.Below(5));
    }
    AdvanceDuel(commands);
    EXPECT_LE(commands[1], cmdGuard);
    EXPECT_LE(commands[2], cmdGuard);
    ++seen.framesPlayed;
    for (int i = 1; i <= 2; ++i) {
      const Fighter& f = Fighters[i];
      EXPECT_LT(f.state, kStateCount) << "frame " << n;
      if (f.state >= kStateCount) return seen;
      EXPECT_GE(f.frame, 1) << "fighter " << i << " frame " << n;
      if (f.state != stIdle) {
        EXPECT_LE(f.frame, CharacterOf(f).frameCount[f.state]) << "fighter " << i << " frame " << n;
      }
      if (bothLived && f.lives > 0 && Fighters[3 - i].lives > 0) {
        EXPECT_GE(f.x, 20) << "fighter " << i << " frame " << n;
        EXPECT_LE(f.x, 220) << "fighter " << i << " frame " << n;
      }
      if (f.lives == 0) {
        EXPECT_EQ(f.state, stDying);
      }
      // Lying dead, as the fight screen tests it, is the end of the dying and nothing else.
      EXPECT_EQ(LiesDead(f),
                f.lives == 0 && f.state == stDying && f.frame == CharacterOf(f).frameCount[stDying])
          << "fighter " << i << " frame " << n;
      if (LiesDead(f)) ++seen.liesDead;
      if (f.state == stBlocked && f.frame == 1) ++seen.blocks;
    }
    EXPECT_LE(Fighters[1].lives, lives1) << "frame " << n;
    EXPECT_LE(Fighters[2].lives, lives2) << "frame " << n;
    seen.hits += (lives1 - Fighters[1].lives) + (lives2 - Fighters[2].lives);
    if (bothLived && (Fighters[1].lives == 0 || Fighters[2].lives == 0)) ++seen.deaths;
    if (::testing::Test::HasFailure()) break;
  }
  return seen;
}

TEST_F(DuelTest, ComputerDuelsKeepTheirInvariants) {
  TestRandom settings{12345};
  Observed total;
  for (int duel = 0; duel < 12; ++duel) {
    Players[1] = PlayerSettings{1, ctlComputer, 9, 0, 0, 0};
    Players[2] = PlayerSettings{2, ctlComputer, 9, 0, 0, 0};
    for (int p = 1; p <= 2; ++p) {
      Players[p].attack = static_cast<uint8_t>(settings.Below(101));
      Players[p].defence = static_cast<uint8_t>(settings.Below(101));
      Players[p].approach = static_cast<uint8_t>(20 + settings.Below(81));
    }
    SetUpFighters();
    SeedRandom(1000 + static_cast<uint64_t>(duel));
    const Observed seen = PlayAndCheck(3000, false, settings);
    total.hits += seen.hits;
    total.blocks += seen.blocks;
    total.deaths += seen.deaths;
    total.liesDead += seen.liesDead;
    if (HasFailure()) break;
  }
  // The duels must really have been fought for the checks above to mean anything.
  EXPECT_GT(total.hits, 50);
  EXPECT_GT(total.blocks, 10);
  EXPECT_GT(total.deaths, 3);
  EXPECT_GT(total.liesDead, 3);
}

TEST_F(DuelTest, RandomKeyPressesKeepTheInvariants) {
  TestRandom keys{99};
  Observed total;
  for (int duel = 0; duel < 6; ++duel) {
    Players[1] = PlayerSettings{1, ctlHuman, 30, 0, 0, 0};
    Players[2] =
        PlayerSettings{1, duel % 2 == 0 ? uint8_t{ctlHuman} : uint8_t{ctlComputer}, 30, 50, 50, 50};
    SetUpFighters();
    SeedRandom(static_cast<uint64_t>(duel));
    const Observed seen = PlayAndCheck(3000, true, keys);
    total.hits += seen.hits;
    total.blocks += seen.blocks;
    if (HasFailure()) break;
  }
  EXPECT_GT(total.hits, 20);
  EXPECT_GT(total.blocks, 5);
}

// Only the last frame of the dying counts, and only without lives: a fighter that never had
// any stands idle and does not lie dead.
TEST_F(DuelTest, LiesDeadOnlyOnTheLastFrameOfDyingWithoutLives) {
  struct Case {
    uint8_t lives, state, frame;
    bool liesDead;
  };
  const Case cases[] = {
      {0, stDying, 6, true}, {0, stDying, 5, false}, {0, stDying, 1, false},
      {0, stIdle, 1, false}, {1, stDying, 6, false},
  };
  for (const Case& c : cases) {
    F2().lives = c.lives;
    Put(F2(), c.state, c.frame);
    EXPECT_EQ(LiesDead(F2()), c.liesDead)
        << "lives " << int{c.lives} << " state " << int{c.state} << " frame " << int{c.frame};
    EXPECT_EQ(SomeoneLiesDead(), c.liesDead);
  }
}

}  // namespace
