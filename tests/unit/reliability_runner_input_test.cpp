// The headless runner's command line and key scripts: every malformed input gives one line
// naming the problem, and the test-only switches do what they say.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hosts/headless/arguments.h"
#include "hosts/headless/headless_host.h"
#include "runner_input_table.h"
#include "test_machine.h"

namespace {

// The headless rows of tests/reliability/runner_input.txt, the table that runner_input.sh runs
// through the programs themselves.
std::vector<test::RunnerInputRow> HeadlessRows() { return test::RunnerInputRows("headless"); }

class HeadlessArgumentsRefuse : public ::testing::TestWithParam<test::RunnerInputRow> {};

TEST_P(HeadlessArgumentsRefuse, WithOneLineNamingTheProblem) {
  const test::RunnerInputRow& input = GetParam();
  const test::RowFiles files(input);
  std::string error;
  EXPECT_FALSE(pc::ParseHeadlessArguments(files.args, error).has_value());
  test::ExpectRefusalLike(input, error);
  EXPECT_TRUE(files.OutputsUntouched());
}

INSTANTIATE_TEST_SUITE_P(Table, HeadlessArgumentsRefuse, ::testing::ValuesIn(HeadlessRows()),
                         [](const ::testing::TestParamInfo<test::RunnerInputRow>& p) {
                           return p.param.name;
                         });

TEST(HeadlessArguments, TheTableHasItsRows) {
  // A table that could not be read would leave the suite above empty.
  EXPECT_GE(HeadlessRows().size(), 40u);
}

TEST(HeadlessArguments, TestSwitchesAreOffUnlessGiven) {
  test::TempDir dir;
  std::string error;
  auto plain = pc::ParseHeadlessArguments({"--data", dir.path.string()}, error);
  ASSERT_TRUE(plain.has_value()) << error;
  EXPECT_FALSE(plain->skipDataCheck);
  EXPECT_FALSE(plain->report);
  auto test = pc::ParseHeadlessArguments(
      {"--data", dir.path.string(), "--test-skip-data-check", "--report"}, error);
  ASSERT_TRUE(test.has_value()) << error;
  EXPECT_TRUE(test->skipDataCheck);
  EXPECT_TRUE(test->report);
}

// --clock sets the time of day the game reads at its start, and so the seed it takes from the
// clock: the same clock gives the same draws, another clock others.
TEST(HeadlessArguments, ClockSetsTheTimeOfDayTheGameStartsWith) {
  const auto runWithClock = [](const std::string& clock) {
    std::string error;
    auto run = pc::ParseHeadlessArguments({"--clock", clock}, error);
    EXPECT_TRUE(run.has_value()) << error;
    if (!run) return std::pair<pc::TimeOfDay, std::vector<uint16_t>>{};
    test::TestPc pc(run->machine);
    pc::TimeOfDay start{};
    std::vector<uint16_t> draws;
    pc.Run([&] {
      start = ReadClock();
      SeedRandomFromClock();
      for (int i = 0; i < 8; ++i) draws.push_back(RandomBelow(1000));
    });
    return std::pair{start, draws};
  };
  const auto [t, draws] = runWithClock("13:45:30.25");
  EXPECT_EQ(t.hours, 13);
  EXPECT_EQ(t.minutes, 45);
  EXPECT_EQ(t.seconds, 30);
  // The clock steps with the 18.2 Hz tick: the time given at power-on reads back as the start
  // of its tick, up to 5 hundredths lower.
  EXPECT_LE(t.hundredths, 25);
  EXPECT_GE(t.hundredths, 20);
  EXPECT_EQ(runWithClock("13:45:30.25").second, draws);
  EXPECT_NE(runWithClock("13:45:31.25").second, draws);
  const auto [midnight, ignored] = runWithClock("00:00:00.00");
  EXPECT_EQ(midnight.hours + midnight.minutes + midnight.seconds + midnight.hundredths, 0);
}

TEST(HeadlessArguments, ReportLineNamesWhatWasLeftBehind) {
  pc::RunReport report;
  report.exitStatus = 100;
  report.keyboardVectorRestored = false;
  report.heapBlocksLeft = 3;
  report.xmsBlocksLeft = 7;
  report.filesLeftOpen = 1;
  EXPECT_EQ(pc::DescribeRunReport(report),
            "run report: exit 100, keyboard NOT restored, heap blocks 3, xms blocks 7, "
            "files open 1");
  EXPECT_EQ(pc::DescribeRunReport(pc::RunReport{}),
            "run report: exit 0, keyboard restored, heap blocks 0, xms blocks 0, files open 0");
}

// A close sits among the key lines at its own time; it is no input of the keyboard.
TEST(KeyScript, CloseLineAsksForTheCloseAtItsTime) {
  std::string error;
  auto script = pc::ParseKeyScript("100 down Esc\n250 close  # the window\n300 up Esc\n", error);
  ASSERT_TRUE(script.has_value()) << error;
  ASSERT_EQ(script->keys.size(), 2u);
  const pc::PcKey esc{0x01};
  EXPECT_EQ(script->keys[0], pc::KeyInput::Press(100000, esc));
  EXPECT_EQ(script->keys[1], pc::KeyInput::Release(300000, esc));
  EXPECT_EQ(script->closeAtUs, std::vector<uint64_t>{250000});
}

// A line longer than any line of a script is refused, wherever it stands and whatever it
// holds, before its words are read; a line of the longest length is read.
TEST(KeyScript, LinesLongerThanTheLongestAreRefused) {
  constexpr std::size_t kLongest = 4096;
  static_assert(pc::kLongestScriptLine == kLongest);
  // "100 down Esc" and a comment that takes the line to `bytes`.
  const auto line = [](std::size_t bytes) {
    std::string text = "100 down Esc #";
    text.append(bytes - text.size(), 'x');
    return text;
  };
  const struct {
    std::string text;
    std::size_t refusedLine;  // 0: read
  } cases[] = {
      {line(kLongest) + "\n", 0},
      {line(kLongest), 0},
      {"50 down Esc\n" + line(kLongest) + "\n", 0},
      {line(kLongest + 1) + "\n", 1},
      {line(kLongest + 1), 1},
      {"50 down Esc\n" + line(kLongest) + "\r\n", 2},  // the carriage return counts
      {"50 down Esc\n\n" + std::string(kLongest + 1, ' ') + "\n", 3},
      {"clock 12:00:00.00\n" + std::string(100000, '\0'), 2},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto script = pc::ParseKeyScript(c.text, error);
    if (c.refusedLine == 0) {
      ASSERT_TRUE(script.has_value()) << c.text.size() << ": " << error;
      EXPECT_EQ(script->keys.back(), pc::KeyInput::Press(100000, pc::PcKey{0x01}));
    } else {
      EXPECT_FALSE(script.has_value()) << c.text.size();
      EXPECT_EQ(error, "key script line " + std::to_string(c.refusedLine) +
                           ": longer than 4096 bytes, more than any line of a key script");
    }
  }
}

// A week of the PC's clock is the latest time: beyond any session, and a run reaches it.
TEST(KeyScript, LatestTimeIsTakenAndOneLaterIsRefused) {
  constexpr uint64_t kLatestMs = 604'800'000;  // 7 days of 86 400 000 ms
  static_assert(pc::kLatestMs == kLatestMs);
  const std::string latest = std::to_string(kLatestMs);
  const struct {
    std::string time;
    std::optional<uint64_t> us;  // empty: refused
  } cases[] = {
      {latest, kLatestMs * 1000},
      {latest + ".000", kLatestMs * 1000},
      {latest + ".001", std::nullopt},
      {std::to_string(kLatestMs + 1), std::nullopt},
      {std::to_string(kLatestMs - 1) + ".999", kLatestMs * 1000 - 1},
      {"999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto script = pc::ParseKeyScript("0 byte 80\n" + c.time + " byte 80\n", error);
    ASSERT_EQ(script.has_value(), c.us.has_value()) << c.time << ": " << error;
    if (script) {
      ASSERT_EQ(script->keys.size(), 2u);
      EXPECT_EQ(script->keys[1].us, *c.us) << c.time;
    } else {
      EXPECT_NE(
          error.find("key script line 2: '" + c.time + "' is not a time in ms from 0 to " + latest),
          std::string::npos)
          << error;
    }
  }
  // The command line's times keep to the same bound.
  test::TempDir dir;
  for (const std::string option : {"--until", "--capture-at"}) {
    std::vector<std::string> args = {
        "--data", dir.path.string(), "--capture", dir.path.string(), option, latest};
    std::string error;
    EXPECT_TRUE(pc::ParseHeadlessArguments(args, error).has_value()) << option << ": " << error;
    args.back() = std::to_string(kLatestMs + 1);
    EXPECT_FALSE(pc::ParseHeadlessArguments(args, error).has_value()) << option;
    EXPECT_EQ(error, option + ": '" + args.back() + "' is not a time in ms");
  }
}

}  // namespace
