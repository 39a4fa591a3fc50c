// The intro's key test and the release of its picture on both ways out.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "flow/intro.h"
#include "screens_test_support.h"

namespace {

TEST(AnyKeyDown, TrueForAnySingleEntryUpTo128AndFalseWhenAllAreClear) {
  test::TestPc pc;
  pc.Run([&] {
    screens_test::HoldOnly({});
    EXPECT_FALSE(AnyKeyDown());
    for (unsigned code = 0; code <= 128; ++code) {
      screens_test::HoldOnly({static_cast<uint8_t>(code)});
      EXPECT_TRUE(AnyKeyDown()) << "entry " << code;
    }
    screens_test::HoldOnly({});
  });
}

// The intro over the released "intro.dat", with or without a held key.
struct IntroRun {
  bool imageLoaded = true;
  bool paletteBlack = false;
  uint64_t lengthMs = 0;
};
IntroRun PlayIntroWith(std::string_view keys) {
  pc::MachineSettings s;
  s.workingDirectory = test::DataDir();
  test::TestPc pc(s, test::TestPc::Keys(keys));
  IntroRun run;
  screens_test::RunWithScreen(pc, [&] {
    const uint64_t start = screens_test::NowMs(pc);
    PlayIntro();
    run.lengthMs = screens_test::NowMs(pc) - start;
    run.imageLoaded = IntroImage.loaded != 0;
    run.paletteBlack = true;
    for (unsigned i = 0; i < 256; ++i) {
      const Rgb c = GetColour(static_cast<uint8_t>(i));
      run.paletteBlack = run.paletteBlack && c.red == 0 && c.green == 0 && c.blue == 0;
    }
  });
  return run;
}

TEST(PlayIntro, AKeyHeldFromTheStartEndsItAfterTheFadeInAndOneDissolveStep) {
  const IntroRun run = PlayIntroWith("0 down Space\n");
  EXPECT_FALSE(run.imageLoaded);
  EXPECT_FALSE(run.paletteBlack) << "no fade-out after a skip";
  // 64 fade passes of 50 ms, then one step: its retrace and its 5 ms. The picture's first
  // showing before the fade and the step's ShowBuffer each wait for a retrace start, up to a
  // refresh and a retrace (15.3 ms) when they begin inside a retrace.
  EXPECT_GE(run.lengthMs, 3200u + 5u);
  EXPECT_LT(run.lengthMs, 3200u + 5u + 2u * 16u);
}

TEST(PlayIntro, AKeyPressedAndReleasedDuringAFadeOrPauseGoesUnnoticed) {
  // Within the fade-in, the first 500 ms pause, the flash and the 3000 ms pause after it.
  const IntroRun run = PlayIntroWith(
      "1000 down Space\n1100 up Space\n"
      "4750 down Space\n4850 up Space\n"
      "10020 down Space\n10080 up Space\n"
      "11000 down Space\n11100 up Space\n");
  EXPECT_FALSE(run.imageLoaded);
  EXPECT_TRUE(run.paletteBlack) << "ran to its end with the fade-out";
  EXPECT_GT(run.lengthMs, 3200u + 500u + 500u + 3000u + 3000u + 3200u);
}

}  // namespace
