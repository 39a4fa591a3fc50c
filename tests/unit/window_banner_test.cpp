// The banner the window draws over the bottom of its picture in a duel over the network: its
// lines carried to the box's width, as wide as the box and at its bottom, no taller than a third
// of it, in the largest glyphs that fit, and nothing where there is no room.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hosts/window/banner.h"

namespace {

using pc::window::Banner;
using pc::window::WrapLines;

TEST(WindowBanner, LinesAreCarriedWordByWordToTheWidth) {
  struct Case {
    std::vector<std::string> lines;
    int columns;
    std::vector<std::string> rows;
    std::vector<bool> firsts;
  };
  const std::vector<Case> cases = {
      {{"czekam na drugiego gracza"}, 40, {"czekam na drugiego gracza"}, {true}},
      {{"czekam na drugiego gracza"}, 12, {"czekam na", "drugiego", "gracza"}, {true, true, true}},
      {{"a b", "c d"}, 3, {"a b", "c d"}, {true, false}},
      {{"  spaces   between  "}, 40, {"spaces between"}, {true}},
  };
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const Case& c = cases[n];
    std::vector<bool> firsts;
    EXPECT_EQ(WrapLines(c.lines, c.columns, &firsts), c.rows) << n;
    EXPECT_EQ(firsts, c.firsts) << n;
  }
  // A word longer than a row is cut at the row's end.
  std::vector<bool> firsts;
  const std::vector<std::string> cut = WrapLines({"przekaznik"}, 4, &firsts);
  EXPECT_EQ(cut, (std::vector<std::string>{"prze", "kazn", "ik"}));
  for (const std::string& row : cut) EXPECT_LE(row.size(), 4u);
}

TEST(WindowBanner, TakesTheBoxWidthAtItsBottomInTheLargestGlyphsThatFit) {
  struct Case {
    int width, height;
    int glyphHeight, scale;
  };
  const std::vector<Case> cases = {
      {1920, 1440, 16, 3},  // a large window: glyphs enlarged, at most three times
      {960, 720, 16, 2},   {640, 400, 16, 1},
      {320, 200, 16, 1},  // the PC's own size: the words carried to four rows
      {320, 120, 8, 1},   // too low for four rows of the large glyphs
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Banner banner;
    ASSERT_TRUE(banner.SetLines(
        {"Gra przez siec: grasz LEWYM wojownikiem (Gracz 1).", "Opcje ustawiasz ty."}));
    ASSERT_TRUE(banner.Prepare(c.width, c.height));
    EXPECT_FALSE(banner.Prepare(c.width, c.height)) << "laid out again for the same box";
    const auto& at = banner.Place();
    EXPECT_EQ(at.x, 0);
    EXPECT_EQ(at.width, c.width);
    EXPECT_EQ(at.y + at.height, c.height);
    EXPECT_LE(at.height * 3, c.height);
    EXPECT_EQ(banner.GlyphHeight(), c.glyphHeight);
    EXPECT_EQ(banner.Scale(), c.scale);
    for (const std::string& row : banner.Rows())
      EXPECT_LE(static_cast<int>(row.size()) * 8 * banner.Scale(), c.width) << row;
    // Its pixels: opaque, the first line's ink among them.
    const uint32_t* pixels = banner.Pixels();
    const std::size_t count = static_cast<std::size_t>(at.width) * at.height;
    EXPECT_TRUE(std::all_of(pixels, pixels + count, [](uint32_t p) { return p >> 24 == 0xFF; }));
    EXPECT_TRUE(std::any_of(pixels, pixels + count, [](uint32_t p) { return p == 0xFFF0D060u; }));
  }
}

TEST(WindowBanner, NoLinesOrNoRoomShowNothing) {
  Banner banner;
  EXPECT_FALSE(banner.SetLines({}));
  EXPECT_FALSE(banner.Shown());
  banner.Prepare(640, 400);
  EXPECT_EQ(banner.Place().width, 0);
  ASSERT_TRUE(banner.SetLines({"Drugi gracz zamknal gre."}));
  EXPECT_TRUE(banner.Shown());
  banner.Prepare(16, 8);  // not even one cell besides the margins
  EXPECT_EQ(banner.Place().width, 0);
  EXPECT_EQ(banner.Place().height, 0);
  // The lines changed: laid out anew for the same box.
  banner.Prepare(640, 400);
  ASSERT_GT(banner.Place().height, 0);
  ASSERT_TRUE(banner.SetLines({"Gra sie skonczyla."}));
  EXPECT_TRUE(banner.Prepare(640, 400));
  EXPECT_EQ(banner.Rows(), std::vector<std::string>{"Gra sie skonczyla."});
}

}  // namespace
