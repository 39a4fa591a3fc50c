/*
 * Holds the state of an emulated display adapter: screen bytes, colour registers with their port
 * indexes, and the teletype's place in graphics mode. Teletype output goes by the current mode,
 * either to the text screen or as 8x8 glyphs drawn into the screen bytes. Colour data passes one
 * component at a time, and reading and writing keep separate positions, so neither disturbs the
 * other.
 */
#include "pc/vga.h"

#include <algorithm>
#include <cstring>

namespace pc {

namespace {
constexpr std::size_t kLineBytes = 320;  // mode 13h: 320x200, a byte a pixel
}  // namespace

Vga::Vga() { SetDefaultPalette(); }

// Both screens are cleared whatever the mode, so nothing drawn earlier survives a switch, even to
// the same mode.
void Vga::SetMode(uint8_t mode) {
  mode_ = mode;
  memory_.fill(0);
  text_.Clear();  // the BIOS clears the screen of the new mode
  graphicsRow_ = graphicsColumn_ = 0;
  SetDefaultPalette();
  readIndex_ = readComponent_ = writeIndex_ = writeComponent_ = 0;
}

void Vga::WriteData(uint8_t value) {
  // Register 5, component 2 (blue) is byte 5 * 3 + 2 = 17. The mask keeps the value within six
  // bits.
  dac_[writeIndex_ * 3u + writeComponent_] = value & 63u;
  if (++writeComponent_ == 3) {
    writeComponent_ = 0;
    ++writeIndex_;  // wraps from 255 to 0 like the hardware
  }
}

uint8_t Vga::ReadData() {
  const uint8_t value = dac_[readIndex_ * 3u + readComponent_];
  if (++readComponent_ == 3) {
    readComponent_ = 0;
    ++readIndex_;
  }
  return value;
}

void Vga::Teletype(uint8_t code) {
  if (!GraphicsMode()) {
    text_.Teletype(code);
    return;
  }
  // The column goes in by reference and is advanced by the template; the row changes in
  // GraphicsLineFeed.
  TeletypeCharacter(
      code, graphicsColumn_, kGraphicsTextColumns, [this](uint8_t c) { DrawCharacter(c); },
      [this] { GraphicsLineFeed(); });
}

void Vga::Write(std::string_view text) {
  for (const char c : text) Teletype(static_cast<uint8_t>(c));
}

void Vga::DrawCharacter(uint8_t code) {
  const uint8_t* glyph = &kCharacterRom8x8[std::size_t{code} * kGraphicsCellSize];
  // Row 2, column 3 starts at byte 2 * 8 * 320 + 3 * 8 = 5144.
  uint8_t* out = memory_.data() + std::size_t(graphicsRow_) * kGraphicsCellSize * kLineBytes +
                 std::size_t(graphicsColumn_) * kGraphicsCellSize;
  for (int line = 0; line < kGraphicsCellSize; ++line, out += kLineBytes)
    for (int x = 0; x < kGraphicsCellSize; ++x)
      out[x] = (glyph[line] >> (7 - x) & 1) != 0 ? kTeletypeColour : 0;
}

void Vga::GraphicsLineFeed() {
  if (graphicsRow_ < kGraphicsTextRows - 1) {
    ++graphicsRow_;
    return;
  }
  const std::size_t line = kGraphicsCellSize * kLineBytes;
  // Source and destination overlap, hence memmove; one text line is 8 * 320 = 2560 bytes.
  std::memmove(memory_.data(), memory_.data() + line, memory_.size() - line);
  std::fill(memory_.end() - static_cast<std::ptrdiff_t>(line), memory_.end(), uint8_t{0});
}

// The colours a mode switch leaves in the registers: sixteen text colours, a grey ramp, then
// a colour cube. Screens always load their own palette before they show anything.
void Vga::SetDefaultPalette() {
  static constexpr uint8_t kText[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                           {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                           {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                           {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  // The tables below fill registers 0 to 247, so 248 to 255 stay black.
  dac_.fill(0);
  for (unsigned i = 0; i < 16; ++i)
    for (unsigned c = 0; c < 3; ++c) dac_[i * 3 + c] = kText[i][c];
  for (unsigned i = 0; i < 16; ++i)
    for (unsigned c = 0; c < 3; ++c) dac_[(16 + i) * 3 + c] = static_cast<uint8_t>(i * 63 / 15);
  for (unsigned i = 0; i < 216; ++i) {
    // Blue varies fastest: i = 100 gives r = 2, g = 4, b = 4, stored as 25, 50, 50.
    const unsigned r = i / 36, g = (i / 6) % 6, b = i % 6;
    dac_[(32 + i) * 3 + 0] = static_cast<uint8_t>(r * 63 / 5);
    dac_[(32 + i) * 3 + 1] = static_cast<uint8_t>(g * 63 / 5);
    dac_[(32 + i) * 3 + 2] = static_cast<uint8_t>(b * 63 / 5);
  }
}

}  // namespace pc
