// The headless runner's command line and key scripts: every malformed input gives one line
// naming the problem, and the test-only switches do what they say.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/headless/arguments.h"
#include "pc/headless/headless_host.h"
#include "test_machine.h"

namespace {

struct BadInput {
  std::vector<std::string> args;  // "@KEYS" stands for a file holding `script`
  std::string script;
  std::string error;  // the error must contain this
};

class HeadlessArgumentsRefuse : public ::testing::TestWithParam<BadInput> {};

TEST_P(HeadlessArgumentsRefuse, WithOneLineNamingTheProblem) {
  const BadInput& input = GetParam();
  test::TempDir dir;
  dir.Write("keys", std::vector<uint8_t>(input.script.begin(), input.script.end()));
  std::vector<std::string> args;
  for (const std::string& a : input.args) args.push_back(a == "@KEYS" ? (dir.path / "keys").string() : a);
  std::string error;
  EXPECT_FALSE(pc::ParseHeadlessArguments(args, error).has_value());
  EXPECT_NE(error.find(input.error), std::string::npos) << error;
  for (const char ch : error) {
    EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << "unprintable byte in: " << error;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeadlessArgumentsRefuse,
    ::testing::Values(
        BadInput{{"--until"}, "", "--until needs a value"},
        BadInput{{"--until", "12ms"}, "", "--until: '12ms' is not a time in ms"},
        BadInput{{"--until", "1000000000000001"}, "", "is not a time in ms"},
        BadInput{{"--clock", "23:59:60.00"}, "", "is not a time HH:MM:SS.CC"},
        BadInput{{"--xms-kb", "65536"}, "", "--xms-kb: '65536'"},
        BadInput{{"--heap-bytes", "-1"}, "", "--heap-bytes: '-1'"},
        BadInput{{"--capture-at", "1,2"}, "", "--capture-at needs --capture DIR"},
        BadInput{{"--capture-at", "1,", "--capture", "/tmp"}, "", "--capture-at: ''"},
        BadInput{{"--data", "/no-such-folder"}, "", "is not a folder"},
        BadInput{{"--keys", "/no-such-file"}, "", "--keys: cannot read"},
        BadInput{{"--keys", "/tmp"}, "", "--keys: cannot read '/tmp'"},
        BadInput{{"--frame-log", "/no-such-folder/log"}, "", "--frame-log: cannot write"},
        BadInput{{"--test-skip-data-check=yes"}, "", "unknown argument"},
        BadInput{{"--keys", "@KEYS"}, "100 down Enter\n50 up Enter\n", "line 2: time 50 is earlier"},
        BadInput{{"--keys", "@KEYS"}, "100 down\n", "line 1: expected 'MS down KEY'"},
        BadInput{{"--keys", "@KEYS"}, "# only\n\n100 hold Esc\n", "line 3: unknown action 'hold'"},
        BadInput{{"--keys", "@KEYS"}, "100 down Ctrl\x01\n", "unknown key 'Ctrl\\x01'"},
        BadInput{{"--keys", "@KEYS"}, "100 byte E00\n", "'E00' is not a byte in hex"},
        BadInput{{"--keys", "@KEYS"}, "18446744073709552 down Esc\n", "is not a time in ms"}));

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

TEST(KeyScript, LatestTimeIsTakenAndOneLaterIsRefused) {
  std::string error;
  constexpr uint64_t kLatestMs = 1'000'000'000'000'000;  // 10^15 ms: microseconds still fit
  const std::string latest = std::to_string(kLatestMs);
  auto keys = pc::ParseKeyScript(latest + " byte 80\n", error);
  ASSERT_TRUE(keys.has_value()) << error;
  ASSERT_EQ(keys->size(), 1u);
  EXPECT_EQ((*keys)[0].ms, kLatestMs);
  EXPECT_FALSE(pc::ParseKeyScript(std::to_string(kLatestMs + 1) + " byte 80\n", error));
  EXPECT_NE(error.find("line 1"), std::string::npos);
}

}  // namespace
