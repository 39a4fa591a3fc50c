// Bitmap fonts: glyph bits (least significant is leftmost), the shadow written just before
// each ink pixel, glyph widths, the advance of text, unloaded fonts and short font files.
#include <vector>

#include "graphics/font.h"
#include "graphics_test_support.h"

namespace {

using gfx_test::At;
using gfx_test::In;
using gfx_test::RunWithScreen;
using gfx_test::TargetCopy;
using gfx_test::Write;
using gfx_test::WriteRecorder;

// A font file with the given rows for some glyphs; all other glyphs are empty.
std::vector<uint8_t> FontFile(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& glyphs,
                              std::size_t bytes = kFontBytes) {
  // The buffer starts at the full font size whatever length is asked for, so every listed row can
  // be written at its place before the file is cut or lengthened.
  std::vector<uint8_t> f(kFontBytes, 0);
  // A glyph takes 16 bytes, one per row, so 'A' (code 65) begins at byte 1040. Rows left out stay
  // zero; more than 16 rows would run into the next glyph.
  for (const auto& [code, rows] : glyphs)
    for (std::size_t r = 0; r < rows.size(); ++r) f[code * 16u + r] = rows[r];
  // A smaller size cuts the last glyphs off, and a larger one adds nonzero bytes behind them.
  f.resize(bytes, 0x5A);
  return f;
}

// Runs `body` with font.fnt loaded from `file` into a font.
pc::RunReport WithFont(const std::vector<uint8_t>& file, const std::function<void(Font&)>& body) {
  // Declared before the machine so that the directory outlives it.
  test::TempDir dir;
  dir.Write("font.fnt", file);
  test::TestPc pc(In(dir));
  const pc::RunReport report = RunWithScreen(pc, [&] {
    // The font belongs to the run: `body` must do its checks there and leave the freeing to this
    // helper. A failed load is only recorded, and `body` then still runs with an unloaded font.
    Font font{};
    EXPECT_TRUE(LoadFont("font.fnt", font));
    body(font);
    FreeFont(font);
  });
  return report;
}

// The width comes from the highest bit set in any of the 16 rows. Rows 0x40, 0x01, 0x02 give bit 6
// and so 7, although the last row alone would give 2; 0x10 in the last row gives 5. An empty glyph
// still counts as 1 wide.
TEST(GlyphWidth, IsTheRightmostInkColumnPlusOne) {
  struct Case {
    std::vector<uint8_t> rows;
    uint8_t width;
  } const cases[] = {
      {{}, 1},           {{1}, 1},
      {{2}, 2},          {{128}, 8},
      {{129}, 8},        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10}, 5},
      {{0x01, 0x04}, 3}, {{0x40, 0x01, 0x02}, 7},
  };
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> glyphs;
  // Case i becomes the glyph with code 65 + i, and the check below uses the same mapping.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    glyphs.emplace_back(static_cast<uint8_t>(65 + i), cases[i].rows);
  const pc::RunReport report = WithFont(FontFile(glyphs), [&](Font& font) {
    for (std::size_t i = 0; i < std::size(cases); ++i)
      EXPECT_EQ(GlyphWidth(static_cast<uint8_t>(65 + i), font), cases[i].width) << "case " << i;
  });
  EXPECT_EQ(report.exitStatus, 0);
}

