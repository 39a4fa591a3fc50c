// The released data files in data/: every picture through the game's own loader, the colour
// rules that the duel and the option screen rely on, the layout of the sprite sheets, the sky's
// seamless repeat, and every text the game draws held against the room it has on screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "duel/fight_screen.h"
#include "duel/records.h"
#include "graphics/font.h"
#include "graphics/image.h"
#include "graphics/palette.h"
#include "graphics_test_support.h"
#include "options/rating.h"
#include "options/widgets.h"

namespace {

std::vector<uint8_t> ReadData(const std::string& name) {
  std::ifstream in(test::DataDir() / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t Le32(const std::vector<uint8_t>& b, std::size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

// A picture file read straight from its bytes: pixels top row first, colours on the 6-bit scale.
struct Bitmap {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  std::vector<Rgb> colours;
  uint8_t At(int x, int y) const {
    return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
  }
};

Bitmap ReadBitmap(const std::string& name) {
  const std::vector<uint8_t> b = ReadData(name);
  Bitmap bmp;
  if (b.size() < 1078) return bmp;
  bmp.width = int(Le32(b, 18));
  bmp.height = int(Le32(b, 22));
  for (int i = 0; i < 256; ++i)
    bmp.colours.push_back({uint8_t(b[54 + 4 * i + 2] >> 2), uint8_t(b[54 + 4 * i + 1] >> 2),
                           uint8_t(b[54 + 4 * i] >> 2)});
  const std::size_t row = (std::size_t(bmp.width) + 3) / 4 * 4;
  bmp.pixels.resize(std::size_t(bmp.width) * std::size_t(bmp.height));
  for (int y = 0; y < bmp.height; ++y)
    for (int x = 0; x < bmp.width; ++x)
      bmp.pixels[std::size_t(y) * std::size_t(bmp.width) + std::size_t(x)] =
          b.at(1078 + std::size_t(bmp.height - 1 - y) * row + std::size_t(x));
  return bmp;
}

// The lookup the game makes, on a colour table read from the file.
uint8_t Nearest(const std::vector<Rgb>& table, int r, int g, int b) {
  int best = 1000;
  uint8_t result = 0;
  for (int i = 0; i < 256; ++i) {
    const int d = std::abs(r - table[std::size_t(i)].red) +
                  std::abs(g - table[std::size_t(i)].green) +
                  std::abs(b - table[std::size_t(i)].blue);
    if (d < best) best = d, result = uint8_t(i);
  }
  return result;
}

pc::MachineSettings InData() {
  pc::MachineSettings s;
  s.workingDirectory = test::DataDir();
  return s;
}

const char* const kSheets[] = {"kelmor.dat", "bluekelm.dat", "sword.dat", "beast.dat",
                               "badboy.dat"};

// ---- Pictures through the game's loader ----------------------------------------------------

TEST(ReleasedPictures, LoadWithTheGamesLoaderAtTheirSizes) {
  struct Size {
    const char* file;
    int32_t minWidth, maxWidth, minHeight, maxHeight;
  };
  const Size sizes[] = {
      {"back.dat", 320, 320, 200, 200},
      {"intro.dat", 320, 320, 1000, 1000},
      {"life.dat", 1, 8, 1, 7},
      {"kelmor.dat", 80, 80, 2170, 2170},
      {"bluekelm.dat", 80, 80, 2170, 2170},
      {"sword.dat", 80, 80, 2170, 2170},
      {"beast.dat", 80, 80, 2170, 2170},
      {"badboy.dat", 80, 80, 2170, 2170},
      {"sky.dat", 500, 960, 1, 200},
      {"window.dat", 320, 320, 200, 200},
  };
  test::TestPc pc(InData());
  gfx_test::RunWithScreen(pc, [&] {
    for (const Size& s : sizes) {
      Image image{};
      ASSERT_TRUE(LoadImage(s.file, image)) << s.file;
      EXPECT_GE(image.width, s.minWidth) << s.file;
      EXPECT_LE(image.width, s.maxWidth) << s.file;
      EXPECT_GE(image.height, s.minHeight) << s.file;
      EXPECT_LE(image.height, s.maxHeight) << s.file;
      FreeImage(image);
    }
  });
}

// The duel loads only the colour table of "kelmor.dat"; every duel picture is drawn in it.
TEST(DuelPalette, EveryDuelPictureCarriesTheSameColourTable) {
  const std::vector<uint8_t> kelmor = ReadData("kelmor.dat");
  ASSERT_GE(kelmor.size(), 1078u);
  for (const char* name : {"back.dat", "sky.dat", "life.dat", "bluekelm.dat", "sword.dat",
                           "beast.dat", "badboy.dat"}) {
    const std::vector<uint8_t> other = ReadData(name);
    ASSERT_GE(other.size(), 1078u) << name;
    EXPECT_TRUE(std::equal(kelmor.begin() + 54, kelmor.begin() + 1078, other.begin() + 54)) << name;
  }
}

TEST(DuelPalette, LookupsOfTheDuelLandOnTheirColours) {
  test::TestPc pc(InData());
  gfx_test::RunWithScreen(pc, [] {
    LoadPalette("kelmor.dat");
    const Rgb black = GetColour(NearestColour(0, 0, 0));
    EXPECT_EQ(black.red + black.green + black.blue, 0);
    // The message (44 on 22) and the pause shadow (24) find their exact greys.
    for (uint8_t v : {uint8_t{44}, uint8_t{22}, uint8_t{24}}) {
      const Rgb c = GetColour(NearestColour(v, v, v));
      EXPECT_EQ(c.red, v);
      EXPECT_EQ(c.green, v);
      EXPECT_EQ(c.blue, v);
    }
    // Every colour a lightning flash can ask for finds a light grey, never a tinted colour.
    for (int r = 30; r <= 34; ++r)
      for (int g = 30; g <= 34; ++g)
        for (int b = 30; b <= 34; ++b) {
          const Rgb c = GetColour(NearestColour(uint8_t(r), uint8_t(g), uint8_t(b)));
          EXPECT_TRUE(c.red == c.green && c.green == c.blue && c.red >= 30 && c.red <= 34)
              << r << "," << g << "," << b << " -> " << int(c.red) << "," << int(c.green) << ","
              << int(c.blue);
        }
  });
}

// The key is nearer to (64, 20, 20) than any other entry: no tie can move it elsewhere.
TEST(DuelPalette, KeyIsTheStrictNearestAndNoOtherEntryLooksLikeIt) {
  const Bitmap kelmor = ReadBitmap("kelmor.dat");
  ASSERT_EQ(kelmor.colours.size(), 256u);
  const uint8_t key = Nearest(kelmor.colours, 64, 20, 20);
  const Rgb k = kelmor.colours[key];
  const int keyDistance = std::abs(64 - k.red) + std::abs(20 - k.green) + std::abs(20 - k.blue);
  for (int i = 0; i < 256; ++i) {
    if (i == key) continue;
    const Rgb c = kelmor.colours[std::size_t(i)];
    EXPECT_GT(std::abs(64 - c.red) + std::abs(20 - c.green) + std::abs(20 - c.blue), keyDistance)
        << "entry " << i;
  }
}

// Pictures drawn whole (the sky, the life marker) must not hold the key, and the scenery keeps
// it only where the sky shows through, above the sky's last row.
TEST(DuelPalette, KeyColourOnlyWhereSomethingShowsThrough) {
  const Bitmap back = ReadBitmap("back.dat"), sky = ReadBitmap("sky.dat"),
               life = ReadBitmap("life.dat");
  ASSERT_GT(sky.height, 0);
  const uint8_t key = Nearest(back.colours, 64, 20, 20);
  EXPECT_EQ(std::count(sky.pixels.begin(), sky.pixels.end(), key), 0);
  EXPECT_EQ(std::count(life.pixels.begin(), life.pixels.end(), key), 0);
  int lowestKeyRow = -1;
  for (int y = 0; y < back.height; ++y)
    for (int x = 0; x < back.width; ++x)
      if (back.At(x, y) == key) lowestKeyRow = std::max(lowestKeyRow, y);
  EXPECT_GT(lowestKeyRow, 50) << "the scenery should leave the sky open above the message";
  EXPECT_LT(lowestKeyRow, sky.height) << "the sky must reach every key pixel of the scenery";
}

// Under the fighters: a ground line at row 185 and a calm strip for the life markers.
TEST(Scenery, GroundLineAndCalmStripUnderTheFighters) {
  const Bitmap back = ReadBitmap("back.dat");
  ASSERT_EQ(back.width, 320);
  const uint8_t key = Nearest(back.colours, 64, 20, 20);
  for (int y = 184; y < 200; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_NE(back.At(x, y), key) << x << "," << y;
  // The ground line: one colour across the whole width of the arena floor.
  const uint8_t ground = back.At(160, 185);
  for (int x = 30; x < 290; ++x) EXPECT_EQ(back.At(x, 185), ground) << x;
  // Rows 193 to 199 use at most two colours.
  std::vector<uint8_t> strip;
  for (int y = 193; y < 200; ++y)
    for (int x = 0; x < 320; ++x) strip.push_back(back.At(x, y));
  std::sort(strip.begin(), strip.end());
  EXPECT_LE(std::unique(strip.begin(), strip.end()) - strip.begin(), 2);
}

TEST(Scenery, SkyRepeatsEvery180Columns) {
  const Bitmap sky = ReadBitmap("sky.dat");
  ASSERT_GE(sky.width, 500);
  for (int y = 0; y < sky.height; ++y)
    for (int x = 0; x + 180 < sky.width; ++x)
      ASSERT_EQ(sky.At(x, y), sky.At(x + 180, y)) << "column " << x << ", row " << y;
  // And it is a picture, not one flat colour.
  std::vector<uint8_t> colours(sky.pixels);
  std::sort(colours.begin(), colours.end());
  EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 8);
}

// ---- Sprite sheets --------------------------------------------------------------------------

struct Extent {
  int left = 80, right = -1, top = 70, bottom = -1;
};

Extent FigureOf(const Bitmap& sheet, int cell, uint8_t key) {
  Extent e;
  for (int y = 0; y < 70; ++y)
    for (int x = 0; x < 80; ++x)
      if (sheet.At(x, cell * 70 + y) != key) {
        e.left = std::min(e.left, x), e.right = std::max(e.right, x);
        e.top = std::min(e.top, y), e.bottom = std::max(e.bottom, y);
      }
  return e;
}

TEST(SpriteSheets, EveryCellHoldsAFigureThatStandsOnRow68) {
  for (const char* name : kSheets) {
    const Bitmap sheet = ReadBitmap(name);
    ASSERT_EQ(sheet.height, 2170) << name;
    const uint8_t key = Nearest(sheet.colours, 64, 20, 20);
    for (int cell = 0; cell < 31; ++cell) {
      const Extent e = FigureOf(sheet, cell, key);
      EXPECT_GE(e.right - e.left, 10) << name << " cell " << cell;
      EXPECT_LE(e.bottom, 68) << name << " cell " << cell << ": row 69 is never drawn";
      EXPECT_EQ(e.bottom, 68) << name << " cell " << cell << ": the figure must reach the ground";
      EXPECT_GE(e.bottom - e.top, 15) << name << " cell " << cell << ": a figure, not a stroke";
    }
  }
}

// The strike's hitting frame (cell 9) reaches furthest of the whole strike, far into the right
// part of the cell, while the body of the idle stance stays in the left part.
TEST(SpriteSheets, HittingFrameReachesFurthestAndTheBodyStandsLeft) {
  for (const char* name : kSheets) {
    const Bitmap sheet = ReadBitmap(name);
    const uint8_t key = Nearest(sheet.colours, 64, 20, 20);
    const int hit = FigureOf(sheet, 9, key).right;
    for (int cell = 6; cell <= 12; ++cell) {
      if (cell == 9) continue;
      EXPECT_GT(hit, FigureOf(sheet, cell, key).right) << name << " cell " << cell;
    }
    EXPECT_GE(hit, 66) << name;
    EXPECT_LE(FigureOf(sheet, 0, key).left, 12) << name;
    // The feet of the idle stance: ink on row 68 only in the left half.
    for (int x = 40; x < 80; ++x) EXPECT_EQ(sheet.At(x, 68), key) << name << " column " << x;
  }
}

// Two idle fighters in reach (gap 30: fighter 2's cell 10 columns left of fighter 1's) cross
// their blades, and every cell of the dying fighter ends on the ground.
TEST(SpriteSheets, IdleFightersInReachCrossBladesAndTheDeadLieLow) {
  for (const char* name : kSheets) {
    const Bitmap sheet = ReadBitmap(name);
    const uint8_t key = Nearest(sheet.colours, 64, 20, 20);
    const Extent idle = FigureOf(sheet, 0, key);
    const int x1 = 60, x2 = 50;
    const int reach1 = x1 + idle.right;       // fighter 1's furthest pixel
    const int reach2 = x2 + 79 - idle.right;  // fighter 2's, mirrored
    EXPECT_GT(reach1, reach2) << name;
    EXPECT_GE(FigureOf(sheet, 26, key).top, 50)
        << name << ": the last dying cell lies on the ground";
  }
}

TEST(SpriteSheets, KeyAppearsInNoFigurePixelAndNothingElseLooksLikeIt) {
  for (const char* name : kSheets) {
    const Bitmap sheet = ReadBitmap(name);
    const uint8_t key = Nearest(sheet.colours, 64, 20, 20);
    std::vector<bool> used(256, false);
    for (uint8_t p : sheet.pixels) used[p] = true;
    for (int i = 0; i < 256; ++i) {
      if (!used[std::size_t(i)] || i == key) continue;
      const Rgb c = sheet.colours[std::size_t(i)], k = sheet.colours[key];
      EXPECT_FALSE(c.red == k.red && c.green == k.green && c.blue == k.blue)
          << name << " entry " << i;
    }
    // Row 69 of every cell is left to the key.
    for (int cell = 0; cell < 31; ++cell)
      for (int x = 0; x < 80; ++x)
        ASSERT_EQ(sheet.At(x, cell * 70 + 69), key) << name << " " << cell;
  }
}

// ---- Intro and option screen ----------------------------------------------------------------

// Pictures 2 to 4 are drawn over picture 1 with colour 0 as the see-through colour: each must
// leave part of the base visible and draw something of its own. Picture 5 is a whole screen.
TEST(IntroPicture, OverlaysLeaveTheBaseShowingThrough) {
  const Bitmap intro = ReadBitmap("intro.dat");
  ASSERT_EQ(intro.height, 1000);
  auto clearShare = [&](int picture) {
    long clear = 0;
    for (int y = 200 * picture; y < 200 * picture + 200; ++y)
      for (int x = 0; x < 320; ++x) clear += intro.At(x, y) == 0;
    return double(clear) / 64000;
  };
  EXPECT_LT(clearShare(0), 0.01);
  for (int picture = 1; picture <= 3; ++picture) {
    EXPECT_GT(clearShare(picture), 0.5) << "picture " << picture + 1;
    EXPECT_LT(clearShare(picture), 0.99) << "picture " << picture + 1;
  }
  EXPECT_EQ(clearShare(4), 0.0);
}

TEST(WindowPalette, MenuColoursFindExactlyTheirDesignedColours) {
  test::TestPc pc(InData());
  gfx_test::RunWithScreen(pc, [] {
    LoadPalette("window.dat");
    BuildMenuColours();
    struct Slot {
      uint8_t index;
      int r, g, b;
    };
    const Slot slots[] = {
        {MenuColours.colDim, 44, 16, 8},           {MenuColours.colText, 64, 60, 40},
        {MenuColours.colShadow, 52, 16, 8},        {MenuColours.colButtonFrame, 52, 38, 16},
        {MenuColours.colButtonFill, 64, 60, 40},   {MenuColours.colButtonText, 28, 2, 8},
        {MenuColours.colButtonShadow, 48, 30, 8},  {MenuColours.colRating, 40, 40, 40},
        {MenuColours.colRatingShadow, 20, 20, 20},
    };
    for (const Slot& s : slots) {
      const Rgb c = GetColour(s.index);
      EXPECT_EQ(c.red, std::min(s.r, 63));
      EXPECT_EQ(c.green, std::min(s.g, 63));
      EXPECT_EQ(c.blue, std::min(s.b, 63));
    }
  });
}

// Behind the texts and widgets the background is one flat colour, so that nothing competes.
TEST(WindowPicture, CalmBehindTheTextsAndWidgets) {
  const Bitmap window = ReadBitmap("window.dat");
  ASSERT_EQ(window.width, 320);
  struct Area {
    int x0, y0, x1, y1;
  };
  const Area areas[] = {
      {20, 35, 158, 137},                        // player 1: heading, labels, widgets, rating
      {180, 35, 318, 137},                       // player 2
      {40, 140, 141, 153},                       // the two buttons
      {180, 140, 281, 153}, {120, 15, 200, 29},  // "Opcje"
  };
  for (const Area& a : areas) {
    std::vector<uint8_t> colours;
    for (int y = a.y0; y <= a.y1; ++y)
      for (int x = a.x0; x <= std::min(a.x1, 311 - 7); ++x) colours.push_back(window.At(x, y));
    std::sort(colours.begin(), colours.end());
    const auto distinct = std::unique(colours.begin(), colours.end()) - colours.begin();
    EXPECT_LE(distinct, 3) << a.x0 << "," << a.y0;
  }
}

// ---- Fonts ----------------------------------------------------------------------------------

struct Limit {
  std::string text;
  int maxWidth;
};

std::vector<Limit> NormalFontTexts() {
  std::vector<Limit> texts;
  for (const char* label :
       {"Kontrola", "Wyglad", "Zycia", "Atak", "Obrona", "Podchodzenie", "Ocena"})
    texts.push_back({label, 58});  // the widgets start 60 columns after the label
  for (const char* choice : {"Komputer", "Czlowiek", "losowo"}) texts.push_back({choice, 50});
  for (int c = 1; c <= kCharacterCount; ++c)
    texts.push_back({std::string(CharacterTable[c].name), 50});
  for (int n = 1; n <= 19; ++n) texts.push_back({IntToText(int16_t(n)), 50});
  for (std::string_view word : RatingWords) texts.push_back({std::string(word), 78});
  return texts;
}

struct InkRows {
  int top = 16, bottom = -1;
};

InkRows RowsOf(const Font& font, std::string_view text) {
  InkRows rows;
  for (char ch : text)
    for (int r = 0; r < 16; ++r)
      if (font.glyphs[uint8_t(ch) * 16 + r])
        rows.top = std::min(rows.top, r), rows.bottom = std::max(rows.bottom, r);
  return rows;
}

TEST(ReleasedFonts, EveryTextFitsItsPlaceOnScreen) {
  test::TestPc pc(InData());
  gfx_test::RunWithScreen(pc, [] {
    Font normal{}, big{};
    ASSERT_TRUE(LoadFont("fontn.fnt", normal));
    ASSERT_TRUE(LoadFont("fontb.fnt", big));
    for (const Limit& t : NormalFontTexts()) {
      EXPECT_LE(TextWidth(t.text, normal), t.maxWidth) << t.text;
      const InkRows rows = RowsOf(normal, t.text);
      for (char ch : t.text)
        if (ch != ' ') {
          EXPECT_LE(RowsOf(normal, std::string_view(&ch, 1)).top, 9)
              << t.text << ": '" << ch << "' has no ink";
        }
      EXPECT_LE(rows.bottom, 9) << t.text << ": rows of text are 10 pixels apart";
    }
    for (const char* button : {"Rozpocznij", "Wyjscie"}) {
      EXPECT_LE(TextWidth(button, big), 96) << button;
      const InkRows rows = RowsOf(big, button);
      EXPECT_GE(rows.top, 1) << button << ": the button's outline is row 0";
      EXPECT_LE(rows.bottom, 10) << button << ": the shadow must stay inside the button";
    }
    EXPECT_LE(TextWidth(kQuitHint, big), 318);
    FreeFont(normal);
    FreeFont(big);
  });
}

TEST(ReleasedFonts, EveryPrintableCharacterHasAGlyphAndTheBigFontIsBigger) {
  test::TestPc pc(InData());
  gfx_test::RunWithScreen(pc, [] {
    Font normal{}, big{};
    ASSERT_TRUE(LoadFont("fontn.fnt", normal));
    ASSERT_TRUE(LoadFont("fontb.fnt", big));
    long normalInk = 0, bigInk = 0;
    for (int code = 33; code <= 126; ++code)
      for (const Font* font : {&normal, &big}) {
        int ink = 0;
        for (int r = 0; r < 16; ++r) ink += __builtin_popcount(font->glyphs[code * 16 + r]);
        EXPECT_GT(ink, 0) << "code " << code;
        (font == &normal ? normalInk : bigInk) += ink;
      }
    EXPECT_GT(bigInk, normalInk * 3 / 2);
    const InkRows n = RowsOf(normal, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
                  b = RowsOf(big, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_GT(b.bottom - b.top, n.bottom - n.top);
    // The space has no ink, so it advances by 4: width 1, the gap and two more.
    EXPECT_EQ(TextWidth(" ", normal), 4);
    FreeFont(normal);
    FreeFont(big);
  });
}

// "Wyglad" and "Wyjscie" must not read as "Hyglad" and "Hyjscie": a W (and a w) is two outer
// strokes down to the last row but one, a middle stroke of its own (paper on both sides) rising
// from the bottom and stopping short of the top, and a last row that leaves the outer columns
// empty where the strokes meet. An H or an M has ink in both outer columns of its last row, an
// M has its middle at the top, and a solid block has no middle stroke to see.
TEST(ReleasedFonts, DoubleYouHasAMiddleStrokeAndMeetsAtTheBottom) {
  test::TestPc pc(InData());
  gfx_test::RunWithScreen(pc, [] {
    Font normal{}, big{};
    ASSERT_TRUE(LoadFont("fontn.fnt", normal));
    ASSERT_TRUE(LoadFont("fontb.fnt", big));
    for (const Font* font : {&normal, &big})
      for (char letter : {'W', 'w'}) {
        const std::string name = std::string(font == &normal ? "normal " : "big ") + letter;
        const InkRows rows = RowsOf(*font, std::string_view(&letter, 1));
        ASSERT_LT(rows.top, rows.bottom) << name;
        const int right = GlyphWidth(uint8_t(letter), *font) - 1, middle = right / 2;
        ASSERT_GE(right, 4) << name << ": too narrow for three strokes";
        auto ink = [&](int row, int column) {
          return (font->glyphs[uint8_t(letter) * 16 + row] >> column & 1) != 0;
        };
        for (int r = rows.top; r < rows.bottom; ++r)
          EXPECT_TRUE(ink(r, 0) && ink(r, right)) << name << ": outer strokes, row " << r;
        EXPECT_FALSE(ink(rows.bottom, 0)) << name << ": the left stroke meets the middle";
        EXPECT_FALSE(ink(rows.bottom, right)) << name << ": the right stroke meets the middle";
        EXPECT_TRUE(ink(rows.bottom - 1, middle) || ink(rows.bottom, middle))
            << name << ": the middle stroke rises from the bottom";
        EXPECT_FALSE(ink(rows.top, middle)) << name << ": the middle stroke stops below the top";
        // Rows where the middle stroke stands apart, paper on both sides of it.
        int middleRows = 0;
        for (int r = rows.top; r <= rows.bottom; ++r) {
          bool leftGap = false, rightGap = false;
          for (int c = 1; c < middle; ++c) leftGap = leftGap || !ink(r, c);
          for (int c = middle + 1; c < right; ++c) rightGap = rightGap || !ink(r, c);
          middleRows += ink(r, middle) && leftGap && rightGap ? 1 : 0;
        }
        EXPECT_GE(middleRows, 2) << name << ": a middle stroke of its own, not a dot or a blot";
      }
    FreeFont(normal);
    FreeFont(big);
  });
}

}  // namespace
