// The VGA's 256 colour registers: set from a picture file's colour table, saved, faded,
// inverted, and searched for the nearest colour. Everything works on the registers themselves
// through the DAC ports; there is no copy of the current palette in memory.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// 256 entries of red, green, blue, each 0..63.
using Palette = std::array<uint8_t, 768>;

struct Rgb {
  uint8_t red, green, blue;
};

void SetColour(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
Rgb GetColour(uint8_t index);
void SavePalette(Palette& palette);
// All 256 registers from the colour table at offset 54 of a picture file, each component >> 2.
void LoadPalette(std::string_view name);
void FadeOut(uint8_t delayMs);
void FadeIn(const Palette& palette, uint8_t delayMs);
void InvertPalette();
// The register with the smallest sum of absolute differences; the lowest index on a tie.
uint8_t NearestColour(uint8_t red, uint8_t green, uint8_t blue);