// The bytes 129 and 0x5A read the same from both sides, so the cases 1 and 128 are the ones that
// tell the two bit orders apart.
TEST(DrawGlyph, BitZeroIsTheLeftmostPixel) {
  struct Case {
    uint8_t row;
    std::vector<int> columns;
  } const cases[] = {{1, {0}}, {128, {7}}, {129, {0, 7}}, {0x5A, {1, 3, 4, 6}}};
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> glyphs;
  // The byte under test is the glyph's fourth row, which puts its ink at y = 60 + 3 = 63.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    glyphs.emplace_back(static_cast<uint8_t>(i), std::vector<uint8_t>{0, 0, 0, cases[i].row});
  WithFont(FontFile(glyphs), [&](Font& font) {
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      ClearBuffer(0);
      // With equal ink and shadow colours no shadow is written, so each pixel of colour 9 is ink.
      DrawGlyph(50, 60, static_cast<uint8_t>(i), 9, 9, font);
      const std::vector<uint8_t> frame = TargetCopy();
      std::vector<int> columns;
      // The scan begins ten columns left of the glyph, so ink on the wrong side of x shows as a
      // negative column.
      for (int x = 40; x < 70; ++x)
        if (At(frame, x, 63) == 9) columns.push_back(x - 50);
      EXPECT_EQ(columns, cases[i].columns) << "row byte " << int{cases[i].row};
      // The count over the whole frame catches ink in other rows or outside the scanned columns.
      EXPECT_EQ(std::count(frame.begin(), frame.end(), 9),
                static_cast<std::ptrdiff_t>(cases[i].columns.size()));
    }
  });
}

// The expected lists fix the order of writes: rows from the top, columns from right to left, and
// for each pixel the shadow at (x + 1, y + 1) before the ink. That order lets the ink of row 1
// cover the shadow that fell from row 0.
TEST(DrawGlyph, WritesEachShadowJustBeforeItsInkAndNoShadowInTheInkColour) {
  if (!WriteRecorder::Available()) GTEST_SKIP() << "the write recorder needs x86-64 Linux";
  // Row 0: columns 0 and 1; row 1: column 1, where the shadow of (0, 0) lands.
  WithFont(FontFile({{'a', {0x03, 0x02}}, {'b', {0x01}}}), [&](Font& font) {
    WriteRecorder recorder;
    EXPECT_EQ(recorder.Record([&] { DrawGlyph(10, 20, 'b', 4, 8, font); }),
              (std::vector<Write>{{11, 21, 8}, {10, 20, 4}}));
    EXPECT_EQ(recorder.Record([&] { DrawGlyph(10, 20, 'a', 4, 8, font); }),
              (std::vector<Write>{
                  {12, 21, 8}, {11, 20, 4}, {11, 21, 8}, {10, 20, 4}, {12, 22, 8}, {11, 21, 4}}));
    // Where ink and shadow meet, the ink wins.
    EXPECT_EQ(recorder.Frame()[21 * 320 + 11], 4);
    // Equal colours leave three writes instead of six, in the same right-to-left order.
    EXPECT_EQ(recorder.Record([&] { DrawGlyph(10, 20, 'a', 6, 6, font); }),
              (std::vector<Write>{{11, 20, 6}, {10, 20, 6}, {11, 21, 6}}));
    // Clipped at the frame's edges like every other pixel.
    EXPECT_EQ(recorder.Record([&] { DrawGlyph(318, 198, 'a', 4, 8, font); }),
              (std::vector<Write>{{319, 198, 4}, {319, 199, 8}, {318, 198, 4}, {319, 199, 4}}));
    // Here the ink falls outside the frame, yet two shadows land inside it: ink and shadow are
    // clipped separately.
    EXPECT_EQ(recorder.Record([&] { DrawGlyph(-2, -1, 'a', 4, 8, font); }),
              (std::vector<Write>{{0, 0, 8}, {0, 1, 8}}));
  });
}

// A glyph counts its width plus 1 for the gap. "AB" is 6 + 7 = 13. The empty space glyph is 1
// wide, so a space takes 1 + 1 + 2 = 4 and "A B" comes to 6 + 4 + 7 = 17.
TEST(TextWidth, EachGlyphAndItsGapWithTwoMoreForASpace) {
  // Glyph 'A' is 5 wide, 'B' 6 wide, the space empty.
  WithFont(FontFile({{'A', {0x10}}, {'B', {0, 0x21}}}), [&](Font& font) {
    struct Case {
      const char* text;
      uint16_t width;
    } const cases[] = {{"", 0}, {"A", 6}, {"AB", 13}, {" ", 4}, {"A B", 17}, {"  ", 8}};
    for (const Case& c : cases) EXPECT_EQ(TextWidth(c.text, font), c.width) << '"' << c.text << '"';
  });
}

