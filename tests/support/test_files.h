// Files and screens that tests build for the game: picture and font files byte by byte, and
// the drawing set-up that start-up leaves behind.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "graphics/font.h"
#include "graphics/screen.h"
#include "platform/runtime.h"

namespace test {

// One colour register: index and 6-bit red, green, blue.
struct ColourEntry {
  uint8_t index, red, green, blue;
};

struct PictureFormat {
  uint16_t bits = 8;
  uint32_t compression = 0;
  std::vector<ColourEntry> colours;  // the rest of the colour table stays black
  uint8_t filler = 0;                // the bytes that pad each row to a multiple of 4
};

// A picture file as the game reads it: the 54-byte header, a colour table of 256 entries (6-bit
// components stored shifted left by two, as blue, green, red, 0) and the rows bottom-up.
// `pixels` is top-down, width × height; with no pixels the file ends after the colour table.
inline std::vector<uint8_t> PictureFile(int32_t width, int32_t height,
                                        const std::vector<uint8_t>& pixels,
                                        const PictureFormat& format = {}) {
  std::vector<uint8_t> f(1078, 0);
  auto put32 = [&](std::size_t at, uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  f[0] = 'B';
  f[1] = 'M';
  put32(10, 1078);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  f[26] = 1;
  f[28] = static_cast<uint8_t>(format.bits);
  f[29] = static_cast<uint8_t>(format.bits >> 8);
  put32(30, format.compression);
  for (const ColourEntry& e : format.colours) {
    const std::size_t at = 54 + 4u * e.index;
    f[at + 0] = static_cast<uint8_t>(e.blue << 2);
    f[at + 1] = static_cast<uint8_t>(e.green << 2);
    f[at + 2] = static_cast<uint8_t>(e.red << 2);
  }
  if (width > 0 && height > 0 && !pixels.empty()) {
    const auto w = static_cast<std::size_t>(width);
    const std::size_t filler = (4 - w % 4) % 4;
    for (int32_t r = height - 1; r >= 0; --r) {
      const auto row =
          pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(r) * w);
      f.insert(f.end(), row, row + static_cast<std::ptrdiff_t>(w));
      f.insert(f.end(), filler, format.filler);
    }
  }
  return f;
}

// A font of 256 glyphs of 16 rows; bit 0 of a row is its leftmost pixel.
inline std::vector<uint8_t> FontFile(
    const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& glyphs) {
  std::vector<uint8_t> f(kFontBytes, 0);
  for (const auto& [code, rows] : glyphs)
    for (std::size_t r = 0; r < rows.size(); ++r) f[code * 16u + r] = rows[r];
  return f;
}

// What start-up leaves for drawing: graphics mode, and the back buffer from the heap as the
// drawing target, cleared to 0. Runs inside a program (TestPc::Run).
inline void StartScreen() {
  InitGraphics();
  SetGraphicsMode();
  BackBuffer = static_cast<uint8_t*>(AllocateBlock(kFrameBytes));
  SetDrawTarget(BackBuffer);
  ClearBuffer(0);
}
inline void StopScreen() { ReleaseBlock(BackBuffer, kFrameBytes); }

}  // namespace test
