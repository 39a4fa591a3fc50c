// The window's key legend (F1): its words are those of the page's legend, and at every size the
// window is drawn at, the card lies inside the picture's place and every piece of its text inside
// the card, drawn glyph for glyph from the PC's character set.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/window/legend.h"
#include "hosts/window/scaling.h"
#include "pc/character_rom.h"
#include "test_machine.h"

namespace {

using pc::window::Legend;
using pc::window::LegendInk;
using pc::window::LegendPiece;

// The page's arrows as the PC's character set has them.
const std::map<std::string, char> kArrows = {
    {"2191", '\x18'}, {"2193", '\x19'}, {"2192", '\x1A'}, {"2190", '\x1B'}};

// The Polish words of the page's legend (web/keys.js), in order: each row's place (when it has
// one), its keys and what they do, with the escaped arrows in code page 437.
std::vector<std::string> PagesLegendWords() {
  std::ifstream file(test::SourceDir() / "web" / "keys.js");
  std::stringstream all;
  all << file.rdbuf();
  const std::string text = all.str();
  const std::size_t begin = text.find("legend: [");
  const std::size_t end = text.find("\n  ],", begin);
  if (begin == std::string::npos || end == std::string::npos) {
    ADD_FAILURE() << "no legend in web/keys.js";
    return {};
  }
  const std::string legend = text.substr(begin, end - begin);
  std::vector<std::string> words;
  const std::regex pl(R"(pl: '((?:[^'\\]|\\.)*)')");
  for (std::sregex_iterator it(legend.begin(), legend.end(), pl), none; it != none; ++it) {
    const std::string quoted = (*it)[1];
    std::string word;
    for (std::size_t i = 0; i < quoted.size(); ++i) {
      if (quoted.compare(i, 2, "\\u") == 0 && i + 6 <= quoted.size()) {
        const auto arrow = kArrows.find(quoted.substr(i + 2, 4));
        if (arrow == kArrows.end()) {
          ADD_FAILURE() << "a character the PC's set does not have: " << quoted;
          return {};
        }
        word += arrow->second;
        i += 5;
      } else {
        word += quoted[i];
      }
    }
    words.push_back(word);
  }
  return words;
}

TEST(WindowLegend, RowsAreThoseOfThePage) {
  std::vector<std::string> ours;
  for (const pc::window::LegendRow& row : pc::window::LegendRows()) {
    if (!row.where.empty()) ours.emplace_back(row.where);
    ours.emplace_back(row.keys);
    ours.emplace_back(row.what);
    // Polish without diacritics: printable ASCII and the arrows alone.
    for (const std::string_view part : {row.where, row.keys, row.what})
      for (const char c : part)
        EXPECT_TRUE((c >= 0x20 && c < 0x7F) || (c >= 0x18 && c <= 0x1B))
            << "byte " << static_cast<int>(static_cast<uint8_t>(c)) << " in '" << part << "'";
  }
  const std::vector<std::string> page = PagesLegendWords();
  EXPECT_GT(page.size(), 30u);
  EXPECT_EQ(ours, page);
}

TEST(WindowLegend, EveryRowHasItsLineAndTheKeysLineUp) {
  for (const auto kind : {pc::window::LegendKind::kAlone, pc::window::LegendKind::kNetwork}) {
    SCOPED_TRACE(kind == pc::window::LegendKind::kAlone ? "alone" : "over the network");
    const pc::window::LegendText& text = pc::window::TheLegendText(kind);
    int keysColumn = -1, whatColumn = -1;
    std::map<int, std::vector<const LegendPiece*>> lines;
    for (const LegendPiece& piece : text.pieces) {
      lines[piece.line].push_back(&piece);
      EXPECT_LE(piece.column + static_cast<int>(piece.text.size()), text.columns);
      EXPECT_LT(piece.line, text.lines);
      if (piece.ink == LegendInk::kKeys) {
        if (keysColumn < 0) keysColumn = piece.column;
        EXPECT_EQ(piece.column, keysColumn) << piece.text;
      }
      if (piece.ink == LegendInk::kWhat) {
        if (whatColumn < 0) whatColumn = piece.column;
        EXPECT_EQ(piece.column, whatColumn) << piece.text;
      }
    }
    // Each row on a line of its own, its keys clear of what they do.
    std::size_t rows = 0;
    for (const auto& [line, pieces] : lines) {
      if (pieces.size() == 1) continue;  // the title, a heading, the footer
      ASSERT_EQ(pieces.size(), 2u) << "line " << line;
      EXPECT_EQ(pieces[0]->ink, LegendInk::kKeys);
      EXPECT_EQ(pieces[1]->ink, LegendInk::kWhat);
      EXPECT_LT(pieces[0]->column + static_cast<int>(pieces[0]->text.size()), pieces[1]->column);
      ++rows;
    }
    EXPECT_EQ(rows, pc::window::LegendRows(kind).size());
  }
}

// Over the network both key sets play this player's fighter, and the card fits wherever the
// game's own legend does.
TEST(WindowLegend, TheNetworkLegendGivesThePlayersOwnKeysAndFitsAsTheOtherDoes) {
  using pc::window::Legend;
  using pc::window::LegendKind;
  std::string all;
  for (const pc::window::LegendRow& row : pc::window::LegendRows(LegendKind::kNetwork)) {
    all +=
        std::string(row.where) + "|" + std::string(row.keys) + "|" + std::string(row.what) + "\n";
    for (const std::string_view part : {row.where, row.keys, row.what})
      for (const char c : part) EXPECT_TRUE((c >= 0x20 && c < 0x7F) || (c >= 0x18 && c <= 0x1B));
  }
  for (const char* has :
       {"A / D lub", "Caps Lock lub Ctrl", "W lub", "twoj wojownik", "ustawia lewy gracz"})
    EXPECT_NE(all.find(has), std::string::npos) << has;
  EXPECT_EQ(all.find("lewego gracza"), std::string::npos) << all;
  for (const int scale : {1, 2, 3}) {
    const Legend::Rect alone = Legend::CardSize(16, scale, LegendKind::kAlone);
    const Legend::Rect network = Legend::CardSize(16, scale, LegendKind::kNetwork);
    EXPECT_LE(network.width, alone.width);
    EXPECT_LE(network.height, alone.height);
  }
}

// The sizes the window is drawn at: the default window sizes (whole multiples of 320x240), the
// window tests' sizes, full screen on common screens, the smallest window, and odd shapes
// whose picture's place leaves room for the 8x8 glyphs alone.
struct SizeCase {
  int width, height;
  bool squarePixels;
  int glyphHeight, scale;  // 0: shrunk
};
const SizeCase kSizes[] = {
    {160, 100, false, 8, 0},    {320, 240, false, 8, 0},    {480, 300, false, 8, 0},
    {500, 375, false, 8, 0},    {600, 375, true, 8, 1},     {640, 480, false, 16, 1},
    {960, 720, false, 16, 1},   {1067, 800, false, 16, 1},  {1280, 960, false, 16, 2},
    {1280, 1024, false, 16, 2}, {1920, 1080, false, 16, 2}, {2560, 1440, false, 16, 3},
    {3840, 2160, false, 16, 5}, {1280, 800, true, 16, 2},
};

TEST(WindowLegend, FitsThePictureAtEverySizeUsed) {
  for (const SizeCase& c : kSizes) {
    SCOPED_TRACE(testing::Message()
                 << c.width << "x" << c.height << (c.squarePixels ? " square" : ""));
    // The graphics picture and the text screen take the same place in the window.
    for (const auto& [sourceWidth, sourceHeight] : {std::pair{320, 200}, std::pair{720, 400}}) {
      const pc::window::PictureLayout box =
          pc::window::LayOutPicture(c.width, c.height, c.squarePixels, sourceWidth, sourceHeight);
      Legend legend;
      EXPECT_TRUE(legend.Prepare(box.width, box.height));
      const Legend::Rect& card = legend.Place();
      EXPECT_GE(card.x, 0);
      EXPECT_GE(card.y, 0);
      EXPECT_LE(card.x + card.width, box.width);
      EXPECT_LE(card.y + card.height, box.height);
      EXPECT_LE(std::abs(2 * card.x + card.width - box.width), 1) << "not centred";
      EXPECT_LE(std::abs(2 * card.y + card.height - box.height), 1) << "not centred";
      // The largest form that fits: the text screen's place differs in square pixels alone.
      if (sourceWidth == 320 || !c.squarePixels) {
        EXPECT_EQ(legend.GlyphHeight(), c.glyphHeight);
        EXPECT_EQ(legend.Shrunk(), c.scale == 0);
        if (c.scale != 0) {
          EXPECT_EQ(legend.Scale(), c.scale);
        }
      }
      if (legend.Shrunk()) continue;
      const int scale = legend.Scale(), glyphHeight = legend.GlyphHeight();
      EXPECT_EQ(card.width, Legend::CardSize(glyphHeight, scale).width);
      EXPECT_EQ(card.height, Legend::CardSize(glyphHeight, scale).height);
      // The next multiple would not fit.
      const Legend::Rect larger = Legend::CardSize(16, glyphHeight == 16 ? scale + 1 : 1);
      EXPECT_TRUE(larger.width > box.width || larger.height > box.height);
      const int frame = legend.FrameWidth();
      for (const LegendPiece& piece : pc::window::TheLegendText().pieces) {
        const Legend::Rect at = legend.PieceRect(piece);
        EXPECT_GT(at.x, frame) << piece.text;
        EXPECT_GT(at.y, frame) << piece.text;
        EXPECT_LT(at.x + at.width, card.width - frame) << piece.text;
        EXPECT_LT(at.y + at.height, card.height - frame) << piece.text;
      }
    }
  }
}

// Every pixel of the card is the frame on its edge, a piece's ink where the glyph has a dot, and
// the background elsewhere.
void ExpectCardDrawn(const Legend& legend) {
  const Legend::Rect& card = legend.Place();
  const int scale = legend.Scale(), glyphHeight = legend.GlyphHeight();
  const uint8_t* glyphs =
      glyphHeight == 16 ? pc::kCharacterRom.data() : pc::kCharacterRom8x8.data();
  std::vector<uint32_t> want(static_cast<std::size_t>(card.width) * card.height,
                             pc::window::kLegendBackground);
  const int frame = legend.FrameWidth();
  for (int y = 0; y < card.height; ++y)
    for (int x = 0; x < card.width; ++x)
      if (x < frame || y < frame || x >= card.width - frame || y >= card.height - frame)
        want[static_cast<std::size_t>(y) * card.width + x] = pc::window::kLegendFrame;
  for (const LegendPiece& piece : pc::window::TheLegendText().pieces) {
    const Legend::Rect at = legend.PieceRect(piece);
    for (std::size_t i = 0; i < piece.text.size(); ++i) {
      const uint8_t* glyph = glyphs + static_cast<uint8_t>(piece.text[i]) * glyphHeight;
      for (int y = 0; y < glyphHeight * scale; ++y)
        for (int x = 0; x < 8 * scale; ++x)
          if ((glyph[y / scale] & (0x80 >> (x / scale))) != 0)
            want[static_cast<std::size_t>(at.y + y) * card.width + at.x +
                 static_cast<int>(i) * 8 * scale + x] = pc::window::LegendInkColour(piece.ink);
    }
  }
  int wrong = 0;
  for (std::size_t i = 0; i < want.size(); ++i)
    if (legend.Pixels()[i] != want[i] && ++wrong <= 5)
      ADD_FAILURE() << "pixel (" << i % card.width << ", " << i / card.width << ") is " << std::hex
                    << legend.Pixels()[i] << ", expected " << want[i];
  EXPECT_EQ(wrong, 0);
}

TEST(WindowLegend, CardIsDrawnGlyphForGlyph) {
  for (const auto& [width, height] :
       {std::pair{600, 375}, std::pair{640, 480}, std::pair{1280, 960}, std::pair{1440, 1080}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    Legend legend;
    legend.Prepare(width, height);
    ASSERT_FALSE(legend.Shrunk());
    ExpectCardDrawn(legend);
  }
}

TEST(WindowLegend, ShrunkCardKeepsItsShapeAndText) {
  for (const auto& [width, height] :
       {std::pair{133, 100}, std::pair{320, 240}, std::pair{400, 300}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    Legend legend;
    legend.Prepare(width, height);
    ASSERT_TRUE(legend.Shrunk());
    const Legend::Rect& card = legend.Place();
    const Legend::Rect full = Legend::CardSize(8, 1);
    // The shape of the 8x8 card, to a pixel, touching the box on one side.
    EXPECT_TRUE(card.width == width || card.height == height);
    EXPECT_LE(std::abs(card.width * full.height - card.height * full.width),
              std::max(full.width, full.height));
    // Text: pixels lighter than the background, as many as its strokes make.
    int light = 0;
    for (int i = 0; i < card.width * card.height; ++i)
      if ((legend.Pixels()[i] & 0xFF) > (pc::window::kLegendBackground & 0xFF) + 0x30) ++light;
    EXPECT_GT(light, card.width * card.height / 50);
    EXPECT_LT(light, card.width * card.height / 2);
  }
}

TEST(WindowLegend, LaidOutAgainOnlyForAnotherBox) {
  Legend legend;
  EXPECT_TRUE(legend.Prepare(640, 480));
  EXPECT_FALSE(legend.Prepare(640, 480));
  EXPECT_TRUE(legend.Prepare(1280, 960));
  EXPECT_EQ(legend.Scale(), 2);
  EXPECT_TRUE(legend.Prepare(640, 480));
  EXPECT_EQ(legend.Scale(), 1);
  ExpectCardDrawn(legend);
}

}  // namespace