// 'A' has its ink in column 4 and 'B' in column 5. In "BBA" the glyphs start at 0, 7 and 14, which
// puts the ink at 5, 12 and 18.
TEST(DrawText, AdvancesByTheWidthOfEachGlyphAndItsGap) {
  // Each glyph is a single column of ink in its rightmost column, so its x shows.
  WithFont(FontFile({{'A', {0x10}}, {'B', {0x20}}, {' ', {}}}), [&](Font& font) {
    struct Case {
      const char* text;
      std::vector<int> inkColumns;  // relative to the text's x
    } const cases[] = {
        {"AB", {4, 11}},       // 'B' starts at x + 6
        {"A B", {4, 15}},      // the space takes 4
        {"BBA", {5, 12, 18}},  // 7, 7, then 'A'
        {"", {}},
    };
    for (const Case& c : cases) {
      ClearBuffer(0);
      DrawText(100, 50, c.text, 3, 3, font);
      const std::vector<uint8_t> frame = TargetCopy();
      std::vector<int> ink;
      for (int x = 0; x < 320; ++x)
        if (At(frame, x, 50) == 3) ink.push_back(x - 100);
      EXPECT_EQ(ink, c.inkColumns) << '"' << c.text << '"';
      // The last ink column is at most x + TextWidth − 2.
      if (!ink.empty()) {
        // The width includes the gap after the last glyph, hence the 2: "AB" is 13 wide and its
        // last ink is in column 11.
        EXPECT_LE(ink.back(), TextWidth(c.text, font) - 2) << '"' << c.text << '"';
      }
      EXPECT_EQ(std::count(frame.begin(), frame.end(), 3),
                static_cast<std::ptrdiff_t>(c.inkColumns.size()));
    }
  });
}

// Two ways to be unloaded are tried: a record that never held a font, and one whose glyphs were
// freed. Glyph 'A' has a full row in the file, so reading stale glyphs would give ink and a width
// of 8.
TEST(Fonts, AnUnloadedFontDrawsNothingAndNeverReadsGlyphs) {
  test::TempDir dir;
  dir.Write("font.fnt", FontFile({{'A', {0xFF}}}));
  test::TestPc pc(In(dir));
  const pc::RunReport report = RunWithScreen(pc, [] {
    Font never{};
    Font released{};
    EXPECT_TRUE(LoadFont("font.fnt", released));
    FreeFont(released);
    EXPECT_EQ(released.loaded, 0);
    for (const Font* font : {&never, &released}) {
      ClearBuffer(0);
      DrawText(10, 10, "AAA A", 5, 6, *font);
      DrawGlyph(10, 10, 'A', 5, 6, *font);
      EXPECT_EQ(std::count(DrawTarget, DrawTarget + kFrameBytes, 0), 64000);
      // Unloaded glyphs read as empty: width 1.
      EXPECT_EQ(GlyphWidth('A', *font), 1);
      // Five characters of width 1 with their gaps make 10, and the space adds 2.
      EXPECT_EQ(TextWidth("AAA A", *font), 12);
    }
  });
  EXPECT_EQ(report.exitStatus, 0);
  EXPECT_EQ(report.heapBlocksLeft, 0u);
}

