#include "pc/vga.h"

namespace pc {

Vga::Vga() { SetDefaultPalette(); }

void Vga::SetMode(uint8_t mode) {
  mode_ = mode;
  memory_.fill(0);
  text_.Clear();  // the BIOS clears the screen of the new mode
  SetDefaultPalette();
  readIndex_ = readComponent_ = writeIndex_ = writeComponent_ = 0;
}

void Vga::WriteData(uint8_t value) {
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

// The colours a mode switch leaves in the registers: sixteen text colours, a grey ramp, then
// a colour cube. Screens always load their own palette before they show anything.
void Vga::SetDefaultPalette() {
  static constexpr uint8_t kText[16][3] = {
      {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
      {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
      {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  dac_.fill(0);
  for (unsigned i = 0; i < 16; ++i)
    for (unsigned c = 0; c < 3; ++c) dac_[i * 3 + c] = kText[i][c];
  for (unsigned i = 0; i < 16; ++i)
    for (unsigned c = 0; c < 3; ++c) dac_[(16 + i) * 3 + c] = static_cast<uint8_t>(i * 63 / 15);
  for (unsigned i = 0; i < 216; ++i) {
    const unsigned r = i / 36, g = (i / 6) % 6, b = i % 6;
    dac_[(32 + i) * 3 + 0] = static_cast<uint8_t>(r * 63 / 5);
    dac_[(32 + i) * 3 + 1] = static_cast<uint8_t>(g * 63 / 5);
    dac_[(32 + i) * 3 + 2] = static_cast<uint8_t>(b * 63 / 5);
  }
}

}  // namespace pc
