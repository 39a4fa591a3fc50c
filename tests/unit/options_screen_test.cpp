// The options screen's cursor with its row skip for a human player and its two ways out.
#include "options/options_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "duel/records.h"
#include "options/widgets.h"
#include "platform/runtime.h"
#include "screens_test_support.h"

namespace {

using screens_test::Entry;

constexpr uint8_t kDim = 1, kText = 2, kFrame = 4;

// A black window with the menu colours in its colour table; no fonts, so only outlines, bars
// and knobs are drawn and the focus outline alone says where the cursor is.
void WriteWindow(const test::TempDir& dir) {
  const std::vector<Entry> palette = {{kDim, 44, 16, 8},    {kText, 63, 60, 40}, {3, 52, 16, 8},
                                      {kFrame, 52, 38, 16}, {5, 28, 2, 8},       {6, 48, 30, 8},
                                      {7, 40, 40, 40},      {8, 20, 20, 20}};
  dir.Write("window.dat",
            screens_test::PictureFile(320, 200, std::vector<uint8_t>(64000, 0), palette));
}

struct Place {
  int column, row;
  bool operator==(const Place&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Place& p) {
  return os << "(" << p.column << ", " << p.row << ")";
}

// Where the focus is on a shown frame: the left edge of a focus outline in colText, or the
// selected button's frame colour.
std::vector<Place> Focus(const pc::Frame& screen) {
  constexpr int kRowY[] = {0, 50, 60, 70, 80, 90, 100, 110, 140};
  std::vector<Place> found;
  for (int column = 1; column <= 2; ++column) {
    const int x = column == 1 ? 80 : 240;
    for (int row = 1; row <= 7; ++row) {
      const int top = row >= 4 && row <= 6 ? kRowY[row] : kRowY[row] - 1;
      bool edge = true;
      for (int y = top; y <= kRowY[row] + 10; ++y) edge = edge && screen[y * 320 + x] == kText;
      if (edge) found.push_back({column, row});
    }
    if (screen[140 * 320 + (column == 1 ? 40 : 180)] == kFrame) found.push_back({column, 8});
  }
  return found;
}

// Presses each key for 50 ms, 150 ms apart, from 100 ms on.
std::string Presses(const std::vector<std::string>& keys) {
  std::string script;
  int t = 100;
  for (const std::string& key : keys) {
    script +=
        std::to_string(t) + " down " + key + "\n" + std::to_string(t + 50) + " up " + key + "\n";
    t += 150;
  }
  return script;
}

struct OptionsRun {
  pc::Frame screen{};
  PlayerSettings one{}, two{};
  bool returned = false;
};

// Runs the options screen with the given controls and key presses; the time limit stops it
// 300 ms after the last press (no button may close it).
OptionsRun RunOptionsWith(uint8_t control1, uint8_t control2,
                          const std::vector<std::string>& keys) {
  test::TempDir dir;
  WriteWindow(dir);
  pc::HeadlessOptions options = test::TestPc::Keys(Presses(keys));
  options.untilMs = 100 + 150 * keys.size() + 300;
  test::TestPc pc(screens_test::In(dir), options);
  OptionsRun run;
  screens_test::RunWithScreen(
      pc,
      [&] {
        Players[1] = {1, control1, 5, 50, 50, 50};
        Players[2] = {1, control2, 5, 50, 50, 50};
        RunOptions();
        run.returned = true;
      },
      test::TestPc::TimeLimit());
  run.screen = pc.machine.VgaCard().Memory();
  run.one = Players[1];
  run.two = Players[2];
  return run;
}

TEST(RunOptions, CursorMovesOneStepAPressAndSkipsTheDisabledRowsOfAHuman) {
  constexpr uint8_t H = ctlHuman, C = ctlComputer;
  struct Case {
    uint8_t control1, control2;
    std::vector<std::string> keys;
    Place expected;
  };
  const std::vector<Case> cases = {
      {C, H, {}, {1, 8}},
      {C, C, {"Up"}, {1, 7}},
      {C, C, {"Up", "Up", "Up", "Up", "Up", "Up", "Up", "Up"}, {1, 1}},  // stays at row 1
      {C, C, {"Down"}, {1, 8}},                                          // stays at row 8
      {C, C, {"Left"}, {1, 8}},
      {C, C, {"Right", "Right"}, {2, 8}},
      {C, H, {"Right", "Up"}, {2, 3}},
      {H, C, {"Up"}, {1, 3}},
      {H, C, {"Up", "Down"}, {1, 8}},
      {H, C, {"Right", "Up", "Up", "Up", "Left"}, {1, 3}},        // from (2, 5)
      {H, C, {"Right", "Up", "Up", "Left"}, {1, 8}},              // from (2, 6)
      {H, C, {"Right", "Up", "Up", "Up", "Up", "Left"}, {1, 8}},  // from (2, 4)
      {H, C, {"Right", "Up", "Left"}, {1, 3}},                    // from (2, 7)
      {H, H, {"Up", "Up", "Right", "Down"}, {2, 3}},              // (1, 3), (1, 2), (2, 2), (2, 3)
  };
  for (const Case& c : cases) {
    std::string keys;
    for (const std::string& k : c.keys) keys += k + " ";
    SCOPED_TRACE("controls " + std::to_string(c.control1) + std::to_string(c.control2) + ", keys " +
                 keys);
    const OptionsRun run = RunOptionsWith(c.control1, c.control2, c.keys);
    EXPECT_FALSE(run.returned);
    EXPECT_EQ(Focus(run.screen), (std::vector<Place>{c.expected}));
  }
}

TEST(RunOptions, EnterOnControlFlipsItAndDisablesTheRowsBelowInTheSameFrame) {
  const OptionsRun run =
      RunOptionsWith(ctlComputer, ctlHuman, {"Up", "Up", "Up", "Up", "Up", "Up", "Up", "Enter"});
  EXPECT_EQ(run.one.control, ctlHuman);
  EXPECT_EQ(Focus(run.screen), (std::vector<Place>{{1, 1}}));
  for (int y : {80, 90, 100})
    EXPECT_EQ(run.screen[(y + 4) * 320 + 82], kDim) << "slider at y " << y << " disabled";
}

TEST(RunOptions, ClosesOnEitherButtonAfterSettingUpTheFighters) {
  for (const bool leave : {false, true}) {
    test::TempDir dir;
    WriteWindow(dir);
    test::TestPc pc(screens_test::In(dir),
                    test::TestPc::Keys(leave ? "100 down Right\n150 up Right\n300 down Enter\n"
                                             : "100 down Enter\n"));
    screens_test::RunWithScreen(pc, [&] {
      Players[1] = {3, ctlHuman, 7, 10, 20, 30};
      Players[2] = {5, ctlComputer, 2, 90, 80, 70};
      Fighters[1] = Fighters[2] = Fighter{};
      QuitRequested = 0;
      RunOptions();
      EXPECT_EQ(QuitRequested, leave ? 1 : 0);
      EXPECT_EQ(Fighters[1].character, 3);
      EXPECT_EQ(Fighters[1].lives, 7);
      EXPECT_EQ(Fighters[2].x, 200);
      EXPECT_EQ(Fighters[2].attack, 90);
      EXPECT_EQ(OptionsBackground.loaded, 0) << "the window goes back before the return";
    });
  }
}

// ---- The screen's own numbers ----------------------------------------------------------

// Counts the draws and their bounds; each draw gives the next of 1, 2, 3, ...
struct CountingRandom : RandomScript {
  std::vector<uint16_t> bounds;
  uint16_t Next(uint16_t bound) override {
    bounds.push_back(bound);
    return static_cast<uint16_t>(bounds.size() % bound);
  }
};

struct Visit {
  PlayerSettings one{}, two{};
  std::string keys;       // a key script
  uint64_t untilMs = 0;   // the time limit ends the visit
  bool withFont = false;  // a normal font whose only ink is the top left pixel of 'O'
  RandomScript* random = nullptr;
  pc::Frame screen{};
};

void RunVisit(Visit& v) {
  test::TempDir dir;
  WriteWindow(dir);
  if (v.withFont) dir.Write("fontn.fnt", screens_test::FontFile({{'O', {0x01}}}));
  pc::HeadlessOptions options = test::TestPc::Keys(v.keys);
  options.untilMs = v.untilMs;
  test::TestPc pc(screens_test::In(dir), options);
  screens_test::RunWithScreen(
      pc,
      [&] {
        Players[1] = v.one;
        Players[2] = v.two;
        if (v.random != nullptr) SetRandomScript(v.random);
        RunOptions();
      },
      test::TestPc::TimeLimit());
  SetRandomScript(nullptr);
  v.screen = pc.machine.VgaCard().Memory();
  v.one = Players[1];
  v.two = Players[2];
}

// Ups from the button row, pressed as Presses() does; then Enter (or another key) held from
// 1100 ms on for `holdMs`.
std::string UpsThenHold(int ups, const std::string& key, int holdMs) {
  std::string script = Presses(std::vector<std::string>(static_cast<std::size_t>(ups), "Up"));
  return script + "1100 down " + key + "\n" + std::to_string(1100 + holdMs) + " up " + key + "\n";
}

// "Wyglad": a held Enter steps the character once, then again after a pause of 200 ms; the
// characters cycle 1, 2, 3, 4, 5, 1.
TEST(RunOptions, TheCharacterStepsEvery200MsAndCyclesFromFiveToOne) {
  struct Case {
    uint8_t look;
    int holdMs;
    uint8_t expected;
  } const cases[] = {
      {1, 150, 2},               // one step: the next comes 200 ms and a frame after the first
      {1, 300, 3},               // two steps
      {5, 150, 1}, {4, 300, 1},  // 4, 5, 1
      {3, 150, 4},
  };
  for (const Case& c : cases) {
    Visit v;
    v.one = {c.look, ctlComputer, 5, 50, 50, 50};
    v.two = {1, ctlComputer, 5, 50, 50, 50};
    v.keys = UpsThenHold(6, "Enter", c.holdMs);
    v.untilMs = 1100 + c.holdMs + 300;
    RunVisit(v);
    EXPECT_EQ(v.one.look, c.expected)
        << "look " << int{c.look} << ", Enter held " << c.holdMs << " ms";
    EXPECT_EQ(v.two.look, 1);
  }
}

// "Zycia" counts from 1 to 19, not 20, and not below 1.
TEST(RunOptions, LivesStayBetweenOneAndNineteen) {
  struct Case {
    uint8_t lives;
    const char* key;
    uint8_t expected;
  } const cases[] = {
      {17, "PageUp", 19}, {3, "PageDown", 1}, {19, "PageUp", 19}, {1, "PageDown", 1}};
  for (const Case& c : cases) {
    Visit v;
    v.one = {1, ctlComputer, c.lives, 50, 50, 50};
    v.two = {1, ctlComputer, 5, 50, 50, 50};
    v.keys = UpsThenHold(5, c.key, 2000);
    v.untilMs = 3400;
    RunVisit(v);
    EXPECT_EQ(v.one.lives, c.expected) << int{c.lives} << " with " << c.key << " held";
  }
}

// "losowo" draws attack, defence and approach in that order, each from 0 to 100, on every frame
// while Enter is held.
TEST(RunOptions, LosowoDrawsThePercentagesFromZeroToHundredInOrder) {
  CountingRandom random;
  Visit v;
  v.one = {1, ctlComputer, 5, 50, 50, 50};
  v.two = {1, ctlHuman, 5, 50, 50, 50};
  v.keys = UpsThenHold(1, "Enter", 100);
  v.untilMs = 1500;
  v.random = &random;
  RunVisit(v);
  ASSERT_GE(random.bounds.size(), 6u) << "a draw on every frame while Enter is held";
  EXPECT_EQ(random.bounds.size() % 3, 0u);
  for (uint16_t bound : random.bounds) EXPECT_EQ(bound, 101);
  const auto last = static_cast<uint8_t>(random.bounds.size());
  EXPECT_EQ(v.one.attack, last - 2);
  EXPECT_EQ(v.one.defence, last - 1);
  EXPECT_EQ(v.one.approach, last);
  EXPECT_EQ(v.two.attack, 50) << "player 2's column was not touched";
}

// The rating line of a human player is drawn dim: "Ocena" in colShadow with a colDim shadow;
// a computer player's in colRating with colRatingShadow.
TEST(RunOptions, TheRatingLineOfAHumanIsDim) {
  for (const bool firstIsHuman : {false, true}) {
    Visit v;
    v.one = {1, firstIsHuman ? ctlHuman : ctlComputer, 5, 50, 50, 50};
    v.two = {1, firstIsHuman ? ctlComputer : ctlHuman, 5, 50, 50, 50};
    v.withFont = true;
    v.untilMs = 300;
    RunVisit(v);
    const auto at = [&](int x, int y) { return int{v.screen[y * 320 + x]}; };
    const int human = firstIsHuman ? 20 : 180, computer = firstIsHuman ? 180 : 20;
    EXPECT_EQ(at(human, 125), 3) << "colShadow";
    EXPECT_EQ(at(human + 1, 126), kDim);
    EXPECT_EQ(at(computer, 125), 7) << "colRating";
    EXPECT_EQ(at(computer + 1, 126), 8) << "colRatingShadow";
  }
}

}  // namespace
