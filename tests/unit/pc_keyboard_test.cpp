// The keyboard of the stand-in PC on its own and with the machine: the typematic repeat, the
// serial link and the controller's acknowledgement, the keyboard's 16-byte buffer and its
// overrun; and the PC's clocks: the DOS time of day in timer ticks, the exact delay, and the
// refresh at which a picture appears.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "duel/fight_screen.h"
#include "graphics/screen.h"
#include "pc/keyboard_device.h"
#include "pc/scancodes.h"
#include "pc/vga.h"
#include "platform/keyboard.h"
#include "test_machine.h"

namespace {

using pc::KeyInput;
using pc::PcKey;

struct Arrival {
  uint64_t us;
  uint8_t byte;
  friend bool operator==(const Arrival&, const Arrival&) = default;
};

std::ostream& operator<<(std::ostream& out, const Arrival& a) {
  char text[32];
  std::snprintf(text, sizeof text, "%02X at %llu us", unsigned{a.byte},
                static_cast<unsigned long long>(a.us));
  return out << text;
}

PcKey Key(const char* name) { return *pc::KeyByName(name); }

// The keyboard alone, with a handler that takes every byte the moment it arrives: reads port
// 60h and ends the interrupt. Returns the bytes with the moments they arrived.
std::vector<Arrival> RunKeyboard(const std::vector<KeyInput>& inputs, uint64_t endUs) {
  pc::Keyboard keyboard;
  std::vector<Arrival> got;
  std::size_t next = 0;
  for (;;) {
    const uint64_t input = next < inputs.size() ? inputs[next].us : pc::kNever;
    const uint64_t at = std::min(input, keyboard.NextEventUs());
    if (at > endUs) break;
    if (input == at) {
      keyboard.Take(inputs[next++]);
    } else {
      keyboard.AdvanceTo(at);
    }
    if (keyboard.InterruptRequested()) {
      keyboard.BeginInterrupt();
      got.push_back({at, keyboard.ReadData(at)});
      keyboard.EndOfInterrupt(at);
    }
  }
  return got;
}

constexpr uint64_t kMs = 1000;
// The figures the keyboard must keep: first repeat 500 ms after the make code, then one every
// 91.74 ms (10.9 a second), one byte a millisecond on the link.
constexpr uint64_t kDelay = 500000, kPeriod = 91740, kByte = 1000;

struct TypematicCase {
  const char* name;
  std::vector<KeyInput> inputs;
  std::vector<Arrival> bytes;
};

// A held key repeating every period from the first repeat until `upUs`, each make code a
// millisecond after its moment.
std::vector<Arrival> Repeats(uint64_t downUs, uint64_t upUs, uint8_t make) {
  std::vector<Arrival> bytes;
  for (uint64_t at = downUs + kDelay; at < upUs; at += kPeriod) bytes.push_back({at + kByte, make});
  return bytes;
}

std::vector<Arrival> Join(std::initializer_list<std::vector<Arrival>> parts) {
  std::vector<Arrival> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(Typematic, TimelinesByteByByte) {
  const PcKey a = Key("A"), d = Key("D"), up = Key("Up"), pause = Key("Pause");
  const TypematicCase cases[] = {
      {"A held 400 ms: no repeat yet",
       {KeyInput::Press(0, a), KeyInput::Release(400 * kMs, a)},
       {{1000, 0x1E}, {401000, 0x9E}}},
      {"A held 600 ms: the first repeat at 500 ms, the second a period later",
       {KeyInput::Press(0, a), KeyInput::Release(600 * kMs, a)},
       {{1000, 0x1E}, {501000, 0x1E}, {592740, 0x1E}, {601000, 0x9E}}},
      {"A held 2000 ms: seventeen repeats",
       {KeyInput::Press(0, a), KeyInput::Release(2000 * kMs, a)},
       Join({{{1000, 0x1E}}, Repeats(0, 2000 * kMs, 0x1E), {{2001000, 0x9E}}})},
      {"two keys overlapping: the second takes the repeat, and keeps it when the first comes up",
       {KeyInput::Press(0, a), KeyInput::Press(700 * kMs, d), KeyInput::Release(900 * kMs, a),
        KeyInput::Release(1500 * kMs, d)},
       Join({{{1000, 0x1E}},
             Repeats(0, 700 * kMs, 0x1E),
             {{701000, 0x20}, {901000, 0x9E}},
             Repeats(700 * kMs, 1500 * kMs, 0x20),
             {{1501000, 0xA0}}})},
      {"the last key released first: the one still held does not repeat again",
       {KeyInput::Press(0, a), KeyInput::Press(300 * kMs, d), KeyInput::Release(1000 * kMs, d),
        KeyInput::Release(1500 * kMs, a)},
       Join({{{1000, 0x1E}, {301000, 0x20}},
             Repeats(300 * kMs, 1000 * kMs, 0x20),
             {{1001000, 0xA0}, {1501000, 0x9E}}})},
      {"an extended key repeats with its prefix",
       {KeyInput::Press(0, up), KeyInput::Release(700 * kMs, up)},
       {{1000, 0xE0},
        {2000, 0x48},
        {501000, 0xE0},
        {502000, 0x48},
        {592740, 0xE0},
        {593740, 0x48},
        {684480, 0xE0},
        {685480, 0x48},
        {701000, 0xE0},
        {702000, 0xC8}}},
      {"Pause held 2000 ms: its six bytes once, nothing when released",
       {KeyInput::Press(0, pause), KeyInput::Release(2000 * kMs, pause)},
       {{1000, 0xE1}, {2000, 0x1D}, {3000, 0x45}, {4000, 0xE1}, {5000, 0x9D}, {6000, 0xC5}}},
      {"Pause pressed while A repeats ends A's repeat",
       {KeyInput::Press(0, a), KeyInput::Press(600 * kMs, pause),
        KeyInput::Release(700 * kMs, pause), KeyInput::Release(1000 * kMs, a)},
       {{1000, 0x1E},
        {501000, 0x1E},
        {592740, 0x1E},
        {601000, 0xE1},
        {602000, 0x1D},
        {603000, 0x45},
        {604000, 0xE1},
        {605000, 0x9D},
        {606000, 0xC5},
        {1001000, 0x9E}}},
      {"a second press of a held key and a release of a key that is up do nothing",
       {KeyInput::Press(0, a), KeyInput::Press(100 * kMs, a), KeyInput::Release(200 * kMs, a),
        KeyInput::Release(300 * kMs, a), KeyInput::Release(300 * kMs, d)},
       {{1000, 0x1E}, {201000, 0x9E}}},
      {"a raw byte goes out once, without any repeat", {KeyInput::Byte(0, 0x1E)}, {{1000, 0x1E}}},
  };
  for (const TypematicCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunKeyboard(c.inputs, 3000 * kMs), c.bytes);
  }
}

// ---- The serial link and the controller, with the machine and a handler of interrupt 9 --------

struct HandlerLog {
  std::vector<Arrival> bytes;
  bool readPort = true;
  bool endInterrupt = true;
  test::TestPc* pc = nullptr;
};
HandlerLog handlerLog;

void LoggingHandler() {
  HandlerLog& log = handlerLog;
  const uint8_t byte = log.readPort ? pc::In(0x60) : 0;
  log.bytes.push_back({log.pc->host.NowUs(), byte});
  const uint8_t v = pc::In(0x61);
  pc::Out(0x61, static_cast<uint8_t>(v | 0x80));  // the acknowledge pulse
  if (log.endInterrupt) {
    pc::Out(0x61, static_cast<uint8_t>(v & 0x7F));
    pc::Out(0x20, 0x20);
  }
}

// Runs a program with LoggingHandler on interrupt 9 for `ms` of virtual time.
pc::RunReport RunWithHandler(test::TestPc& pc, uint64_t ms) {
  handlerLog.bytes.clear();
  handlerLog.pc = &pc;
  return pc.Run([&] {
    const pc::InterruptHandler saved = pc::GetVector(9);
    pc::SetVector(9, &LoggingHandler);
    while (pc::MillisecondsSinceStart() < ms) pc::Halt();
    pc::SetVector(9, saved);
  });
}

TEST(SerialLink, PauseComesOneByteAnInterruptAMillisecondApart) {
  handlerLog.readPort = handlerLog.endInterrupt = true;
  test::TestPc pc(pc::MachineSettings{}, test::TestPc::Keys("10 down Pause\n20 up Pause\n"));
  RunWithHandler(pc, 50);
  const std::vector<Arrival> want = {{11000, 0xE1}, {12000, 0x1D}, {13000, 0x45},
                                     {14000, 0xE1}, {15000, 0x9D}, {16000, 0xC5}};
  EXPECT_EQ(handlerLog.bytes, want);
}

TEST(SerialLink, TheNextByteComesOnlyOnceTheHandlerReadAndAcknowledged) {
  struct Case {
    const char* name;
    bool readPort, endInterrupt;
    std::size_t bytes;
  };
  const Case cases[] = {
      // Pause's six bytes, A's make code and A's eleven repeats up to 1500 ms.
      {"reads port 60h and ends the interrupt", true, true, 18},
      {"reads port 60h but never ends the interrupt", true, false, 1},
      {"ends the interrupt without reading port 60h", false, true, 1},
      {"does neither", false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    handlerLog.readPort = c.readPort;
    handlerLog.endInterrupt = c.endInterrupt;
    test::TestPc pc(pc::MachineSettings{}, test::TestPc::Keys("10 down Pause\n20 down A\n"));
    RunWithHandler(pc, 1500);  // A repeats meanwhile: still nothing more
    EXPECT_EQ(handlerLog.bytes.size(), c.bytes);
    if (!c.endInterrupt) {
      // Port 61h keeps what the handler wrote: the acknowledge bit still high.
      EXPECT_EQ(pc.machine.SystemControlPortB() & 0x80, 0x80);
    }
  }
  handlerLog.readPort = handlerLog.endInterrupt = true;
}

// ---- The keyboard's buffer, through the game's own handler -----------------------------------

struct BufferRun {
  std::vector<uint8_t> bytes;  // as the game's handler took them
  std::set<int> held;          // KeyDown entries set at the end
};

std::vector<uint8_t> gameBytes;
void GameHandlerWithLog() {
  gameBytes.push_back(pc::In(0x60));
  KeyboardHandler();
}

BufferRun RunGameHandler(const std::vector<KeyInput>& inputs, uint64_t ms) {
  pc::HeadlessOptions options = test::TestPc::Quiet();
  options.keys = inputs;
  test::TestPc pc(pc::MachineSettings{}, options);
  gameBytes.clear();
  BufferRun run;
  pc.Run([&] {
    InstallKeyboard();
    pc::SetVector(9, &GameHandlerWithLog);
    while (pc::MillisecondsSinceStart() < ms) pc::Halt();
    for (int i = 0; i <= 128; ++i)
      if (KeyDown[i] != 0) run.held.insert(i);
    RestoreKeyboard();
  });
  run.bytes = gameBytes;
  return run;
}

std::vector<uint8_t> BytesOf(const std::vector<KeyInput>& inputs) {
  std::vector<uint8_t> bytes;
  for (const KeyInput& i : inputs) {
    const auto b =
        i.kind == KeyInput::Kind::kPress ? pc::PressBytes(i.key) : pc::ReleaseBytes(i.key);
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  return bytes;
}

TEST(KeyboardBuffer, AStormReachesTheGameAsSixteenBytesAndTheOverrunCodeAndNoKeySticks) {
  // Five keys go down first; then 190 presses and releases of ten other keys; within the storm
  // A, D and W come up, while Up and Ctrl stay held. 200 transitions in 10 ms.
  const PcKey held[] = {Key("A"), Key("D"), Key("W"), Key("Up"), Key("Ctrl")};
  const char* noise[] = {"Q", "E", "R", "T", "Y", "Left", "Right", "Down", "Z", "X"};
  std::vector<KeyInput> inputs;
  uint64_t us = 100000;
  for (PcKey k : held) inputs.push_back(KeyInput::Press(us, k)), us += 50;
  for (int i = 0; i < 95; ++i) {
    const PcKey k = Key(noise[i % 10]);
    inputs.push_back(KeyInput::Press(us, k)), us += 25;
    inputs.push_back(KeyInput::Release(us, k)), us += 25;
    if (i == 50) inputs.push_back(KeyInput::Release(us, held[0]));
    if (i == 60) inputs.push_back(KeyInput::Release(us, held[1]));
    if (i == 70) inputs.push_back(KeyInput::Release(us, held[2]));
  }
  ASSERT_EQ(inputs.size(), 198u);
  inputs.push_back(KeyInput::Press(us, Key("Q")));
  inputs.push_back(KeyInput::Release(us, Key("Q")));
  ASSERT_LE(us - 100000, 10000u);

  // The last key pressed, Q, came up: nothing repeats.
  const BufferRun run = RunGameHandler(inputs, 550);
  const std::vector<uint8_t> storm = BytesOf(inputs);
  const auto overrun = std::find(run.bytes.begin(), run.bytes.end(), pc::kOverrunCode);
  ASSERT_NE(overrun, run.bytes.end()) << "no overrun";
  const std::size_t before = static_cast<std::size_t>(overrun - run.bytes.begin());
  EXPECT_LE(before, 16u);
  // In order: what came before the overrun code is the beginning of the storm.
  EXPECT_TRUE(std::equal(run.bytes.begin(), overrun, storm.begin()));
  // Afterwards only the break codes of the keys that came up meanwhile: A, D and W.
  EXPECT_EQ(std::vector<uint8_t>(overrun + 1, run.bytes.end()),
            (std::vector<uint8_t>{0x9E, 0xA0, 0x91}));
  // Up (72) and Ctrl (29) are held; entry 0 is the overrun code's, by the game's own rule.
  EXPECT_EQ(run.held, (std::set<int>{0, 29, 72}));
}

TEST(KeyboardBuffer, TypingAtAFastPaceNeverOverruns) {
  // 200 transitions, a key every 40 ms (25 a second) with 15 ms holds, extended keys among them.
  const char* keys[] = {"A", "Up", "S", "Right", "D", "Enter", "PageDown", "Space"};
  std::vector<KeyInput> inputs;
  for (int i = 0; i < 100; ++i) {
    const uint64_t at = 100000 + static_cast<uint64_t>(i) * 40000;
    inputs.push_back(KeyInput::Press(at, Key(keys[i % 8])));
    inputs.push_back(KeyInput::Release(at + 15000, Key(keys[i % 8])));
  }
  const BufferRun run = RunGameHandler(inputs, 4200);
  EXPECT_EQ(run.bytes, BytesOf(inputs));
  EXPECT_TRUE(run.held.empty());
}

// ---- The clocks ---------------------------------------------------------------------------------

constexpr uint64_t kTickUs = 54925;

TEST(DosClock, StepsWithTheTimerTickByFiveOrSixHundredths) {
  struct Case {
    const char* name;
    uint32_t startCs;
  };
  const Case cases[] = {
      {"noon", 12 * 360000},
      {"across a minute", 12 * 360000 + 59 * 100 + 90},
      {"across midnight", 24 * 360000 - 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::MachineSettings s;
    s.startClockCs = c.startCs;
    test::TestPc pc(s);
    std::vector<int> steps;
    pc.Run([&] {
      auto cs = [] {
        const pc::TimeOfDay t = pc::DosGetTime();
        return t.hours * 360000 + t.minutes * 6000 + t.seconds * 100 + t.hundredths;
      };
      int last = cs();
      for (int tick = 1; tick <= 400; ++tick) {
        const uint64_t before = pc.host.NowUs();
        while (cs() == last) pc::Halt();
        // The time changes exactly at the next tick.
        EXPECT_EQ(pc.host.NowUs(), (before / kTickUs + 1) * kTickUs);
        const int now = cs();
        steps.push_back((now - last + 8640000) % 8640000);
        last = now;
      }
    });
    const int fives = static_cast<int>(std::count(steps.begin(), steps.end(), 5));
    const int sixes = static_cast<int>(std::count(steps.begin(), steps.end(), 6));
    EXPECT_EQ(fives + sixes, 400) << "a step other than 5 or 6";
    // 5.4925 hundredths a tick on average.
    EXPECT_NEAR((5.0 * fives + 6.0 * sixes) / 400.0, 5.4925, 0.01);
  }
}

TEST(DosClock, ReadsAsTheMeasuredSequence) {
  // Ticks from BIOS tick 788398 on (12:01:43.16 set at power-on), as DOS shows them.
  pc::MachineSettings s;
  s.startClockCs = 12 * 360000 + 1 * 6000 + 43 * 100 + 16;
  test::TestPc pc(s);
  std::vector<int> hundredths;
  pc.Run([&] {
    for (int tick = 0; tick < 8; ++tick) {
      hundredths.push_back(pc::DosGetTime().hundredths);
      const uint64_t next = (pc.host.NowUs() / kTickUs + 1) * kTickUs;
      while (pc.host.NowUs() < next) pc::Halt();
    }
  });
  EXPECT_EQ(hundredths, (std::vector<int>{15, 20, 25, 31, 36, 42, 47, 53}));
}

TEST(DelayMs, LastsExactlyTheAskedTimeWhereverItBegins) {
  struct Case {
    uint64_t startUs;
    uint16_t ms;
  };
  const Case cases[] = {{0, 1}, {300, 1}, {999, 1}, {14286, 5}, {54925, 50}, {1500, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.startUs << " us, " << c.ms << " ms");
    test::TestPc pc;
    pc.Run([&] {
      while (pc.host.NowUs() < c.startUs) pc::Halt(c.startUs);
      ASSERT_EQ(pc.host.NowUs(), c.startUs);
      DelayMs(c.ms);
      EXPECT_EQ(pc.host.NowUs(), c.startUs + c.ms * 1000u);
    });
  }
}

// The duel's frame wait of 11 hundredths takes two ticks, now and then three: a duel frame
// (its picture shown at a retrace, then the wait) lasts about 110 ms, sometimes about 165 ms.
TEST(DosClock, DuelFramesTakeTwoTicksAndNowAndThenThree) {
  test::TestPc pc;
  std::vector<uint64_t> frameUs;
  pc.Run([&] {
    std::vector<uint8_t> frame(pc::kScreenBytes);
    pc::BiosSetVideoMode(0x13);
    LastFrameStamp = 0;
    for (int i = 0; i < 300; ++i) {
      frame[0] = static_cast<uint8_t>(i);
      ShowBuffer(frame.data());
      WaitFrame(11);
      frameUs.push_back(pc.host.NowUs());
    }
  });
  int two = 0, three = 0;
  for (std::size_t i = 2; i < frameUs.size(); ++i) {
    const uint64_t gap = frameUs[i] - frameUs[i - 1];
    if (gap == 2 * kTickUs) {
      ++two;
    } else if (gap == 3 * kTickUs) {
      ++three;
    } else {
      ADD_FAILURE() << "a frame of " << gap << " us";
    }
  }
  EXPECT_GT(three, 0);
  EXPECT_GT(two, 3 * three);
}

// ---- The refresh a picture appears at -----------------------------------------------------------

TEST(Refresh, AFrameCopiedDuringARetraceIsShownInTheRefreshThatFollowsIt) {
  struct Case {
    const char* name;
    uint64_t copyAfterRetraceStartUs;  // into refresh 10
    uint64_t shownInRefresh;
  };
  const Case cases[] = {
      {"copied at the retrace's start", 0, 10},
      {"copied late in the retrace", pc::kRetraceUs - 1, 10},
      {"copied just after the retrace", pc::kRetraceUs, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestPc pc;
    pc.Run([&] {
      pc::BiosSetVideoMode(0x13);
      const uint64_t copyUs = pc::RefreshStartUs(10) + c.copyAfterRetraceStartUs;
      while (pc.host.NowUs() < copyUs) pc::Halt(copyUs);
      const std::size_t shown = pc.host.PicturesPresented();
      std::fill_n(pc::ScreenMemory(), pc::kScreenBytes, uint8_t{7});
      const uint64_t drawnUs = pc::DrawingStartUs(c.shownInRefresh);
      while (pc.host.NowUs() < drawnUs - 1) pc::Halt(drawnUs - 1);
      EXPECT_EQ(pc.host.PicturesPresented(), shown) << "shown too early";
      while (pc.host.NowUs() < drawnUs) pc::Halt(drawnUs);
      EXPECT_EQ(pc.host.PicturesPresented(), shown + 1);
      EXPECT_EQ(pc.host.Screen()[0], 7);
    });
  }
}

}  // namespace
