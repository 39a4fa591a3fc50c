// Helpers of the screen tests: a machine with the screen up, the keyboard hooked and fonts
// loaded; picture files with a colour table of our choosing; font files built glyph by glyph;
// and a colour table set straight into the DAC.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "flow/game.h"
#include "graphics/font.h"
#include "graphics/palette.h"
#include "graphics/screen.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"
#include "test_machine.h"

namespace screens_test {

// One colour register: index and 6-bit red, green, blue.
struct Entry {
  uint8_t index, red, green, blue;
};

// Every register black, then the given ones.
inline void SetDac(const std::vector<Entry>& entries) {
  for (unsigned i = 0; i < 256; ++i) SetColour(static_cast<uint8_t>(i), 0, 0, 0);
  for (const Entry& e : entries) SetColour(e.index, e.red, e.green, e.blue);
}

// A picture file as the game reads it, with `entries` in its colour table (6-bit components,
// stored shifted left by two as blue, green, red, 0). `pixels` is top-down, width x height.
inline std::vector<uint8_t> PictureFile(int32_t width, int32_t height,
                                        const std::vector<uint8_t>& pixels,
                                        const std::vector<Entry>& entries = {}) {
  std::vector<uint8_t> f(1078, 0);
  auto put32 = [&](std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      f[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  f[0] = 'B';
  f[1] = 'M';
  put32(10, 1078);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  f[26] = 1;
  f[28] = 8;
  for (const Entry& e : entries) {
    const std::size_t at = 54 + 4u * e.index;
    f[at + 0] = static_cast<uint8_t>(e.blue << 2);
    f[at + 1] = static_cast<uint8_t>(e.green << 2);
    f[at + 2] = static_cast<uint8_t>(e.red << 2);
  }
  const auto w = static_cast<std::size_t>(width);
  const std::size_t filler = (4 - w % 4) % 4;
  for (int32_t r = height - 1; r >= 0; --r) {
    const auto row = pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(r) * w);
    f.insert(f.end(), row, row + static_cast<std::ptrdiff_t>(w));
    f.insert(f.end(), filler, 0);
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

using test::In;

// Runs `body` as the program with what the screens find set up by start-up: graphics mode, the
// back buffer as drawing target cleared to 0, both fonts (from "fontn.fnt" and "fontb.fnt"
// in the working directory, when they are there) and the keyboard hook.
inline pc::RunReport RunWithScreen(test::TestPc& pc, const std::function<void()>& body) {
  return pc.Run([&] {
    InitGraphics();
    SetGraphicsMode();
    BackBuffer = static_cast<uint8_t*>(AllocateBlock(kFrameBytes));
    SetDrawTarget(BackBuffer);
    ClearBuffer(0);
    LoadFont("fontn.fnt", NormalFont);
    LoadFont("fontb.fnt", BigFont);
    InstallKeyboard();
    body();
    RestoreKeyboard();
    FreeFont(NormalFont);
    FreeFont(BigFont);
    ReleaseBlock(BackBuffer, kFrameBytes);
  });
}

// Holds exactly the given keys, as the keyboard handler would leave the table.
inline void HoldOnly(std::initializer_list<uint8_t> codes) {
  for (unsigned i = 0; i <= 128; ++i) KeyDown[i] = 0;
  for (uint8_t c : codes) KeyDown[c] = 1;
}
inline void HoldOnly(const std::vector<uint8_t>& codes) {
  for (unsigned i = 0; i <= 128; ++i) KeyDown[i] = 0;
  for (uint8_t c : codes) KeyDown[c] = 1;
}

inline uint8_t Pixel(int x, int y) {
  return BackBuffer[y * kScreenWidth + x];
}

inline uint64_t NowMs(test::TestPc& pc) {
  return pc.host.NowUs() / 1000;
}

}  // namespace screens_test
