// The options screen's widgets: their colour set, what each draws in each mode and where, how
// each reacts to the keys held at the call, and the pauses they take, in virtual time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options/widgets.h"
#include "screens_test_support.h"

namespace {

using screens_test::Entry;
using screens_test::HoldOnly;
using screens_test::Pixel;

// One register per colour of the set, exact, and a background colour that none of them is.
constexpr uint8_t kDim = 1, kText = 2, kShadow = 3, kFrame = 4, kButtonText = 5, kButtonShadow = 6,
                  kRating = 7, kRatingShadow = 8, kBg = 9;
// Registers 1 to 8 are enough for nine colours because colText and colButtonFill share the same
// components, so both are found at register 2. A test that expects the button's fill therefore
// probes for kText.
const std::vector<Entry> kMenuPalette = {
    {kDim, 44, 16, 8},
    {kText, 63, 60, 40},
    {kShadow, 52, 16, 8},
    {kFrame, 52, 38, 16},
    {kButtonText, 28, 2, 8},
    {kButtonShadow, 48, 30, 8},
    {kRating, 40, 40, 40},
    {kRatingShadow, 20, 20, 20},
    {kBg, 10, 50, 10},
    // One step below colText's 60 and 40: 64 must still find the entry of 63.
    {20, 62, 59, 39}};

// The origin of every widget drawn here. Probes are offsets from it, from one row above it to 101
// columns and 13 rows past it, so moving it must keep that area inside the 320 by 200 frame.
constexpr int16_t kX = 100, kY = 50;

// A glyph 'X' with one ink pixel at its top left in NormalFont, two rows lower in BigFont, so
// the pixel says which font drew and the shadow one row lower and one column right.
std::vector<uint8_t> NormalFontFile() { return screens_test::FontFile({{'X', {0x01}}}); }
std::vector<uint8_t> BigFontFile() { return screens_test::FontFile({{'X', {0, 0, 0x01}}}); }

// The set-up shared by the widget tests: a PC on its own directory, with or without fonts. Font
// files are written after pc is constructed, so a test may still add or replace one until it calls
// Run.
struct WidgetPc {
  explicit WidgetPc(bool fonts) {
    if (fonts) {
      dir.Write("fontn.fnt", NormalFontFile());
      dir.Write("fontb.fnt", BigFontFile());
    }
  }
  // Runs `body` after the colours were built from the menu palette, on a frame of kBg.
  void Run(const std::function<void()>& body) {
    screens_test::RunWithScreen(pc, [&] {
      // The palette must be in the registers before BuildMenuColours, which looks the colours up
      // there. In the other order the set would hold indices from the previous palette and the
      // probes would compare against the wrong registers.
      screens_test::SetDac(kMenuPalette);
      BuildMenuColours();
      // No menu colour is kBg, so a probe that reads kBg shows that the widget left that pixel
      // alone.
      ClearBuffer(kBg);
      body();
      // Lets go of whatever keys the body's last case held, so that none is still down when the
      // body is done.
      HoldOnly({});
    });
  }
  // Must stay declared before pc: members are constructed in this order and pc's initializer uses
  // the directory. Destruction runs the other way, so the directory also outlives the machine.
  test::TempDir dir;
  test::TestPc pc{screens_test::In(dir)};
};

// One expected pixel as an offset from (kX, kY); dy is -1 for widgets that draw one row above
// their origin.
struct Probe {
  int dx, dy;
  uint8_t colour;
};

// Uses EXPECT, not ASSERT, so one run lists each wrong pixel of a case, which shows at once
// whether a whole shape moved or a single colour changed.
void ExpectProbes(const std::vector<Probe>& probes, const std::string& what) {
  for (const Probe& p : probes)
    EXPECT_EQ(Pixel(kX + p.dx, kY + p.dy), p.colour)
        << what << ": pixel at (x + " << p.dx << ", y + " << p.dy << ")";
}

TEST(MenuColours, AreLookedUpInTheHardwarePaletteInTheirOrder) {
  WidgetPc w(false);
  w.Run([&] {
    const MenuColourSet& c = MenuColours;
    EXPECT_EQ(c.colDim, kDim);
    EXPECT_EQ(c.colText, kText);
    EXPECT_EQ(c.colShadow, kShadow);
    EXPECT_EQ(c.colButtonFrame, kFrame);
    EXPECT_EQ(c.colButtonFill, kText);  // same values as colText
    EXPECT_EQ(c.colButtonText, kButtonText);
    EXPECT_EQ(c.colButtonShadow, kButtonShadow);
    EXPECT_EQ(c.colRating, kRating);
    EXPECT_EQ(c.colRatingShadow, kRatingShadow);
    // Built again after the palette changed, the set follows the new palette.
    screens_test::SetDac({{40, 44, 16, 8}});
    // The set keeps the indices found by the last build. Without this second call colDim would
    // still be 1, the register found in the menu palette.
    BuildMenuColours();
    EXPECT_EQ(MenuColours.colDim, 40);
  });
}

// The probes pin the geometry: focus outline from (0, 0) to (54, 10), bar outline from (2, 4) to
// (52, 6), knob over rows 2 to 8, fill in row 5 from column 3 up to the knob. For 50 the knob is
// at 2 + 50 / 2 = 27. The halving is an integer one, so 0 and 1 look alike and 2 gives the first
// filled column. A disabled slider keeps its knob but has no fill.
TEST(SliderWidget, DrawsOutlineBarFillAndKnobByModeAndValue) {
  struct Case {
    const char* name;
    WidgetMode mode;
    uint8_t value;
    std::vector<Probe> probes;
  };
  // k = x + 2 + value / 2 is the knob's column.
  const std::vector<Case> cases = {
      {"normal 50",
       wmNormal,
       50,
       {{0, 0, kBg},
        {54, 10, kBg},
        {2, 4, kShadow},
        {52, 6, kShadow},
        {3, 5, kText},
        {26, 5, kText},
        {28, 5, kBg},
        {27, 2, kText},
        {27, 8, kText},
        {27, 1, kBg},
        {27, 9, kBg}}},
      {"selected 50",
       wmSelected,
       50,
       {{0, 0, kText},
        {54, 0, kText},
        {0, 10, kText},
        {54, 10, kText},
        {2, 4, kShadow},
        {3, 5, kText},
        {26, 5, kText},
        {28, 5, kBg},
        {27, 2, kText},
        {27, 8, kText}}},
      {"disabled 50",
       wmDisabled,
       50,
       {{0, 0, kBg},
        {2, 4, kDim},
        {52, 6, kDim},
        {3, 5, kBg},
        {26, 5, kBg},
        {27, 2, kDim},
        {27, 8, kDim}}},
      {"normal 0: no fill, knob on the bar's left edge",
       wmNormal,
       0,
       {{2, 2, kText}, {2, 8, kText}, {3, 5, kBg}, {3, 4, kShadow}}},
      {"normal 1: as 0", wmNormal, 1, {{2, 2, kText}, {2, 8, kText}, {3, 5, kBg}}},
      {"normal 2: the first fill column under the knob",
       wmNormal,
       2,
       {{3, 2, kText}, {3, 5, kText}, {4, 5, kBg}, {2, 2, kBg}}},
      {"normal 100: fill and knob reach the right edge",
       wmNormal,
       100,
       {{52, 2, kText}, {52, 8, kText}, {51, 5, kText}, {53, 2, kBg}}},
  };
  WidgetPc w(false);
  w.Run([&] {
    for (const Case& c : cases) {
      ClearBuffer(kBg);
      // The slider changes its value through a reference, so each case works on a copy and the
      // table stays constant.
      uint8_t value = c.value;
      SliderWidget(kX, kY, value, c.mode);
      ExpectProbes(c.probes, c.name);
    }
  });
}

// Both keys held at a limit reveal the order of the two checks. From 100, down first gives 99 and
// then 100, while up first would be refused and end at 99. From 50 either order gives 50.
TEST(SliderWidget, PageDownThenPageUpOneUnitAFrameOnlyWhenSelectedAndWithoutPause) {
  struct Case {
    WidgetMode mode;
    uint8_t value;
    std::vector<uint8_t> keys;  // not an initializer_list: its array would end with the braces
    uint8_t expected;
  };
  const std::vector<Case> cases = {
      {wmSelected, 50, {scan::kPageUp}, 51},
      {wmSelected, 50, {scan::kPageDown}, 49},
      {wmSelected, 50, {scan::kPageUp, scan::kPageDown}, 50},
      {wmSelected, 100, {scan::kPageUp}, 100},
      {wmSelected, 0, {scan::kPageDown}, 0},
      {wmSelected, 100, {scan::kPageUp, scan::kPageDown}, 100},  // down to 99, back up
      {wmSelected, 0, {scan::kPageUp, scan::kPageDown}, 1},      // down refused, then up
      {wmSelected, 50, {scan::kEnter}, 50},
      {wmNormal, 50, {scan::kPageUp}, 50},
      {wmDisabled, 50, {scan::kPageDown}, 50},
  };
  WidgetPc w(false);
  w.Run([&] {
    for (const Case& c : cases) {
      HoldOnly(c.keys);
      uint8_t value = c.value;
      // Virtual time, so the exact comparison below holds however slowly the test itself runs.
      const uint64_t before = w.pc.host.NowUs();
      SliderWidget(kX, kY, value, c.mode);
      EXPECT_EQ(value, c.expected) << "mode " << int{c.mode} << ", from " << int{c.value};
      EXPECT_EQ(w.pc.host.NowUs(), before) << "a slider never pauses";
    }
  });
}

// The text starts at x + 3 in the outline's top row. In the normal font its ink replaces the
// outline's pixel at (3, 0), so the text has to be drawn after the outline. Only the selected
// button has its inside filled.
TEST(ButtonWidget, OutlineInsideAndTextColoursByMode) {
  WidgetPc w(true);
  w.Run([&] {
    ButtonWidget(kX, kY, "X", false, wmNormal);
    ExpectProbes({{0, 0, kDim},
                  {100, 12, kDim},
                  {100, 0, kDim},
                  {1, 1, kBg},
                  {99, 11, kBg},
                  {3, 0, kText},
                  {4, 1, kShadow}},
                 "normal");
    ClearBuffer(kBg);
    ButtonWidget(kX, kY, "X", false, wmSelected);
    ExpectProbes({{0, 0, kFrame},
                  {100, 12, kFrame},
                  {1, 1, kText},
                  {99, 11, kText},
                  {101, 13, kBg},
                  {3, 0, kButtonText},
                  {4, 1, kButtonShadow}},
                 "selected");
    ClearBuffer(kBg);
    // The big font's ink is two rows down, so (3, 0) shows the outline again and the text moves to
    // (3, 2) with its shadow at (4, 3).
    ButtonWidget(kX, kY, "X", true, wmNormal);
    ExpectProbes({{3, 0, kDim}, {3, 2, kText}, {4, 3, kShadow}}, "big font");
  });
}

// The button answers from the keys held at the call, without waiting for a release. No font is
// present here, and the result must not depend on whether the label can be drawn.
TEST(ButtonWidget, TrueOnlyWhenSelectedWithEnterHeldAndNeverPauses) {
  struct Case {
    WidgetMode mode;
    std::vector<uint8_t> keys;  // not an initializer_list: its array would end with the braces
    bool expected;
  };
  const std::vector<Case> cases = {{wmSelected, {scan::kEnter}, true},
                                   {wmSelected, {}, false},
                                   {wmSelected, {scan::kSpace}, false},
                                   {wmNormal, {scan::kEnter}, false},
                                   {wmDisabled, {scan::kEnter}, false}};
  WidgetPc w(false);
  w.Run([&] {
    for (const Case& c : cases) {
      HoldOnly(c.keys);
      const uint64_t before = w.pc.host.NowUs();
      EXPECT_EQ(ButtonWidget(kX, kY, "Rozpocznij", true, c.mode), c.expected)
          << "mode " << int{c.mode};
      EXPECT_EQ(w.pc.host.NowUs(), before);
    }
  });
}

// Text and focus outline start at y - 1, here row 49, and the outline ends at (52, 10). Focus() in
// the options screen's test relies on the same offset for the rows that are not sliders. Unlike a
// button, a selected choice is not filled, hence kBg at (1, 0).
TEST(ChoiceWidget, TextOneRowUpAndFocusOutlineByMode) {
  struct Case {
    const char* name;
    WidgetMode mode;
    std::vector<Probe> probes;
  };
  const std::vector<Case> cases = {
      {"disabled", wmDisabled, {{2, -1, kShadow}, {3, 0, kDim}, {0, -1, kBg}, {52, 10, kBg}}},
      {"normal", wmNormal, {{2, -1, kText}, {3, 0, kShadow}, {0, -1, kBg}, {52, 10, kBg}}},
      {"selected",
       wmSelected,
       {{2, -1, kText},
        {3, 0, kShadow},
        {0, -1, kText},
        {52, -1, kText},
        {0, 10, kText},
        {52, 10, kText},
        {53, 11, kBg},
        {1, 0, kBg}}},
  };
  WidgetPc w(true);
  w.Run([&] {
    for (const Case& c : cases) {
      ClearBuffer(kBg);
      ChoiceWidget(kX, kY, "X", 0, c.mode);
      ExpectProbes(c.probes, c.name);
    }
  });
}

// The pause is taken only when the choice fires, and before it returns, so it sets how fast a held
// Enter can repeat; 0 leaves no delay. The case of 35 ms is no whole number of 70 Hz frames, so
// rounding the pause to frames would show.
TEST(ChoiceWidget, FiresWhenSelectedWithEnterAfterItsPause) {
  struct Case {
    WidgetMode mode;
    std::vector<uint8_t> keys;  // not an initializer_list: its array would end with the braces
    uint16_t pauseMs;
    bool expected;
    uint64_t waitedMs;
  };
  const std::vector<Case> cases = {
      {wmSelected, {scan::kEnter}, 200, true, 200}, {wmSelected, {scan::kEnter}, 0, true, 0},
      {wmSelected, {scan::kEnter}, 35, true, 35},   {wmSelected, {}, 200, false, 0},
      {wmSelected, {scan::kPageUp}, 200, false, 0}, {wmNormal, {scan::kEnter}, 200, false, 0},
      {wmDisabled, {scan::kEnter}, 200, false, 0}};
  WidgetPc w(false);
  w.Run([&] {
    for (const Case& c : cases) {
      HoldOnly(c.keys);
      const uint64_t before = w.pc.host.NowUs();
      EXPECT_EQ(ChoiceWidget(kX, kY, "losowo", c.pauseMs, c.mode), c.expected)
          << "mode " << int{c.mode} << ", pause " << c.pauseMs;
      // The clock counts microseconds; the division drops any part of a millisecond.
      EXPECT_EQ((w.pc.host.NowUs() - before) / 1000, c.waitedMs)
          << "mode " << int{c.mode} << ", pause " << c.pauseMs;
    }
  });
}

// Page Down is handled before Page Up, and each step taken costs 200 ms. From 19 with both keys
// the value goes to 18 and back to 19, 400 ms in all; up first would be refused and leave 18 after
// 200 ms. A value outside the limits is not clamped: 200 stays 200 under a maximum of 19, because
// only the step is refused.
TEST(CounterWidget, StepsBetweenSignedLimitsWithAPauseAfterEachStep) {
  struct Case {
    WidgetMode mode;
    uint8_t value;
    // Both limits can be reached, and they are signed although the value is an unsigned byte.
    int16_t min, max;
    std::vector<uint8_t> keys;  // not an initializer_list: its array would end with the braces
    uint8_t expected;
    uint64_t waitedMs;
  };
  const std::vector<Case> cases = {
      {wmSelected, 5, 1, 19, {scan::kPageUp}, 6, 200},
      {wmSelected, 5, 1, 19, {scan::kPageDown}, 4, 200},
      {wmSelected, 5, 1, 19, {scan::kPageUp, scan::kPageDown}, 5, 400},  // down, then up
      {wmSelected, 1, 1, 19, {scan::kPageDown}, 1, 0},                   // at min: no pause
      {wmSelected, 19, 1, 19, {scan::kPageUp}, 19, 0},                   // at max: no pause
      {wmSelected, 19, 1, 19, {scan::kPageUp, scan::kPageDown}, 19, 400},
      {wmSelected, 1, 1, 19, {scan::kPageUp, scan::kPageDown}, 2, 200},
      {wmSelected, 200, 1, 19, {scan::kPageUp}, 200, 0},
      {wmSelected, 0, -5, 5, {scan::kPageDown}, 255, 200},  // 0 > -5, signed: steps, wraps
      {wmSelected, 5, 1, 19, {scan::kEnter}, 5, 0},
      {wmNormal, 5, 1, 19, {scan::kPageUp}, 5, 0},
  };
  WidgetPc w(false);
  w.Run([&] {
    for (const Case& c : cases) {
      HoldOnly(c.keys);
      uint8_t value = c.value;
      const uint64_t before = w.pc.host.NowUs();
      CounterWidget(kX, kY, value, c.min, c.max, c.mode);
      EXPECT_EQ(value, c.expected) << "from " << int{c.value} << " in " << c.min << ".." << c.max;
      EXPECT_EQ((w.pc.host.NowUs() - before) / 1000, c.waitedMs)
          << "from " << int{c.value} << " in " << c.min << ".." << c.max;
    }
  });
}

TEST(CounterWidget, DrawsItsNumberInTextColoursAndTheOutlineOnlyWhenSelected) {
  WidgetPc w(true);
  // Replaces the font with only an 'X' that the constructor wrote, so it must come before Run. One
  // ink pixel for '1' and two for '9' tell the digits apart: '1' is at column 2, and '9' starts at
  // 2 + 1 + 1 = 4.
  w.dir.Write("fontn.fnt", screens_test::FontFile({{'1', {0x01}}, {'9', {0x03}}}));
  w.Run([&] {
    uint8_t value = 19;
    CounterWidget(kX, kY, value, 1, 19, wmNormal);
    // "1" at x + 2, then "9" after its width of 1 and the gap.
    ExpectProbes({{2, -1, kText},
                  {3, 0, kShadow},
                  {4, -1, kText},
                  {5, -1, kText},
                  {6, 0, kShadow},
                  {0, -1, kBg}},
                 "normal");
    ClearBuffer(kBg);
    CounterWidget(kX, kY, value, 1, 19, wmSelected);
    ExpectProbes({{0, -1, kText}, {52, 10, kText}, {2, -1, kText}}, "selected");
  });
}

// The lowest value is the delicate one: 32768 does not fit in int16_t, so negating within that
// type cannot give its digits. Zero must still give one digit.
TEST(IntToText, DecimalDigitsWithAMinusSignAndNoPadding) {
  const std::vector<std::pair<int16_t, std::string>> cases = {
      {0, "0"},   {7, "7"},         {19, "19"},        {100, "100"},
      {-5, "-5"}, {32767, "32767"}, {-32768, "-32768"}};
  // The conversion needs neither screen nor clock, so it is called without a WidgetPc.
  for (const auto& [n, text] : cases) EXPECT_EQ(IntToText(n), text) << n;
}

}  // namespace
