// Text in the game's fonts, drawn by the game's rules: a glyph is as wide as its rightmost ink
// column plus one, one pixel follows every glyph and two more every space, and the shadow
// pixel of each ink pixel lies one down and one to the right.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "art.h"

namespace art {

struct Glyphs {
  std::vector<uint8_t> bytes;  // 4096: glyph c, row r at c * 16 + r

  static Glyphs Load(const std::string& artPath) { return Glyphs{FontBytes(artPath)}; }
  bool Ink(uint8_t code, int row, int col) const {
    return bytes[size_t(code) * 16 + size_t(row)] >> col & 1;
  }
  int Width(uint8_t code) const {
    int w = 1;
    for (int r = 0; r < 16; ++r)
      for (int k = 0; k < 8; ++k)
        if (Ink(code, r, k)) w = std::max(w, k + 1);
    return w;
  }
  int TextWidth(std::string_view text) const {
    int w = 0;
    for (char ch : text) w += Width(uint8_t(ch)) + 1 + (ch == ' ' ? 2 : 0);
    return w;
  }
  void Draw(Picture& pic, int x, int y, std::string_view text, uint8_t colour,
            uint8_t shadow) const {
    for (char ch : text) {
      const uint8_t code = uint8_t(ch);
      for (int r = 0; r < 16; ++r)
        for (int k = 7; k >= 0; --k)
          if (Ink(code, r, k)) {
            if (colour != shadow) pic.Set(x + k + 1, y + r + 1, shadow);
            pic.Set(x + k, y + r, colour);
          }
      if (ch == ' ') x += 2;
      x += Width(code) + 1;
    }
  }
};

}  // namespace art
