// The headless runner's command line and key scripts: every malformed input gives one line
// naming the problem, and the test-only switches do what they say.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/headless/arguments.h"
#include "hosts/headless/headless_host.h"
#include "test_machine.h"

namespace {

// One headless row of tests/reliability/runner_input.txt, the table that runner_input.sh runs
// through the programs themselves.
struct BadInput {
  int line = 0;                   // in the table
  std::string name;               // of the test: what the row gives, in letters and digits
  std::vector<std::string> args;  // SCRIPT: a file holding `script`; CAPTURE: an empty folder
  std::string script;             // printf %b escapes undone
  std::string error;              // the error must contain this
};

std::string Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return std::string(s.substr(first, last - first + 1));
}

// The escapes of printf %b that the table uses: \n \r \t \\ \0NNN \xHH.
std::string Unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    const auto digits = [&](int base, std::size_t most) {
      unsigned value = 0;
      for (std::size_t n = 0; n < most && i + 1 < s.size(); ++n) {
        const char d = s[i + 1];
        const int v = d >= '0' && d <= '9'                 ? d - '0'
                      : base == 16 && d >= 'a' && d <= 'f' ? d - 'a' + 10
                      : base == 16 && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                           : -1;
        if (v < 0 || v >= base) break;
        value = value * unsigned(base) + unsigned(v);
        ++i;
      }
      return static_cast<char>(value);
    };
    switch (c) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case '\\':
        out += '\\';
        break;
      case '0':
        out += digits(8, 3);
        break;
      case 'x':
        out += digits(16, 2);
        break;
      default:
        out += '\\';
        out += c;
    }
  }
  return out;
}

// "clock_12_00": what the row gives, stable for ctest -R and the timing history; a second row
// that reads the same gets "_2".
std::string NameOf(const BadInput& input) {
  std::string words;
  for (const std::string& a : input.args) words += " " + a;
  if (!input.script.empty()) words += " " + input.script;
  std::string name;
  bool gap = false;
  for (const char ch : words) {
    const bool keep =
        (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (!keep) {
      gap = true;
      continue;
    }
    if (gap && !name.empty()) name += '_';
    gap = false;
    name += ch;
    if (name.size() >= 48) break;
  }
  return name;
}

std::vector<BadInput> HeadlessRows() {
  std::ifstream in(test::SourceDir() / "tests/reliability/runner_input.txt");
  std::vector<BadInput> rows;
  std::map<std::string, int> seen;
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    std::vector<std::string> columns;
    for (std::size_t from = 0;;) {
      const std::size_t bar = columns.size() < 3 ? text.find('|', from) : std::string::npos;
      columns.push_back(Trim(std::string_view(text).substr(from, bar - from)));
      if (bar == std::string::npos) break;
      from = bar + 1;
    }
    if (columns.size() != 4 || columns[0] != "headless") continue;
    BadInput row;
    row.line = line;
    std::istringstream words(columns[1]);
    for (std::string word; words >> word;) row.args.push_back(word);
    row.script = Unescape(columns[2]);
    row.error = columns[3];
    row.name = NameOf(row);
    if (const int same = ++seen[row.name]; same > 1) row.name += "_" + std::to_string(same);
    rows.push_back(std::move(row));
  }
  return rows;
}

void PrintTo(const BadInput& input, std::ostream* os) {
  *os << "line " << input.line << ":";
  for (const std::string& a : input.args) *os << " " << a;
  *os << " [";
  for (const char ch : input.script) {
    if (ch >= 0x20 && ch < 0x7F) {
      *os << ch;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(static_cast<unsigned char>(ch)));
      *os << hex;
    }
  }
  *os << "] -> " << input.error;
}

class HeadlessArgumentsRefuse : public ::testing::TestWithParam<BadInput> {};

TEST_P(HeadlessArgumentsRefuse, WithOneLineNamingTheProblem) {
  const BadInput& input = GetParam();
  test::TempDir dir;
  dir.Write("keys", std::vector<uint8_t>(input.script.begin(), input.script.end()));
  std::filesystem::create_directory(dir.path / "capture");
  std::vector<std::string> args;
  for (const std::string& a : input.args) {
    args.push_back(a == "SCRIPT"    ? (dir.path / "keys").string()
                   : a == "CAPTURE" ? (dir.path / "capture").string()
                                    : a);
  }
  std::string error;
  EXPECT_FALSE(pc::ParseHeadlessArguments(args, error).has_value());
  EXPECT_NE(error.find(input.error), std::string::npos) << error;
  for (const char ch : error) {
    EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << "unprintable byte in: " << error;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HeadlessArgumentsRefuse, ::testing::ValuesIn(HeadlessRows()),
                         [](const ::testing::TestParamInfo<BadInput>& p) { return p.param.name; });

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

TEST(KeyScript, LatestTimeIsTakenAndOneLaterIsRefused) {
  std::string error;
  constexpr uint64_t kLatestMs = 1'000'000'000'000'000;  // 10^15 ms: microseconds still fit
  const std::string latest = std::to_string(kLatestMs);
  auto script = pc::ParseKeyScript(latest + " byte 80\n", error);
  ASSERT_TRUE(script.has_value()) << error;
  ASSERT_EQ(script->keys.size(), 1u);
  EXPECT_EQ(script->keys[0].us, kLatestMs * 1000);
  EXPECT_FALSE(pc::ParseKeyScript(std::to_string(kLatestMs + 1) + " byte 80\n", error));
  EXPECT_NE(error.find("line 1"), std::string::npos);
}

}  // namespace
