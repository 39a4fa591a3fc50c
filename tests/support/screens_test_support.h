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
#include "test_files.h"
#include "test_machine.h"

namespace screens_test {

using Entry = test::ColourEntry;

// Every register black, then the given ones.
inline void SetDac(const std::vector<Entry>& entries) {
  for (unsigned i = 0; i < 256; ++i) SetColour(static_cast<uint8_t>(i), 0, 0, 0);
  for (const Entry& e : entries) SetColour(e.index, e.red, e.green, e.blue);
}

// A picture file as the game reads it, with `entries` in its colour table.
inline std::vector<uint8_t> PictureFile(int32_t width, int32_t height,
                                        const std::vector<uint8_t>& pixels,
                                        const std::vector<Entry>& entries = {}) {
  return test::PictureFile(width, height, pixels, {8, 0, entries, 0});
}

using test::FontFile;

using test::In;

// Runs `body` as the program with what the screens find set up by start-up: graphics mode, the
// back buffer as drawing target cleared to 0, both fonts (from "fontn.fnt" and "fontb.fnt"
// in the working directory, when they are there) and the keyboard hook.
inline pc::RunReport RunWithScreen(test::TestPc& pc, const std::function<void()>& body,
                                   test::TestPc::Ending expected = test::TestPc::BodyEnd()) {
  return pc.Run(
      [&] {
        test::StartScreen();
        LoadFont("fontn.fnt", NormalFont);
        LoadFont("fontb.fnt", BigFont);
        InstallKeyboard();
        body();
        RestoreKeyboard();
        FreeFont(NormalFont);
        FreeFont(BigFont);
        test::StopScreen();
      },
      expected);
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

inline uint8_t Pixel(int x, int y) { return BackBuffer[y * kScreenWidth + x]; }

inline uint64_t NowMs(test::TestPc& pc) { return pc.host.NowUs() / 1000; }

}  // namespace screens_test
