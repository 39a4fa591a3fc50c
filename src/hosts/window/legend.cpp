/*
 * Turns the tables of key help into an opaque card of ARGB pixels, sized and centred for the box
 * it is given. The rows are first laid out once per kind as pieces on a grid of character cells,
 * and sizes, positions and drawing all derive from that one layout. Prepare drives the rest: it
 * picks a glyph height and scale, has the card drawn at full size, and averages it down only when
 * even the smallest card overflows the box. Glyph height and scale must therefore be settled
 * before anything is measured or drawn.
 */
#include "hosts/window/legend.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "pc/character_rom.h"

namespace pc::window {

namespace {

// An empty first field keeps the row under the heading above it. Each byte of text is one cell and
// one glyph number, so a letter of two bytes would take two cells and draw two glyphs; the escapes
// such as \x18 pick glyphs directly.
constexpr std::array kRows = {
    LegendRow{"Wstep", "przytrzymaj dowolny klawisz", "pomija go"},
    LegendRow{"Ekran opcji", "strzalki", "przesuwaja kursor"},
    LegendRow{"", "Enter", "przelacza wybor lub naciska przycisk"},
    LegendRow{"", "Page Up / Page Down", "zmieniaja liczbe lub suwak"},
    LegendRow{"Pojedynek, jeden gracz", "\x1A / \x1B", "krok"},
    LegendRow{"", "Ctrl", "cios"},
    LegendRow{"", "\x18", "zaslona"},
    LegendRow{"Pojedynek, dwoch graczy", "A / D", "krok lewego gracza"},
    LegendRow{"", "Caps Lock", "cios lewego gracza"},
    LegendRow{"", "W", "zaslona lewego gracza"},
    LegendRow{"", "strzalki, Ctrl, \x18", "prawy gracz, jak jeden"},
    LegendRow{"Pojedynek", "Spacja", "pauza (jeszcze raz: dalej)"},
    LegendRow{"", "Esc", "pokazuje, jak wyjsc"},
    LegendRow{"", "F11 i F12 razem", "powrot do ekranu opcji"},
};

// In a duel over the network both key sets play this player's fighter (hosts/net/seats.h).
constexpr std::array kNetworkRows = {
    LegendRow{"Wstep", "przytrzymaj dowolny klawisz", "pomija go"},
    LegendRow{"Ekran opcji (ustawia lewy gracz)", "strzalki", "przesuwaja kursor"},
    LegendRow{"", "Enter", "przelacza wybor lub naciska przycisk"},
    LegendRow{"", "Page Up / Page Down", "zmieniaja liczbe lub suwak"},
    LegendRow{"Pojedynek przez siec, twoj wojownik", "A / D lub \x1B / \x1A", "krok"},
    LegendRow{"", "Caps Lock lub Ctrl", "cios"},
    LegendRow{"", "W lub \x18", "zaslona"},
    LegendRow{"Pojedynek", "Spacja", "pauza (jeszcze raz: dalej)"},
    LegendRow{"", "Esc", "pokazuje, jak wyjsc"},
    LegendRow{"", "F11 i F12 razem", "powrot do ekranu opcji"},
};

constexpr std::string_view kTitle = "Klawisze";
constexpr std::string_view kFooter = "F1 lub Esc: powrot do gry";

// The rows' keys are indented under their headings by this many cells, and what they do
// follows the widest keys after this many.
constexpr int kIndent = 2, kGap = 2;

// The widest keys set one column for all the explanations: here 27 characters, so they start at 2
// + 27 + 2 = 31. A heading takes a line of its own, while keys and explanation share one, which is
// why `line` advances only with the second of them.
LegendText LayOutText(std::span<const LegendRow> rows) {
  LegendText text;
  std::size_t keysWidth = 0;
  for (const LegendRow& row : rows) keysWidth = std::max(keysWidth, row.keys.size());
  const int whatColumn = kIndent + static_cast<int>(keysWidth) + kGap;
  int line = 0;
  text.pieces.push_back({0, line++, kTitle, LegendInk::kTitle});
  ++line;  // a blank line under the title
  for (const LegendRow& row : rows) {
    if (!row.where.empty()) text.pieces.push_back({0, line++, row.where, LegendInk::kWhere});
    text.pieces.push_back({kIndent, line, row.keys, LegendInk::kKeys});
    text.pieces.push_back({whatColumn, line++, row.what, LegendInk::kWhat});
  }
  ++line;
  text.pieces.push_back({0, line++, kFooter, LegendInk::kFooter});
  text.lines = line;
  // The width is known only once every piece is placed: the longest explanation, 36 characters
  // from column 31, makes 67 columns.
  for (const LegendPiece& piece : text.pieces)
    text.columns = std::max(text.columns, piece.column + static_cast<int>(piece.text.size()));
  return text;
}

// The first of `source` pixels whose centre lies in pixel `out` of `outSize` across the same
// length: the pixels from there to the next output pixel's first are the ones it covers.
int FirstCovered(int out, int source, int outSize) {
  // Worked in 64 bits and whole numbers. With 552 pixels shrunk to 400, output pixel 1 gives 704 /
  // 800, rounded up to 1, and pixel 2 gives 1808 / 800, rounded up to 3, so pixel 1 covers sources
  // 1 and 2. For `out` equal to `outSize` the result is `source`, which closes the last range.
  const int64_t twice = 2LL * out * source - outSize;  // 2 * outSize * (first pixel's centre)
  // The rounding up below holds only for positive values.
  if (twice <= 0) return 0;
  return static_cast<int>((twice + 2LL * outSize - 1) / (2LL * outSize));
}

}  // namespace

std::span<const LegendRow> LegendRows(LegendKind kind) {
  if (kind == LegendKind::kNetwork) return kNetworkRows;
  return kRows;
}

const LegendText& TheLegendText(LegendKind kind) {
  static const LegendText alone = LayOutText(kRows);
  static const LegendText network = LayOutText(kNetworkRows);
  return kind == LegendKind::kNetwork ? network : alone;
}

uint32_t LegendInkColour(LegendInk ink) {
  switch (ink) {
    case LegendInk::kTitle:
      return 0xFFFFD860u;
    case LegendInk::kWhere:
      return 0xFFE8B850u;
    case LegendInk::kKeys:
      return 0xFFFFFFFFu;
    case LegendInk::kWhat:
      return 0xFFB8C4D8u;
    case LegendInk::kFooter:
      return 0xFF8890A8u;
  }
  return 0xFFFFFFFFu;
}

// One cell of margin left and right of the text, half a line above and below it.
Legend::Rect Legend::CardSize(int glyphHeight, int scale, LegendKind kind) {
  const LegendText& text = TheLegendText(kind);
  // The table for one player, 67 columns by 23 lines, gives 552x384 at scale 1 with glyphs 16
  // high.
  return Rect{0, 0, (text.columns + 2) * 8 * scale, (text.lines + 1) * glyphHeight * scale};
}

Legend::Rect Legend::PieceRect(const LegendPiece& piece) const {
  return Rect{(1 + piece.column) * 8 * scale_,
              glyphHeight_ * scale_ / 2 + piece.line * glyphHeight_ * scale_,
              static_cast<int>(piece.text.size()) * 8 * scale_, glyphHeight_ * scale_};
}

bool Legend::Prepare(int boxWidth, int boxHeight) {
  boxWidth = std::max(boxWidth, 1);
  boxHeight = std::max(boxHeight, 1);
  // The sizes are raised to at least 1 before this comparison, so boxes of 0 and 1 count as the
  // same. False means the pixels and place from the last call still hold.
  if (boxWidth == boxWidth_ && boxHeight == boxHeight_) return false;
  boxWidth_ = boxWidth;
  boxHeight_ = boxHeight;
  glyphHeight_ = 16;
  scale_ = 0;
  // Ends because the card grows with each scale. A box of 1280x800 takes scale 2 (1104x768), as
  // scale 3 would be 1656 wide.
  for (int scale = 1;; ++scale) {
    const Rect card = CardSize(16, scale, kind_);
    if (card.width > boxWidth || card.height > boxHeight) break;
    scale_ = scale;
  }
  // Not even scale 1 fits, so the lower glyphs are tried; they halve the height but not the width,
  // and the card may still need shrinking.
  if (scale_ == 0) {
    glyphHeight_ = 8;
    scale_ = 1;
  }
  const Rect card = CardSize(glyphHeight_, scale_, kind_);
  Draw(card.width, card.height);
  shrunk_ = card.width > boxWidth || card.height > boxHeight;
  if (shrunk_) {
    // Height-bound when the box is flatter than the card, else width-bound.
    const bool byHeight = static_cast<int64_t>(card.width) * boxHeight <=
                          static_cast<int64_t>(card.height) * boxWidth;
    const int width =
        byHeight ? static_cast<int>(int64_t{card.width} * boxHeight / card.height) : boxWidth;
    const int height =
        byHeight ? boxHeight : static_cast<int>(int64_t{card.height} * boxWidth / card.width);
    // A box of 400x300 gets the 552x192 card at 400x139; the floor of 1 keeps a very thin box from
    // losing a whole dimension.
    Shrink(std::max(width, 1), std::max(height, 1));
  } else {
    // Draw refills `full_` from scratch, so the old pixels it receives here do no harm.
    pixels_.swap(full_);
    place_.width = card.width;
    place_.height = card.height;
  }
  place_.x = (boxWidth - place_.width) / 2;
  place_.y = (boxHeight - place_.height) / 2;
  return true;
}

void Legend::Draw(int width, int height) {
  full_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
               kLegendBackground);
  // Does no clipping: the rectangle must lie within the card.
  auto fill = [&](int x, int y, int w, int h, uint32_t colour) {
    for (int row = y; row < y + h; ++row)
      std::fill_n(full_.begin() + static_cast<std::ptrdiff_t>(row) * width + x, w, colour);
  };
  const int frame = FrameWidth();
  fill(0, 0, width, frame, kLegendFrame);
  fill(0, height - frame, width, frame, kLegendFrame);
  fill(0, 0, frame, height, kLegendFrame);
  fill(width - frame, 0, frame, height, kLegendFrame);
  const uint8_t* glyphs = glyphHeight_ == 16 ? kCharacterRom.data() : kCharacterRom8x8.data();
  for (const LegendPiece& piece : TheLegendText(kind_).pieces) {
    const Rect at = PieceRect(piece);
    const uint32_t ink = LegendInkColour(piece.ink);
    for (std::size_t i = 0; i < piece.text.size(); ++i) {
      // The cast to unsigned keeps bytes from 0x80 up from indexing before the table where char is
      // signed. Glyphs lie one after another, a byte per row, with the leftmost pixel in the top
      // bit.
      const uint8_t* glyph =
          glyphs + static_cast<std::size_t>(static_cast<uint8_t>(piece.text[i])) * glyphHeight_;
      const int left = at.x + static_cast<int>(i) * 8 * scale_;
      for (int row = 0; row < glyphHeight_; ++row)
        for (int bit = 0; bit < 8; ++bit)
          if ((glyph[row] & (0x80 >> bit)) != 0)
            fill(left + bit * scale_, at.y + row * scale_, scale_, scale_, ink);
    }
  }
}

