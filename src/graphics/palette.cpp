/*
 * Moves colours between the program and the VGA's DAC: an index goes out first, then red, green
 * and blue pass through the data port in that order. GetColour and SetColour do this for one
 * register, and saving, fading, inverting and searching are loops over them. Since the state lives
 * in the hardware, each fade pass reads back what the pass before it wrote. No other access to
 * these ports may fall between an index and its third component.
 */
#include "graphics/palette.h"

#include <cstdlib>

#include "graphics/screen.h"
#include "pc/pc.h"
#include "platform/runtime.h"

namespace {
constexpr uint16_t kDacReadIndex = 0x3C7;
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr uint32_t kColourTableOffset = 54;
// Components run from 0 to 63, so 63 single steps take one from any value to any other, and 64
// passes cover that.
constexpr int kFadePasses = 64;
}  // namespace

void SetColour(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  pc::Out(kDacWriteIndex, index);
  pc::Out(kDacData, red);
  pc::Out(kDacData, green);
  pc::Out(kDacData, blue);
}

Rgb GetColour(uint8_t index) {
  pc::Out(kDacReadIndex, index);
  Rgb c{};
  c.red = pc::In(kDacData);
  c.green = pc::In(kDacData);
  c.blue = pc::In(kDacData);
  return c;
}

void SavePalette(Palette& palette) {
  for (unsigned i = 0; i < 256; ++i) {
    const Rgb c = GetColour(static_cast<uint8_t>(i));
    palette[i * 3 + 0] = c.red;
    palette[i * 3 + 1] = c.green;
    palette[i * 3 + 2] = c.blue;
  }
}

// A file with fewer than 1024 bytes of colour table leaves the missing entries black.
void LoadPalette(std::string_view name) {
  DataFile file;
  OpenDataFile(file, name);
  SeekDataFile(file, kColourTableOffset);
  std::array<uint8_t, 1024> table{};
  uint16_t bytesRead = 0;
  ReadDataBlock(file, table, &bytesRead);
  // One index write is enough, because the DAC moves to the next register after every third data
  // byte.
  pc::Out(kDacWriteIndex, 0);
  for (unsigned i = 0; i < 256; ++i) {
    // Table entries are stored blue first, so the bytes are picked in reverse; >> 2 turns 255 into
    // 63 and 130 into 32.
    pc::Out(kDacData, static_cast<uint8_t>(table[i * 4 + 2] >> 2));
    pc::Out(kDacData, static_cast<uint8_t>(table[i * 4 + 1] >> 2));
    pc::Out(kDacData, static_cast<uint8_t>(table[i * 4 + 0] >> 2));
  }
  CloseDataFile(file);
}

void FadeOut(uint8_t delayMs) {
  for (int pass = 0; pass < kFadePasses; ++pass) {
    for (unsigned i = 0; i < 256; ++i) {
      Rgb c = GetColour(static_cast<uint8_t>(i));
      if (c.red > 0) --c.red;
      if (c.green > 0) --c.green;
      if (c.blue > 0) --c.blue;
      SetColour(static_cast<uint8_t>(i), c.red, c.green, c.blue);
    }
    if (delayMs != 0) DelayMs(delayMs);
  }
}

// Components only rise, so one that starts above its target keeps its value; starting from black
// reaches the palette exactly.
void FadeIn(const Palette& palette, uint8_t delayMs) {
  for (int pass = 0; pass < kFadePasses; ++pass) {
    for (unsigned i = 0; i < 256; ++i) {
      Rgb c = GetColour(static_cast<uint8_t>(i));
      if (c.red < palette[i * 3 + 0]) ++c.red;
      if (c.green < palette[i * 3 + 1]) ++c.green;
      if (c.blue < palette[i * 3 + 2]) ++c.blue;
      SetColour(static_cast<uint8_t>(i), c.red, c.green, c.blue);
    }
    if (delayMs != 0) DelayMs(delayMs);
  }
}

// The DAC keeps six bits, so the complement of 10, which is 245, is stored as 53, or 63 - 10; a
// second call restores the colours.
void InvertPalette() {
  WaitRetrace();
  for (unsigned i = 0; i < 256; ++i) {
    const Rgb c = GetColour(static_cast<uint8_t>(i));
    SetColour(static_cast<uint8_t>(i), static_cast<uint8_t>(~c.red), static_cast<uint8_t>(~c.green),
              static_cast<uint8_t>(~c.blue));
  }
}

uint8_t NearestColour(uint8_t red, uint8_t green, uint8_t blue) {
  // Above the largest possible distance, 3 * 255 = 765, so register 0 is always accepted first.
  int best = 1000;
  uint8_t result = 0;
  for (unsigned i = 0; i < 256; ++i) {
    const Rgb c = GetColour(static_cast<uint8_t>(i));
    const int d = std::abs(red - c.red) + std::abs(green - c.green) + std::abs(blue - c.blue);
    if (d < best) {
      best = d;
      result = static_cast<uint8_t>(i);
    }
  }
  return result;
}
