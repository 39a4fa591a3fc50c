// The colour registers: the colour table of a picture file, fades by passes, the inversion
// and the nearest colour with its tie rule. Everything is checked on the VGA's own registers.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "graphics/palette.h"
#include "graphics_test_support.h"
#include "pc/vga.h"

namespace {

using gfx_test::In;
using gfx_test::RunWithScreen;

// A file of `tableBytes` bytes of colour table after a 54-byte header; entry i is
// blue, green, red, reserved from `entry(i)`.
std::vector<uint8_t> TableFile(std::size_t tableBytes,
                               const std::function<std::array<uint8_t, 4>(unsigned)>& entry) {
  // The 54 header bytes stay zero, so the tests using this file show the table being found without
  // any header field filled in.
  std::vector<uint8_t> f(54, 0);
  for (unsigned i = 0; i < 256; ++i)
    for (uint8_t b : entry(i)) f.push_back(b);
  // All 256 entries are built first and then cut to size. With `tableBytes` 10 the file keeps
  // entries 0 and 1 whole, plus the blue and green bytes of entry 2.
  f.resize(54 + tableBytes);
  return f;
}

// Reads the card's flat register array, three bytes per register in the order red, green, blue. It
// bypasses `GetColour`, so an error there can't hide one in the code being tested.
std::array<uint8_t, 3> Register(pc::Machine& m, unsigned i) {
  const pc::DacRegisters& dac = m.VgaCard().Dac();
  return {dac[i * 3], dac[i * 3 + 1], dac[i * 3 + 2]};
}

void SetAll(uint8_t r, uint8_t g, uint8_t b) {
  for (unsigned i = 0; i < 256; ++i) SetColour(static_cast<uint8_t>(i), r, g, b);
}

TEST(LoadPalette, EveryEntryBecomesItsRegisterWithComponentsShiftedDownByTwo) {
  test::TempDir dir;
  auto entry = [](unsigned i) -> std::array<uint8_t, 4> {
    // The file order is the reverse of the register order. Red 4, green 128 and blue 255, each
    // shifted right by two, give the register (1, 32, 63) expected below.
    if (i == 7) return {255, 128, 4, 0};  // blue, green, red, reserved
    if (i == 8) return {3, 252, 251, 99};
    // The product wraps at 256: entry 100 has red 3700 mod 256 = 116, which becomes 29 in the
    // register.
    return {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 37),
            0xFF};
  };
  dir.Write("pic.dat", TableFile(1024, entry));
  test::TestPc pc(In(dir));
  const pc::RunReport report = RunWithScreen(pc, [] { LoadPalette("pic.dat"); });
  EXPECT_EQ(report.exitStatus, 0);
  EXPECT_EQ(report.filesLeftOpen, 0u);
  EXPECT_EQ(Register(pc.machine, 7), (std::array<uint8_t, 3>{1, 32, 63}));
  EXPECT_EQ(Register(pc.machine, 8), (std::array<uint8_t, 3>{62, 63, 0}));
  for (unsigned i : {0u, 1u, 100u, 254u, 255u}) {
    const auto e = entry(i);
    EXPECT_EQ(Register(pc.machine, i), (std::array<uint8_t, 3>{static_cast<uint8_t>(e[2] >> 2),
                                                               static_cast<uint8_t>(e[1] >> 2),
                                                               static_cast<uint8_t>(e[0] >> 2)}))
        << "entry " << i;
  }
}