// A short file ends the program with status 100, while a missing one only makes LoadFont return
// false. Bytes past the 4096th do not matter.
TEST(LoadFont, ReadsExactly4096BytesAndStopsOnAShortFile) {
  struct Case {
    const char* what;
    std::size_t bytes;
    bool present;
    int status;
    bool loaded;
  } const cases[] = {
      {"whole", kFontBytes, true, 0, true},
      {"longer", kFontBytes + 100, true, 0, true},
      {"one byte short", kFontBytes - 1, true, 100, false},
      {"empty", 0, true, 100, false},
      {"missing", 0, false, 0, false},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    if (c.present) dir.Write("font.fnt", FontFile({{'A', {0x80}}}, c.bytes));
    test::TestPc pc(In(dir));
    bool loaded = false;
    uint8_t width = 0;
    std::size_t heapBlocksWithFont = 0;
    const pc::RunReport report = RunWithScreen(
        pc,
        [&] {
          Font font{};
          // Taken as a baseline because the screen's back buffer is on the same heap.
          const std::size_t blocks = pc.machine.HeapBlocksInUse();
          loaded = LoadFont("font.fnt", font);
          heapBlocksWithFont = pc.machine.HeapBlocksInUse() - blocks;
          // The glyph's 0x80 gives width 8 if it was loaded; an unloaded font gives 1.
          width = GlyphWidth('A', font);
          FreeFont(font);
        },
        c.status == 0 ? test::TestPc::BodyEnd() : test::TestPc::ErrorStop(c.status));
    EXPECT_EQ(report.exitStatus, c.status) << c.what;
    // After an error stop the rest of the body has not run, so its results are compared only for
    // status 0.
    if (c.status == 0) {
      EXPECT_EQ(loaded, c.loaded) << c.what;
      EXPECT_EQ(width, c.loaded ? 8 : 1) << c.what;
      EXPECT_EQ(heapBlocksWithFont, c.loaded ? 1u : 0u) << c.what;
      EXPECT_EQ(report.heapBlocksLeft, 0u) << c.what;
    } else {
      EXPECT_NE(pc.host.ConsoleText().find("Runtime error 100"), std::string::npos) << c.what;
    }
  }
}

TEST(LoadFont, FreesTheOldGlyphsFirstAndAFailedOpenLeavesTheFontUnloaded) {
  test::TempDir dir;
  dir.Write("a.fnt", FontFile({{'A', {0x01}}}));
  dir.Write("b.fnt", FontFile({{'A', {0x40}}}));
  test::TestPc pc(In(dir));
  const pc::RunReport report = RunWithScreen(pc, [&] {
    Font font{};
    const std::size_t blocks = pc.machine.HeapBlocksInUse();
    EXPECT_TRUE(LoadFont("a.fnt", font));
    EXPECT_TRUE(LoadFont("b.fnt", font));
    // One block after two loads shows that the first font's glyphs were given back.
    EXPECT_EQ(pc.machine.HeapBlocksInUse() - blocks, 1u);
    EXPECT_EQ(GlyphWidth('A', font), 7);
    // The old glyphs go before the open is tried, so a missing file costs the caller the font it
    // had. The heap is then back at its baseline and no FreeFont is needed.
    EXPECT_FALSE(LoadFont("none.fnt", font));
    EXPECT_EQ(font.loaded, 0);
    EXPECT_EQ(pc.machine.HeapBlocksInUse(), blocks);
  });
  EXPECT_EQ(report.exitStatus, 0);
}

TEST(LoadFont, TooLittleHeapIsTheErrorStop) {
  test::TempDir dir;
  dir.Write("font.fnt", FontFile({}));
  pc::MachineSettings s = In(dir);
  // Only 100 bytes remain for glyphs that need 4096.
  s.heapBytes = kFrameBytes + 100;  // the back buffer fits, the glyphs do not
  test::TestPc pc(s);
  const pc::RunReport report = RunWithScreen(
      pc,
      [] {
        Font font{};
        // The run ends inside this call, so there is no result to look at.
        LoadFont("font.fnt", font);
      },
      test::TestPc::ErrorStop(203));
  EXPECT_EQ(report.exitStatus, 203);
}

}  // namespace
