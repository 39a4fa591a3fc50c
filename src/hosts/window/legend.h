// The key legend that the player calls up with F1: the keys of the options screen and of both
// players in the duel, in Polish without diacritics, as the page shows them beside its picture
// (web/keys.js). The host draws it over the picture it shows, never into the PC's screen memory;
// the game cannot tell it is there. Free of SDL: the legend is laid out for the picture's place
// in the window and drawn into pixels of its own, which each drawing path puts over the
// picture, and the unit tests check it without a display.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace pc::window {

// One row of the legend: where the keys work (empty where the row above says it), the keys and
// what they do, in code page 437, the PC's character set: the arrows are its characters 18h
// (up), 1Ah (right) and 1Bh (left).
struct LegendRow {
  std::string_view where, keys, what;
};
// Which legend: the game's on one machine, or a duel over the network's, where both key sets
// play this player's own fighter and the options screen is the left player's.
enum class LegendKind : uint8_t { kAlone, kNetwork };

// The rows, in the order and the words of the page's legend.
std::span<const LegendRow> LegendRows(LegendKind kind = LegendKind::kAlone);

// What a piece of the legend's text is, which gives its colour.
enum class LegendInk : uint8_t { kTitle, kWhere, kKeys, kWhat, kFooter };

// A piece of the legend's text at its character cell.
struct LegendPiece {
  int column = 0, line = 0;
  std::string_view text;
  LegendInk ink = LegendInk::kWhat;
};

// The legend's text in character cells: a title, each row under its heading (the keys in one
// column, what they do in the next), and how to put the legend away.
struct LegendText {
  std::vector<LegendPiece> pieces;
  int columns = 0, lines = 0;  // the cells the pieces take
};
const LegendText& TheLegendText(LegendKind kind = LegendKind::kAlone);

// The colours of the card, opaque, 0xAARRGGBB.
inline constexpr uint32_t kLegendBackground = 0xFF101828u;
inline constexpr uint32_t kLegendFrame = 0xFFC8A040u;
uint32_t LegendInkColour(LegendInk ink);

// The legend drawn for a box of the window (the picture's place in it): a card of opaque pixels
// 0xAARRGGBB, centred in the box, its text in the PC's 8x16 glyphs (pc/character_rom.h) enlarged
// by the largest whole multiple with which the card fits the box; where even glyphs of their own
// size do not fit, in its 8x8 glyphs, and where that card is still too large, that card shrunk
// to the box, each pixel the mean of those it covers.
class Legend {
 public:
  struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
  };

  // Lays the legend out for a box of `boxWidth` x `boxHeight` pixels and draws it; false when
  // it was laid out for that box already (nothing changed).
  bool Prepare(int boxWidth, int boxHeight);
  // The legend of a duel over the network, or the game's alone, from the next Prepare on.
  void SetKind(LegendKind kind) {
    if (kind == kind_) return;
    kind_ = kind;
    boxWidth_ = boxHeight_ = -1;
  }
  LegendKind Kind() const { return kind_; }

  // The card's place in the box.
  const Rect& Place() const { return place_; }
  // Place().width x Place().height pixels, row by row.
  const uint32_t* Pixels() const { return pixels_.data(); }

  // How the text was drawn: glyphs 8 x GlyphHeight(), enlarged Scale() times; Shrunk() when the
  // card did not fit the box even so and was shrunk to it.
  int GlyphHeight() const { return glyphHeight_; }
  int Scale() const { return scale_; }
  bool Shrunk() const { return shrunk_; }
  // Where a piece of text lies on the card (before a shrinking), and the card's frame.
  Rect PieceRect(const LegendPiece& piece) const;
  int FrameWidth() const { return scale_; }

  // The card's size for glyphs `glyphHeight` tall enlarged `scale` times.
  static Rect CardSize(int glyphHeight, int scale, LegendKind kind = LegendKind::kAlone);

 private:
  void Draw(int width, int height);
  void Shrink(int width, int height);

  int boxWidth_ = -1, boxHeight_ = -1;
  LegendKind kind_ = LegendKind::kAlone;
  int glyphHeight_ = 16, scale_ = 1;
  bool shrunk_ = false;
  Rect place_;
  std::vector<uint32_t> pixels_;
  std::vector<uint32_t> full_;  // the card before shrinking
};

}  // namespace pc::window