TEST(LoadPalette, AShortTableIsNoErrorAndWhatWasNotReadIsBlack) {
  test::TempDir dir;
  auto white = [](unsigned) -> std::array<uint8_t, 4> { return {255, 255, 255, 0}; };
  dir.Write("short.dat", TableFile(10, white));  // two entries, then blue and green of a third
  dir.Write("tiny.dat", {1, 2, 3});              // not even a header
  struct Case {
    const char* file;
    // In the third entry of short.dat red is the component that is black, because the file stores
    // it after blue and green and ends before it.
    std::array<uint8_t, 3> first, second, third;
  } const cases[] = {{"short.dat", {63, 63, 63}, {63, 63, 63}, {0, 63, 63}},
                     {"tiny.dat", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}};
  for (const Case& c : cases) {
    test::TestPc pc(In(dir));
    const pc::RunReport report = RunWithScreen(pc, [&] {
      // Grey beforehand means that any black found afterwards was written by `LoadPalette` and
      // isn't left over from start-up.
      SetAll(20, 20, 20);
      LoadPalette(c.file);
    });
    EXPECT_EQ(report.exitStatus, 0) << c.file;
    EXPECT_EQ(Register(pc.machine, 0), c.first) << c.file;
    EXPECT_EQ(Register(pc.machine, 1), c.second) << c.file;
    EXPECT_EQ(Register(pc.machine, 2), c.third) << c.file;
    for (unsigned i = 3; i < 256; ++i)
      ASSERT_EQ(Register(pc.machine, i), (std::array<uint8_t, 3>{0, 0, 0})) << c.file << " " << i;
  }
}

TEST(LoadPalette, AMissingFileIsTheErrorStop) {
  test::TempDir dir;
  test::TestPc pc(In(dir));
  // The last argument declares the outcome this run is expected to have: a stop with error 2
  // instead of a normal end.
  const pc::RunReport report = RunWithScreen(
      pc, [] { LoadPalette("none.dat"); }, test::TestPc::ErrorStop(2));
  EXPECT_EQ(report.exitStatus, 2);  // the system's "file not found"
  EXPECT_NE(pc.host.ConsoleText().find("Runtime error 002"), std::string::npos);
}

TEST(ColourRegisters, KeepSixBitsAndReadBackInOrder) {
  test::TestPc pc;
  RunWithScreen(pc, [&] {
    // Only the low six bits survive: 67 becomes 3, 255 becomes 63 and 128 becomes 0. Values are
    // masked, not clamped to 63.
    SetColour(5, 64 + 3, 255, 128);
    const Rgb c = GetColour(5);
    EXPECT_EQ(c.red, 3);
    EXPECT_EQ(c.green, 63);
    EXPECT_EQ(c.blue, 0);
    // Each register gets a different triple, and the three components follow different patterns,
    // so a shifted index or swapped components would show in the saved palette.
    for (unsigned i = 0; i < 256; ++i)
      SetColour(static_cast<uint8_t>(i), static_cast<uint8_t>(i % 64), static_cast<uint8_t>(i / 4),
                static_cast<uint8_t>(63 - i % 64));
    Palette saved{};
    SavePalette(saved);
    for (unsigned i = 0; i < 256; ++i) {
      ASSERT_EQ(saved[i * 3], i % 64) << i;
      ASSERT_EQ(saved[i * 3 + 1], i / 4) << i;
      ASSERT_EQ(saved[i * 3 + 2], 63 - i % 64) << i;
    }
  });
}

// Fades run in 64 passes with one delay after each: the virtual time they take counts them.
TEST(Fades, RunSixtyFourPassesWithOneDelayAfterEach) {
  struct Case {
    const char* what;
    std::function<void()> fade;
    // Only a factor in the expected time. With no delay the product is 0 whatever the number of
    // passes, and the fade still does its work, as the tests of the end colours show.
    uint64_t passes;
    uint8_t delayMs;
  };
  const Palette target = [] {
    Palette p{};
    p.fill(63);
    return p;
  }();
  const std::vector<Case> cases = {
      {"out, 10 ms", [] { FadeOut(10); }, 64, 10},
      {"in, 7 ms", [&] { FadeIn(target, 7); }, 64, 7},
      {"out, no delay", [] { FadeOut(0); }, 0, 0},
      {"in, no delay", [&] { FadeIn(target, 0); }, 0, 0},
  };
  for (const Case& c : cases) {
    test::TestPc pc;
    uint64_t elapsedUs = 0;
    RunWithScreen(pc, [&] {
      SetAll(63, 0, 31);
      DelayMs(1);  // start on a millisecond
      const uint64_t start = pc.host.NowUs();
      c.fade();
      elapsedUs = pc.host.NowUs() - start;
    });
    // For example, 64 passes of 10 ms must take exactly 640000 microseconds, so the passes
    // themselves add no virtual time.
    EXPECT_EQ(elapsedUs, c.passes * c.delayMs * 1000) << c.what;
  }
}