// Neither side may exceed the full card's, or some output pixel would cover no source pixel and
// `count` would be zero. Prepare's choice of the tighter side ensures this.
void Legend::Shrink(int width, int height) {
  const int sourceWidth = CardSize(glyphHeight_, scale_, kind_).width;
  const int sourceHeight = CardSize(glyphHeight_, scale_, kind_).height;
  pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  for (int y = 0; y < height; ++y) {
    const int top = FirstCovered(y, sourceHeight, height);
    const int bottom = FirstCovered(y + 1, sourceHeight, height);
    for (int x = 0; x < width; ++x) {
      const int left = FirstCovered(x, sourceWidth, width);
      const int right = FirstCovered(x + 1, sourceWidth, width);
      uint32_t red = 0, green = 0, blue = 0;
      const auto count = static_cast<uint32_t>((bottom - top) * (right - left));
      for (int sy = top; sy < bottom; ++sy)
        for (int sx = left; sx < right; ++sx) {
          const uint32_t p = full_[static_cast<std::size_t>(sy) * sourceWidth + sx];
          red += p >> 16 & 0xFF;
          green += p >> 8 & 0xFF;
          blue += p & 0xFF;
        }
      // Adding half of `count` rounds to the nearest value: 255 and 0 average to 128. Alpha is not
      // averaged but set to opaque.
      pixels_[static_cast<std::size_t>(y) * width + x] =
          0xFF000000u | (red + count / 2) / count << 16 | (green + count / 2) / count << 8 |
          (blue + count / 2) / count;
    }
  }
  place_.width = width;
  place_.height = height;
}

}  // namespace pc::window
