// Bitmap fonts of 256 glyphs, 8x16 pixels each, one bit a pixel (bit 0 is the leftmost), and
// proportional text with a shadow one pixel down and to the right.
#pragma once

#include <cstdint>
#include <string_view>

struct Font {
  uint8_t loaded;
  uint8_t* glyphs;  // 4096 bytes on the heap: glyph c, row r at c × 16 + r
};
constexpr uint32_t kFontBytes = 4096;

// The game's two fonts, "fontn.fnt" and "fontb.fnt": loaded at start-up, freed at shut-down.
extern Font NormalFont;
extern Font BigFont;

bool LoadFont(std::string_view name, Font& font);
void FreeFont(Font& font);
void DrawGlyph(int16_t x, int16_t y, uint8_t code, uint8_t colour, uint8_t shadow,
               const Font& font);
// 1 to 8: the rightmost column with ink, plus 1. An unloaded font reads as empty glyphs.
uint8_t GlyphWidth(uint8_t code, const Font& font);
uint16_t TextWidth(std::string_view text, const Font& font);
void DrawText(int16_t x, int16_t y, std::string_view text, uint8_t colour, uint8_t shadow,
              const Font& font);