// The red component of register 0, read straight off the DAC at each key interrupt.
std::vector<uint8_t>* fadeSamples = nullptr;
// The handler takes no arguments, so the test passes its sample list through `fadeSamples`, which
// must be set before a key arrives.
void SampleRegisterZero() {
  // Takes the key byte from the keyboard port, as a handler for this interrupt has to.
  pc::In(0x60);
  fadeSamples->push_back(pc::Machine::Current().VgaCard().Dac()[0]);
  // Signals end of interrupt to the interrupt controller; without it the later keys wouldn't be
  // delivered.
  pc::Out(0x20, 0x20);
}

// Halfway through each delay the fade has made exactly as many passes as delays begun: one
// delay after each pass, not all passes first and one long wait, nor a wait before each pass.
TEST(Fades, EachPassIsFollowedByItsOwnDelay) {
  constexpr int kStartMs = 100, kDelayMs = 10;
  std::string keys;
  // Keys arrive at 105, 115 and so on up to 735 ms, one in the middle of each of the 64 delays.
  for (int pass = 1; pass <= 64; ++pass)
    keys += std::to_string(kStartMs + (pass - 1) * kDelayMs + kDelayMs / 2) + " byte 1E\n";
  const Palette target = [] {
    Palette p{};
    p.fill(63);
    return p;
  }();
  for (const bool out : {true, false}) {
    test::TestPc pc({}, test::TestPc::Keys(keys));
    std::vector<uint8_t> samples;
    fadeSamples = &samples;
    RunWithScreen(pc, [&] {
      SetAll(out ? 63 : 0, 0, 0);
      const pc::InterruptHandler system = GetInterruptVector(9);
      SetInterruptVector(9, &SampleRegisterZero);
      // Set-up has already used some virtual time, so this waits only for the remainder. The fade
      // must begin at exactly 100 ms for the key times to fall mid-delay.
      DelayMs(static_cast<uint16_t>(kStartMs - pc.host.NowUs() / 1000));
      ASSERT_EQ(pc.host.NowUs(), kStartMs * 1000u);
      if (out) {
        FadeOut(kDelayMs);
      } else {
        FadeIn(target, kDelayMs);
      }
      SetInterruptVector(9, system);
    });
    // `samples` ends with this round of the loop, so the pointer must not outlive it.
    fadeSamples = nullptr;
    ASSERT_EQ(samples.size(), 64u) << (out ? "out" : "in");
    for (int pass = 1; pass <= 64; ++pass) {
      // One step per pass: fading out, the first sample is 62 and the 63rd is 0. The 64th pass
      // finds nothing left to change, hence the limits at 0 and 63.
      const int expected = out ? std::max(63 - pass, 0) : std::min(pass, 63);
      EXPECT_EQ(samples[pass - 1], expected) << (out ? "out" : "in") << ", delay " << pass;
    }
  }
}

TEST(FadeOut, EndsBlackFromAnyStart) {
  test::TestPc pc;
  RunWithScreen(pc, [&] {
    // Red and blue cover the whole range 0 to 63 and green starts at its maximum, the case that
    // needs the most passes.
    for (unsigned i = 0; i < 256; ++i)
      SetColour(static_cast<uint8_t>(i), static_cast<uint8_t>(i % 64), 63,
                static_cast<uint8_t>(i / 4));
    FadeOut(0);
  });
  for (uint8_t v : pc.machine.VgaCard().Dac()) ASSERT_EQ(v, 0);
}

