// The paced clock of the window and the page, and the recordings they write: a recording's
// lines read back as the inputs that were written, and the clock keeps to real time without
// ever running ahead of it or catching up in a burst.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hosts/common/input_path.h"
#include "hosts/common/key_script.h"
#include "hosts/common/paced_clock.h"
#include "hosts/common/physical_keys.h"
#include "hosts/headless/arguments.h"
#include "test_machine.h"

namespace {

TEST(PacedClock, WaitsEndWhenRealTimeReachesTheDeadline) {
  pc::PacedClock clock(1000);  // switched on at real 1000 µs
  EXPECT_EQ(clock.BeginWait(110000, 2000), 111000u);
  clock.MoveTo(110000);
  EXPECT_EQ(clock.NowUs(), 110000u);
  // Running a little late (drawing took 20 ms): the next deadline comes at its own time,
  // already passed, so the clock makes up the lag at once.
  EXPECT_EQ(clock.BeginWait(120000, 131000), 121000u);
  clock.MoveTo(120000);
  // Twice as fast (tests of the page).
  pc::PacedClock fast(0, 2.0);
  EXPECT_EQ(fast.BeginWait(100000, 0), 50000u);
}

TEST(PacedClock, AHostFarBehindMakesTheClockWaitInsteadOfRushing) {
  pc::PacedClock clock(0);
  clock.BeginWait(100000, 0);
  clock.MoveTo(100000);
  // The window was dragged for a second: the wait for 110 ms begins at real 1.1 s.
  EXPECT_EQ(clock.BeginWait(110000, 1100000), 1100000u);  // ends at once, the second given up
  clock.MoveTo(110000);
  // From there the clock goes on at the pace of real time, not in a burst.
  EXPECT_EQ(clock.BeginWait(220000, 1100500), 1210000u);
  EXPECT_EQ(clock.VirtualUsOf(1150000), 160000u);
  // Behind by no more than the greatest lag: nothing is given up.
  pc::PacedClock near(0);
  EXPECT_EQ(near.BeginWait(100000, 100000 + pc::kGreatestLagUs), 100000u);
}

TEST(PacedClock, AClockRunAheadWithoutPacingIsPacedAgainFromWhereItStands) {
  pc::PacedClock clock(0, 2.0);
  clock.MoveTo(60000000);  // a minute of the clock in no real time
  clock.PaceFrom(1000000);
  EXPECT_EQ(clock.RealUsOf(60000000), 1000000u);
  EXPECT_EQ(clock.BeginWait(60100000, 1000000), 1050000u);  // not a minute of sleep
  EXPECT_EQ(clock.VirtualUsOf(1020000), 60040000u);
}

TEST(PacedClock, InputEndsAWaitAtItsMomentWithinTheWait) {
  struct Case {
    uint64_t startUs, realUs, deadlineUs, want;
  };
  for (const Case& c : {Case{50000, 70000, 110000, 70000},     // the moment it came
                        Case{50000, 50000, 110000, 50001},     // never where the wait began
                        Case{50000, 200000, 110000, 110000},   // never past the deadline
                        Case{50000, 20000, 110000, 50001}}) {  // never back
    pc::PacedClock clock(0);
    clock.MoveTo(c.startUs);
    EXPECT_EQ(clock.WakeAt(c.realUs, c.deadlineUs), c.want) << c.realUs;
  }
}

TEST(Recording, LinesReadBackAsTheInputsWritten) {
  const pc::PcKey space{0x39}, up{0x48, pc::KeyKind::kExtended}, pause{0x45, pc::KeyKind::kPause};
  const std::vector<pc::KeyInput> inputs = {
      pc::KeyInput::Press(118236, space),  pc::KeyInput::Release(5142000, space),
      pc::KeyInput::Press(5142001, up),    pc::KeyInput::Release(5142010, up),
      pc::KeyInput::Press(6000100, pause), pc::KeyInput::Byte(6000100, 0xE0)};
  std::string text = pc::ClockLine(20 * 360000 + 12 * 6000 + 22 * 100 + 60) + "\n";
  for (const pc::KeyInput& input : inputs) text += pc::KeyLine(input) + "\n";
  text += pc::CloseLine(8690528) + "\n";
  EXPECT_NE(text.find("\n118.236 down Space\n5142 up Space\n5142.001 down Up\n"), std::string::npos)
      << text;
  std::string error;
  const auto script = pc::ParseKeyScript(text, error);
  ASSERT_TRUE(script) << error;
  EXPECT_EQ(script->startClockCs, 20u * 360000 + 12 * 6000 + 22 * 100 + 60);
  EXPECT_EQ(script->keys, inputs);
  EXPECT_EQ(script->closeAtUs, std::vector<uint64_t>{8690528});
  EXPECT_EQ(pc::ClockLine(0), "clock 00:00:00.00");
  // A plain key script has no clock and may end without a newline.
  const auto plain = pc::ParseKeyScript("100 down Esc", error);
  ASSERT_TRUE(plain) << error;
  EXPECT_FALSE(plain->startClockCs);
  EXPECT_EQ(plain->keys.size(), 1u);
}

// The recording's clock line starts the PC unless --clock names another time.
TEST(Recording, ClockLineSetsTheStartUnlessTheCommandLineDoes) {
  test::TempDir dir;
  const std::string text = "clock 20:12:22.60\n100 down Esc\n";
  dir.Write("rec", std::vector<uint8_t>(text.begin(), text.end()));
  const std::string rec = (dir.path / "rec").string(), data = dir.path.string();
  std::string error;
  auto run = pc::ParseHeadlessArguments({"--data", data, "--keys", rec}, error);
  ASSERT_TRUE(run) << error;
  EXPECT_EQ(run->machine.startClockCs, 20u * 360000 + 12 * 6000 + 22 * 100 + 60);
  for (const auto& args : {std::vector<std::string>{"--clock", "08:00:00.00", "--keys", rec},
                           std::vector<std::string>{"--keys", rec, "--clock", "08:00:00.00"}}) {
    std::vector<std::string> all = {"--data", data};
    all.insert(all.end(), args.begin(), args.end());
    run = pc::ParseHeadlessArguments(all, error);
    ASSERT_TRUE(run) << error;
    EXPECT_EQ(run->machine.startClockCs, 8u * 360000);
  }
}

// A recording without its close ends 10 s after its last input; a key script without a clock
// line is no recording and may end without a close, and a recording with its close keeps it.
TEST(Recording, ACutRecordingGetsItsCloseTenSecondsAfterItsLastInput) {
  const struct {
    std::string text;
    std::vector<uint64_t> closes;  // after CloseCutRecording
    bool closed;                   // CloseCutRecording gave the close
  } cases[] = {
      {"clock 12:00:00.00\n100 down Esc\n150.5 up Esc\n", {10'150'500}, true},
      {"clock 12:00:00.00\n100 down Esc\n# the last\n5000 byte E0\n\n", {15'000'000}, true},
      {"clock 12:00:00.00\n", {10'000'000}, true},  // nothing but its clock
      {"clock 12:00:00.00\n100 down Esc\n200 close\n", {200'000}, false},
      {"clock 12:00:00.00\n100 close\n150 down Esc\n", {100'000}, false},
      {"100 down Esc\n150 up Esc\n", {}, false},
      {"100 down Esc\n150 up Esc\n300 close\n", {300'000}, false},
      {"", {}, false},
  };
  for (const auto& c : cases) {
    std::string error;
    auto script = pc::ParseKeyScript(c.text, error);
    ASSERT_TRUE(script.has_value()) << c.text << ": " << error;
    const std::vector<pc::KeyInput> keys = script->keys;
    const std::optional<uint64_t> close = pc::CloseCutRecording(*script);
    EXPECT_EQ(close.has_value(), c.closed) << c.text;
    if (close) {
      EXPECT_EQ(*close, c.closes.back()) << c.text;
    }
    EXPECT_EQ(script->closeAtUs, c.closes) << c.text;
    EXPECT_EQ(script->keys, keys) << c.text;
  }
}

// The headless runner closes a cut recording and says so, unless --until says where the run
// stops: then it stops there, as before.
TEST(Recording, TheHeadlessRunnerClosesACutRecordingUnlessUntilIsGiven) {
  test::TempDir dir;
  const auto file = [&](const std::string& name, const std::string& text) {
    dir.Write(name, std::vector<uint8_t>(text.begin(), text.end()));
    return (dir.path / name).string();
  };
  const std::string cut = file("cut", "clock 20:12:22.60\n100 down Esc\n120 up Esc\n");
  const std::string closed = file("closed", "clock 20:12:22.60\n100 down Esc\n900 close\n");
  const std::string plain = file("plain", "100 down Esc\n120 up Esc\n");
  const std::string said =
      "'" + cut + "' has no close line, cut short: the replay ends 10 s after its last input";
  const struct {
    std::vector<std::string> args;
    std::size_t keys;
    std::vector<uint64_t> closes;
    bool cutShort;
  } cases[] = {
      {{"--keys", cut}, 2, {10'120'000}, true},
      {{"--keys", cut, "--until", "5000"}, 2, {}, false},
      {{"--until", "60000", "--keys", cut}, 2, {}, false},
      {{"--keys", closed}, 1, {900'000}, false},
      {{"--keys", plain}, 2, {}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--data", dir.path.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string error;
    const auto run = pc::ParseHeadlessArguments(args, error);
    ASSERT_TRUE(run.has_value()) << error;
    const std::string what = c.args[0] + " " + c.args[1];
    EXPECT_EQ(run->host.keys.size(), c.keys) << what;
    EXPECT_EQ(run->host.closeAtUs, c.closes) << what;
    EXPECT_EQ(run->cutShort.has_value(), c.cutShort) << what;
    if (run->cutShort) {
      EXPECT_EQ(*run->cutShort, said);
    }
  }
}

// Every key that a host sends (the physical keys of the desktop and the page, the pads' keys
// among them) is written to a recording by a name that the reader reads back.
TEST(Recording, EveryKeyAHostCanSendReadsBack) {
  std::string text = pc::ClockLine(12 * 360000) + "\n";
  std::vector<pc::KeyInput> written;
  uint64_t us = 1000;
  for (const pc::PhysicalKey& key : pc::PhysicalKeys()) {
    for (const pc::KeyInput input :
         {pc::KeyInput::Press(us, key.pcKey), pc::KeyInput::Release(us + 250, key.pcKey)}) {
      written.push_back(input);
      text += pc::KeyLine(input) + "\n";
    }
    us += 1000;
  }
  std::string error;
  const auto script = pc::ParseKeyScript(text, error);
  ASSERT_TRUE(script) << error;
  EXPECT_EQ(script->keys, written);
}

// What a host playing a recording does at each moment of its clock.
TEST(ScriptPlayer, HandsEachInputAndCloseOnceTheirMomentHasCome) {
  std::string error;
  auto script = pc::ParseKeyScript("100 down Esc\n100.5 up Esc\n250 close\n", error);
  ASSERT_TRUE(script) << error;
  test::TestPc m;
  const pc::KeyScript played = *script;
  pc::ScriptPlayer player(std::move(*script));
  // The path records what it hands over: the recording reads back as the script.
  pc::InputPath path;
  std::string recorded;
  path.RecordTo([&](std::string_view line) { (recorded += line) += '\n'; });
  const pc::PcKey esc{0x01};
  m.Run([&] {
    pc::Machine& machine = pc::Machine::Current();
    EXPECT_EQ(player.NextUs(), 100000u);
    player.HandDue(path, machine, 99999);
    EXPECT_FALSE(machine.Keyboard().IsHeld(esc));
    player.HandDue(path, machine, 100000);
    EXPECT_TRUE(machine.Keyboard().IsHeld(esc));
    EXPECT_EQ(player.NextUs(), 100500u);
    player.HandDue(path, machine, 249000);
    EXPECT_FALSE(machine.Keyboard().IsHeld(esc));
    EXPECT_FALSE(machine.CloseRequested());
    player.HandDue(path, machine, 250000);
    EXPECT_TRUE(machine.CloseRequested());
    EXPECT_EQ(player.NextUs(), pc::kNever);
  });
  EXPECT_EQ(path.Handed(), 2u);
  const auto again = pc::ParseKeyScript(recorded, error);
  ASSERT_TRUE(again) << error << "\n" << recorded;
  EXPECT_EQ(again->keys, played.keys);
  EXPECT_EQ(again->closeAtUs, played.closeAtUs);
}

}  // namespace
