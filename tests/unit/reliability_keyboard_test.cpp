// Random streams of set-1 bytes, with every prefix and every controller reply among them, fed
// for a long virtual time through the options screen and the duel. After each stretch of noise
// a clean sequence of the documented keys must take the game where it says: into a duel, out
// of it, and at the end out of the game, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

#include "flow/game.h"
#include "options/options_screen.h"
#include "platform/keyboard.h"
#include "test_machine.h"

namespace {

class Script {
 public:
  uint64_t now = 1100;  // the game hooks the keyboard after its one-second pause

  void Byte(uint8_t b) { Line("byte " + Hex(b)); }
  void Key(const char* action, const char* key) { Line(std::string(action) + " " + key); }
  void Tap(const char* key, uint64_t holdMs = 40, uint64_t gapMs = 60) {
    Key("down", key);
    now += holdMs;
    Key("up", key);
    now += gapMs;
  }
  // Every break code, one a millisecond as the link carries them, so that none is lost to
  // the keyboard's buffer: entries 1 to 127 are released (0x80 would set entry 128).
  void ReleaseAll() {
    for (unsigned b = 0x81; b <= 0xFF; ++b) {
      Byte(static_cast<uint8_t>(b));
      now += 1;
    }
    now += 50;
  }
  // Random bytes for `ms`, never `excluded`, 0 to 40 ms apart; the controller replies and the
  // prefixes come more often than chance would bring them.
  void Noise(std::mt19937& rng, uint64_t ms, uint8_t excluded) {
    static constexpr uint8_t kRareBytes[] = {0xE0, 0xE1, 0xFA, 0xFE, 0xAA, 0xEE, 0xFF, 0x80, 0x00};
    const uint64_t end = now + ms;
    std::uniform_int_distribution<int> gap(0, 40), byte(0, 255), pick(0, 9);
    while (now < end) {
      uint8_t b = static_cast<uint8_t>(byte(rng));
      if (const int p = pick(rng); p < 9 && byte(rng) < 40) b = kRareBytes[p];
      if (b == excluded) continue;
      sawEntry0 |= b == 0x00;
      sawEntry128 |= b == 0x80;
      Byte(b);
      now += static_cast<uint64_t>(gap(rng));
    }
  }
  const std::string& Text() const { return text_; }
  bool sawEntry0 = false, sawEntry128 = false;

 private:
  static std::string Hex(uint8_t b) {
    char s[4];
    std::snprintf(s, sizeof s, "%02X", unsigned{b});
    return s;
  }
  void Line(const std::string& rest) { text_ += std::to_string(now) + " " + rest + "\n"; }
  std::string text_;
};

struct StreamCase {
  unsigned seed;
  int cycles;
  uint64_t optionsMs, duelMs;
};
// "Seed1_4Cycles": stable for ctest -R, --rerun-failed and the timing history.
std::string Name(const StreamCase& c) {
  return "Seed" + std::to_string(c.seed) + "_" + std::to_string(c.cycles) + "Cycles";
}
void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << "seed " << c.seed << ", " << c.cycles << " cycles of " << c.optionsMs
      << " ms in the options screen and " << c.duelMs << " ms in the duel";
}

class KeyboardStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(KeyboardStreams, NoiseNeverLeavesTheGameWhereTheDocumentedKeysCannotLeave) {
  const StreamCase& c = GetParam();
  std::mt19937 rng(c.seed);
  Script s;
  for (int cycle = 0; cycle < c.cycles; ++cycle) {
    // The options screen (the intro too, the first time), without Enter so that the noise
    // cannot leave it; then down to the bottom row, left to "Rozpocznij" and Enter.
    s.Noise(rng, c.optionsMs, 0x1C);
    s.ReleaseAll();
    for (int i = 0; i < 8; ++i) s.Tap("Down");
    s.Tap("Left");
    s.Tap("Enter", 100, 400);
    // The duel, without F11 so that the noise cannot leave it; then F11 with F12 held and a
    // tap of Space, which ends a pause if the noise left one and is not seen otherwise.
    s.Noise(rng, c.duelMs, 0x57);
    s.ReleaseAll();
    s.Key("down", "F11");
    s.Key("down", "F12");
    s.now += 300;
    s.Key("down", "Space");
    s.now += 1;
    s.Key("up", "Space");
    s.now += 300;
    s.Key("up", "F11");
    s.Key("up", "F12");
    s.now += 300;
  }
  for (int i = 0; i < 8; ++i) s.Tap("Down");
  s.Tap("Right");
  const uint64_t leaveMs = s.now;
  s.Tap("Enter");

  pc::MachineSettings settings;
  settings.workingDirectory = test::DataDir();
  pc::HeadlessOptions options = test::TestPc::Keys(s.Text());
  options.untilMs = leaveMs + 60000;
  test::TestPc pc(settings, options);
  const pc::RunReport report = pc.machine.RunProgram(&RunGame);
  EXPECT_EQ(report.exitStatus, 0);
  EXPECT_FALSE(report.stoppedByHost) << "stuck: the clean keys did not leave the game";
  EXPECT_TRUE(report.keyboardVectorRestored);
  EXPECT_EQ(report.heapBlocksLeft, 0u);
  EXPECT_EQ(report.xmsBlocksLeft, 0u);
  EXPECT_EQ(report.filesLeftOpen, 0u);
  EXPECT_EQ(QuitRequested, 1);
  EXPECT_GE(pc.host.NowUs(), leaveMs * 1000) << "the game ended before the keys that leave it";
  // Each cycle's clean keys started exactly one duel: the noise neither started one nor
  // left one. A duel opens "back.dat" twice (its header, then the picture).
  const auto& opened = pc.machine.OpenedFiles();
  EXPECT_EQ(std::count(opened.begin() + 12, opened.end(), "back.dat"), 2 * c.cycles);
  // Nothing clears entry 128 once a byte of 128 came, nor entry 0 once a byte of 0 came (its
  // break code would be 128, which sets entry 128); only AnyKeyDown can see either.
  EXPECT_EQ(KeyDown[128], s.sawEntry128 ? 1 : 0);
  EXPECT_EQ(KeyDown[0], s.sawEntry0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, KeyboardStreams,
                         ::testing::Values(StreamCase{1, 4, 60000, 240000},
                                           StreamCase{2, 4, 60000, 240000},
                                           StreamCase{3, 2, 120000, 600000}),
                         [](const ::testing::TestParamInfo<StreamCase>& p) {
                           return Name(p.param);
                         });

}  // namespace