TEST(FadeIn, RaisesEachComponentTowardsItsTargetButNeverLowersIt) {
  // The end value is the larger of start and target: 10 towards 5 stays 10, while 62 towards 63
  // stops at 63.
  struct Case {
    uint8_t start, target, end;
  } const cases[] = {{0, 63, 63}, {0, 0, 0}, {5, 10, 10}, {10, 5, 10}, {63, 0, 63}, {62, 63, 63}};
  test::TestPc pc;
  RunWithScreen(pc, [&] {
    Palette target{};
    for (unsigned i = 0; i < 256; ++i) {
      const Case& c = cases[i % std::size(cases)];
      // Green starts at 0 with target 0, so a step applied to the wrong component would show
      // there.
      SetColour(static_cast<uint8_t>(i), c.start, 0, c.start);
      target[i * 3] = c.target;
      target[i * 3 + 2] = c.target;
    }
    FadeIn(target, 0);
  });
  for (unsigned i = 0; i < 256; ++i) {
    const Case& c = cases[i % std::size(cases)];
    EXPECT_EQ(Register(pc.machine, i), (std::array<uint8_t, 3>{c.end, 0, c.end}))
        << int{c.start} << " towards " << int{c.target};
  }
}

TEST(InvertPalette, ComplementsEachComponentAtARetraceAndTwiceGivesItBack) {
  test::TestPc pc;
  std::vector<std::array<uint8_t, 3>> seen;
  uint64_t invertedAtUs = 0;
  RunWithScreen(pc, [&] {
    SetColour(3, 0, 10, 63);
    SetColour(4, 31, 32, 1);
    DelayMs(5);
    InvertPalette();
    // Taken directly after the call, before anything else can move the clock.
    invertedAtUs = pc.host.NowUs();
    // Copied during the run, because the second inversion overwrites these values. Each component
    // becomes 63 minus itself, so 10 gives 53.
    seen.push_back(Register(pc.machine, 3));
    seen.push_back(Register(pc.machine, 4));
    InvertPalette();
    seen.push_back(Register(pc.machine, 3));
    seen.push_back(Register(pc.machine, 4));
  });
  EXPECT_EQ(seen, (std::vector<std::array<uint8_t, 3>>{
                      {63, 53, 0}, {32, 31, 62}, {0, 10, 63}, {31, 32, 1}}));
  EXPECT_TRUE(pc::InRetraceAt(invertedAtUs));
}

TEST(NearestColour, SmallestSumOfDifferencesLowestIndexOnATie) {
  // Inside this test the name hides the helper function `Register`.
  struct Register {
    uint8_t index, r, g, b;
  };
  struct Case {
    const char* what;
    std::vector<Register> registers;  // all others are (63, 63, 63)
    uint8_t r, g, b;
    uint8_t nearest;
  };
  // In the first tie both sums are 2, so index 5 wins. Without black, the sums are 9, 15 and 9 for
  // 30, 20 and 10, so 10 wins. For 64, white is 3 away and black 192; masking the request to six
  // bits would wrongly pick black. In the last case a signed 10 - 30 would make register 50 look
  // nearest.
  const std::vector<Case> cases = {
      {"exact match", {{40, 10, 20, 30}}, 10, 20, 30, 40},
      {"tie between 5 and 9", {{9, 10, 10, 12}, {5, 12, 10, 10}}, 10, 10, 10, 5},
      {"tie, higher index listed first", {{200, 1, 1, 1}, {100, 1, 1, 1}}, 0, 0, 0, 100},
      {"one nearer beats a lower index", {{5, 12, 10, 10}, {9, 11, 10, 10}}, 10, 10, 10, 9},
      {"no black: the darkest", {{30, 0, 0, 9}, {20, 5, 5, 5}, {10, 3, 3, 3}}, 0, 0, 0, 10},
      {"all registers equal: index 0", {}, 0, 0, 0, 0},
      {"one above the scale", {{0, 0, 0, 0}}, 64, 64, 64, 1},
      {"absolute, not signed, differences", {{50, 30, 0, 0}, {51, 0, 0, 0}}, 10, 0, 0, 51},
  };
  for (const Case& c : cases) {
    test::TestPc pc;
    uint8_t nearest = 0;
    RunWithScreen(pc, [&] {
      // The white background is far from most requests, so the listed registers decide the result;
      // where none is listed, all 256 tie.
      SetAll(63, 63, 63);
      for (const Register& r : c.registers) SetColour(r.index, r.r, r.g, r.b);
      nearest = NearestColour(c.r, c.g, c.b);
    });
    EXPECT_EQ(nearest, c.nearest) << c.what;
  }
}

}  // namespace
