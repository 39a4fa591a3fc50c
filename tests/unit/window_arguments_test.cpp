// The window program's command line, read without SDL or a display: what each option sets,
// the replay it reads, and one line for every malformed argument.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hosts/window/arguments.h"
#include "runner_input_table.h"
#include "test_machine.h"

namespace {

using pc::window::ParseWindowArguments;
using pc::window::WindowRun;

// The pojedynek rows of tests/reliability/runner_input.txt, which runner_input.sh also runs
// through the program itself, without a display.
std::vector<test::RunnerInputRow> WindowRows() { return test::RunnerInputRows("pojedynek"); }

class WindowArgumentsRefuse : public ::testing::TestWithParam<test::RunnerInputRow> {};

// The row's words go straight to the parser, which must give back no run and leave its reason in
// error. The outputs are looked at last, after the parse, so a parser that created or emptied a
// file before it refused the line would fail here.
TEST_P(WindowArgumentsRefuse, WithOneLineNamingTheProblem) {
  const test::RunnerInputRow& input = GetParam();
  const test::RowFiles files(input);
  std::string error;
  EXPECT_FALSE(ParseWindowArguments(files.args, error).has_value());
  test::ExpectRefusalLike(input, error);
  EXPECT_TRUE(files.OutputsUntouched());
}

INSTANTIATE_TEST_SUITE_P(Table, WindowArgumentsRefuse, ::testing::ValuesIn(WindowRows()),
                         [](const ::testing::TestParamInfo<test::RunnerInputRow>& p) {
                           // The row's own name becomes the test's name, so it must be unique in
                           // the table and hold nothing but letters, digits and underscores, as
                           // GoogleTest asks.
                           return p.param.name;
                         });

// The bound is a floor and not the exact count: rows can be added without a change here, but a
// table that shrinks below 25 fails.
TEST(WindowArguments, TheTableHasItsRows) {
  // A table that could not be read would leave the suite above empty.
  EXPECT_GE(WindowRows().size(), 25u);
}

// Parsing no words at all succeeds. Vsync, the farewell and the desktop's clock are on from the
// start and are switched off by what is given; a size of 0 x 0 stands for no size given.
TEST(WindowArguments, NothingGivenLeavesEveryDefault) {
  std::string error;
  const auto run = ParseWindowArguments({}, error);
  ASSERT_TRUE(run.has_value()) << error;
  EXPECT_FALSE(run->help);
  EXPECT_EQ(run->window.width, 0);
  EXPECT_EQ(run->window.height, 0);
  EXPECT_FALSE(run->window.fullScreen);
  EXPECT_FALSE(run->window.squarePixels);
  EXPECT_TRUE(run->window.vsync);
  EXPECT_EQ(run->window.drawing, "auto");
  EXPECT_FALSE(run->window.log);
  EXPECT_FALSE(run->dataGiven);
  EXPECT_TRUE(run->clockFromDesktop);
  EXPECT_FALSE(run->record.has_value());
  EXPECT_FALSE(run->replay.has_value());
  EXPECT_FALSE(run->frameLog.has_value());
  EXPECT_TRUE(run->farewell);
  EXPECT_FALSE(run->stats);
}

// Each case is a command line that must be accepted, with a predicate on the run it yields. The
// table is walked twice: first its option words are looked up in the usage text, then each line is
// parsed and its predicate asked.
TEST(WindowArguments, EachOptionSetsItsSetting) {
  test::TempDir dir;
  const std::string folder = dir.path.string();
  struct Case {
    std::vector<std::string> args;
    // A std::function and not a plain function pointer, because the "--data" case captures the
    // folder's name.
    std::function<bool(const WindowRun&)> holds;
    const char* what;
  };
  const std::vector<Case> cases = {
      {{"--window", "960x720"},
       [](const WindowRun& r) { return r.window.width == 960 && r.window.height == 720; },
       "the window's size"},
      {{"--window", "160x100"},
       [](const WindowRun& r) { return r.window.width == 160 && r.window.height == 100; },
       "the smallest window"},
      {{"--window", "16384x16384"},
       [](const WindowRun& r) { return r.window.width == 16384 && r.window.height == 16384; },
       "the largest window"},
      {{"--window", "640x480", "--window", "800x600"},
       [](const WindowRun& r) { return r.window.width == 800 && r.window.height == 600; },
       "the last of two sizes"},
      {{"--full-screen"}, [](const WindowRun& r) { return r.window.fullScreen; }, "full screen"},
      {{"--square-pixels"},
       [](const WindowRun& r) { return r.window.squarePixels; },
       "square pixels"},
      {{"--drawing", "gpu"},
       [](const WindowRun& r) { return r.window.drawing == "gpu"; },
       "drawing by the graphics card"},
      {{"--drawing", "cpu"},
       [](const WindowRun& r) { return r.window.drawing == "cpu"; },
       "drawing by the processor"},
      {{"--drawing", "auto"},
       [](const WindowRun& r) { return r.window.drawing == "auto"; },
       "drawing chosen by the desktop"},
      {{"--no-vsync"}, [](const WindowRun& r) { return !r.window.vsync; }, "no vsync"},
      {{"--log"}, [](const WindowRun& r) { return r.window.log; }, "the window's log"},
      {{"--no-farewell"}, [](const WindowRun& r) { return !r.farewell; }, "no farewell"},
      {{"--stats"}, [](const WindowRun& r) { return r.stats; }, "the stats"},
      {{"--data", folder},
       [folder](const WindowRun& r) { return r.dataGiven && r.machine.workingDirectory == folder; },
       "the data folder"},
      {{"--clock", "13:45:30.25"},
       [](const WindowRun& r) {
         // The start clock counts hundredths of a second since midnight: 13 h is 4 680 000, 45 min
         // is 270 000 and 30.25 s is 3025, together 4 953 025.
         return !r.clockFromDesktop && r.machine.startClockCs == 13 * 360000 + 45 * 6000 + 3025;
       },
       "the start clock"},
      {{"--record", "/no-such-folder/session"},
       [](const WindowRun& r) { return r.record == "/no-such-folder/session"; },
       "the recording's path, not yet made"},
      {{"--frame-log", "/no-such-folder/frames"},
       [](const WindowRun& r) { return r.frameLog == "/no-such-folder/frames"; },
       "the frame log's path, not yet made"},
      {{"--host", "0", "--delay", "80"},
       [](const WindowRun& r) {
         // The duel is tested first, so that a run without one fails the case instead of being
         // dereferenced. The delay is given in milliseconds and kept in microseconds: 80 becomes
         // 80 000.
         return r.duel && r.duel->opens && r.duel->port == 0 && r.duel->delayUs == 80'000;
       },
       "a duel opened, with its delay"},
      {{"--join", "192.0.2.1:5"},
       [](const WindowRun& r) {
         return r.duel && !r.duel->opens && r.duel->address == "192.0.2.1:5";
       },
       "a duel joined"},
      {{"--relay", "relay.example", "--join", "kat-rewz"},
       [](const WindowRun& r) {
         // With a relay the address holds the room's code, in capitals and without its separator:
         // "kat-rewz" here and "KAT REWZ" in the next case both give "KATREWZ".
         return r.duel && r.duel->relay == "relay.example" && r.duel->address == "KATREWZ";
       },
       "a room joined at the relay, its code as typed"},
      {{"--relay", "relay.example", "--watch", "KAT REWZ"},
       [](const WindowRun& r) { return r.duel && r.duel->watches && r.duel->address == "KATREWZ"; },
       "a room watched"},
      {{"--full-screen", "--help", "--frobnicate"},
       [](const WindowRun& r) { return r.help && r.window.fullScreen; },
       "help, the words after it unread"},
      {{"-h"}, [](const WindowRun& r) { return r.help; }, "help in short"},
  };
  // --help names every option the arguments take.
  const std::string usage = pc::window::kWindowUsage;
  for (const Case& c : cases) {
    for (const std::string& arg : c.args) {
      // What follows a request for help is not read by the parser, and "--frobnicate" is no
      // option, so the search must stop before it.
      if (arg == "--help" || arg == "-h") break;
      // Values such as "960x720" are passed over.
      if (!arg.starts_with("--")) continue;
      // The line break and two spaces before the word, and the space after it, make the option
      // open its own line of the usage text; a mention inside another option's description does
      // not count, nor does a longer option that begins the same way.
      EXPECT_NE(usage.find("\n  " + arg + " "), std::string::npos) << arg << " is not in --help";
    }
  }
  // No case above uses --replay, which needs a file to read, so its usage line is looked up by
  // itself.
  EXPECT_NE(usage.find("\n  --replay "), std::string::npos);
  for (const Case& c : cases) {
    std::string error;
    const auto run = ParseWindowArguments(c.args, error);
    ASSERT_TRUE(run.has_value()) << c.what << ": " << error;
    EXPECT_TRUE(c.holds(*run)) << c.what;
    // Help is compared in every case, so an option that turned it on by mistake is caught even
    // where the predicate does not look at it.
    const bool helpAsked = std::find(c.args.begin(), c.args.end(), "--help") != c.args.end() ||
                           std::find(c.args.begin(), c.args.end(), "-h") != c.args.end();
    EXPECT_EQ(run->help, helpAsked) << c.what;
  }
}

// A replay brings its keys and closes, and its clock line sets the start unless --clock does.
TEST(WindowArguments, ReplayIsReadWithItsClock) {
  test::TempDir dir;
  const std::string recording = "clock 13:00:00.00\n100 down Esc\n150 up Esc\n200 close\n";
  dir.Write("session", std::vector<uint8_t>(recording.begin(), recording.end()));
  const std::string plain = "100 down Enter\n";
  dir.Write("plain.keys", std::vector<uint8_t>(plain.begin(), plain.end()));
  // Killed while it was played: no close line at its end.
  const std::string cut = "clock 13:00:00.00\n100 down Esc\n150 up Esc\n";
  dir.Write("cut", std::vector<uint8_t>(cut.begin(), cut.end()));
  const std::string session = (dir.path / "session").string();
  const std::string plainKeys = (dir.path / "plain.keys").string();
  const std::string cutSession = (dir.path / "cut").string();
  struct Case {
    std::vector<std::string> args;
    std::size_t keys;
    std::vector<uint64_t> closes;
    bool cutShort;
    bool clockFromDesktop;
    uint32_t startClockCs;  // when not from the desktop
  };
  // Closes are in microseconds: 200 ms gives 200 000, and the cut recording's last input at 150 ms
  // plus 10 s gives 10 150 000. Clocks are in hundredths: 01:02:03.04 is 360 000 + 12 000 + 304 =
  // 372 304, and it wins over the recording's 13:00 whether --clock stands before or after
  // --replay. The plain script has no close line either, yet it is not called cut short and gets
  // no close; it has no clock line.
  const Case cases[] = {
      {{"--replay", session}, 2, {200000}, false, false, 13 * 360000},
      {{"--replay", session, "--clock", "01:02:03.04"}, 2, {200000}, false, false, 372304},
      {{"--clock", "01:02:03.04", "--replay", session}, 2, {200000}, false, false, 372304},
      {{"--replay", plainKeys}, 1, {}, false, true, 0},
      // A cut recording closes the window 10 s after its last input, and says so.
      {{"--replay", cutSession}, 2, {10'150'000}, true, false, 13 * 360000},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto run = ParseWindowArguments(c.args, error);
    // The second word labels a failure, so a case needs at least two words.
    ASSERT_TRUE(run.has_value()) << c.args[1] << ": " << error;
    ASSERT_TRUE(run->replay.has_value());
    EXPECT_EQ(run->replay->keys.size(), c.keys) << c.args[1];
    EXPECT_EQ(run->replay->closeAtUs, c.closes) << c.args[1];
    EXPECT_EQ(run->cutShort.has_value(), c.cutShort) << c.args[1];
    // Whether the notice is there was compared just above; here its wording is checked, with the
    // path of the one cut recording in the table.
    if (run->cutShort) {
      EXPECT_EQ(*run->cutShort, "'" + cutSession +
                                    "' has no close line, cut short: the replay ends 10 s after "
                                    "its last input");
    }
    EXPECT_EQ(run->clockFromDesktop, c.clockFromDesktop) << c.args[1];
    // A start taken from the desktop has no fixed value to compare, so the 0 in the plain script's
    // row is not looked at.
    if (!c.clockFromDesktop) {
      EXPECT_EQ(run->machine.startClockCs, c.startClockCs) << c.args[1];
    }
  }
}

// The refusals that name the replay say it as the headless runner says its --keys, with the
// option's name: the two programs read their scripts alike.
TEST(WindowArguments, ReplayIsRefusedAsTheHeadlessRunnerRefusesKeys) {
  test::TempDir dir;
  // The text stops inside its third line, in the middle of a key's name and without a line break.
  // The cut recording of the test above ends after a whole line and is therefore accepted.
  const std::string cut = "clock 12:00:00.00\n100 down Space\n200 up Spa";
  dir.Write("cut", std::vector<uint8_t>(cut.begin(), cut.end()));
  const std::string missing = (dir.path / "missing").string();
  const std::string cutFile = (dir.path / "cut").string();
  // A path that cannot be read is reported under the option's name; once the text is read, the
  // message starts with the file's path and the number of the line at fault.
  const struct {
    std::string path, error;
  } cases[] = {
      {missing, "--replay: cannot read '" + missing + "': No such file or directory"},
      {dir.path.string(),
       "--replay: cannot read '" + dir.path.string() + "': a folder, not a regular file"},
      {cutFile, cutFile + ": key script line 3: cut short: the recording ends inside this line"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseWindowArguments({"--replay", c.path}, error).has_value()) << c.path;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
