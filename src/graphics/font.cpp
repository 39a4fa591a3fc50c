/*
 * Loads fonts into heap blocks and draws shadowed text from them into the current draw target. The
 * `loaded` flag guards the glyph pointer: without it nothing is drawn and nothing is released.
 * TextWidth and DrawText advance by the same rule, so a measured text fills the width it was
 * given; change both together.
 */
#include "graphics/font.h"

#include <bit>
#include <span>

#include "graphics/screen.h"
#include "platform/runtime.h"

Font NormalFont;
Font BigFont;
namespace {
const int zeroFonts = ZeroAtStart(NormalFont) + ZeroAtStart(BigFont);
}  // namespace

bool LoadFont(std::string_view name, Font& font) {
  // Releases an earlier block before the pointer is replaced; if the file then fails to open, the
  // font stays unloaded.
  FreeFont(font);
  DataFile file;
  OpenDataFileTested(file, name);
  if (TakeFileStatus() != 0) return false;
  font.glyphs = static_cast<uint8_t*>(AllocateBlock(kFontBytes));
  ReadDataBlock(file, std::span<uint8_t>(font.glyphs, kFontBytes));
  CloseDataFile(file);
  font.loaded = 1;
  return true;
}

void FreeFont(Font& font) {
  if (font.loaded == 0) return;
  ReleaseBlock(font.glyphs, kFontBytes);
  font.glyphs = nullptr;
  font.loaded = 0;
}

void DrawGlyph(int16_t x, int16_t y, uint8_t code, uint8_t colour, uint8_t shadow,
               const Font& font) {
  if (font.loaded == 0) return;
  // Sixteen bytes a glyph: code 65 starts at byte 1040.
  const uint8_t* glyph = font.glyphs + code * 16u;
  // A glyph whose cell and its shadow, one pixel right and down, lie on the screen needs no
  // pixel clipped: it is written straight into the frame.
  const bool inside = x >= 0 && y >= 0 && x + 9 <= kScreenWidth && y + 17 <= kScreenHeight;
  // Null when clipping is needed; `put` then goes through PutPixel and leaves it alone.
  uint8_t* const cell = inside ? DrawTarget + y * kScreenWidth + x : nullptr;
  const auto put = [&](int dx, int dy, uint8_t c) {
    if (inside) {
      cell[dy * kScreenWidth + dx] = c;
    } else {
      PutPixel(static_cast<int16_t>(x + dx), static_cast<int16_t>(y + dy), c);
    }
  };
  // The set bits alone, leftmost last; each shadow just before its ink.
  for (int r = 0; r < 16; ++r) {
    for (unsigned bits = glyph[r]; bits != 0;) {
      const int k = std::bit_width(bits) - 1;
      bits &= ~(1u << k);
      // Equal colours give plain text without a shadow. Rows run downwards, so the ink of the next
      // row covers a shadow that falls on it.
      if (colour != shadow) put(k + 1, r + 1, shadow);
      put(k, r, colour);
    }
  }
}

uint8_t GlyphWidth(uint8_t code, const Font& font) {
  if (font.loaded == 0 || font.glyphs == nullptr) return 1;
  uint8_t columns = 0;
  // Merging the rows leaves a bit for each column with ink: rows 0x18 and 0x24 give 0x3C, whose
  // highest bit is 5, so the width is 6.
  for (int r = 0; r < 16; ++r) columns |= font.glyphs[code * 16u + static_cast<unsigned>(r)];
  uint8_t width = 1;
  for (uint8_t k = 0; k < 8; ++k)
    if ((columns >> k & 1u) != 0) width = static_cast<uint8_t>(k + 1);
  return width;
}

uint16_t TextWidth(std::string_view text, const Font& font) {
  uint16_t width = 0;
  for (char ch : text) {
    const auto code = static_cast<uint8_t>(ch);
    // One blank column follows each glyph, the last included, and a space gets two more: without
    // ink it takes 1 + 1 + 2 = 4.
    width = static_cast<uint16_t>(width + GlyphWidth(code, font) + 1 + (code == ' ' ? 2 : 0));
  }
  return width;
}

void DrawText(int16_t x, int16_t y, std::string_view text, uint8_t colour, uint8_t shadow,
              const Font& font) {
  for (char ch : text) {
    const auto code = static_cast<uint8_t>(ch);
    DrawGlyph(x, y, code, colour, shadow, font);
    if (code == ' ') x = static_cast<int16_t>(x + 2);
    x = static_cast<int16_t>(x + GlyphWidth(code, font) + 1);
  }
}
