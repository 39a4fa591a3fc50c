// The rule of a duel in lockstep, between two machines joined by a pair of queues in place of
// the connection, with a clock of real time the tests move by hand: every key of either machine
// takes effect at its moment on both, in the same order; the horizons let each clock move on
// only as far as the other has sent; each seat sends only its own keys; and whatever the other
// machine sends that breaks the rule, or its silence, or a picture that differs, ends the duel
// in one line and nothing is sent after it.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "apps/game_keys.h"
#include "hosts/common/input_path.h"
#include "hosts/common/key_script.h"
#include "hosts/net/lockstep.h"
#include "hosts/net/protocol.h"
#include "hosts/net/seats.h"
#include "pc/keyboard_device.h"
#include "pc/scancodes.h"
#include "queue_link.h"
#include "test_machine.h"

// Inputs in failures as a recording has them: "150 down A".
namespace pc::net {
static void PrintTo(const Input& input, std::ostream* out) { *out << KeyLine(input.AsKeyInput()); }
}  // namespace pc::net

namespace {

using pc::KeyInput;
using pc::KeyTransition;
using pc::PcKey;
using pc::net::Bye;
using pc::net::ByeCode;
using pc::net::Check;
using pc::net::Ending;
using pc::net::Frame;
using pc::net::Horizon;
using pc::net::Input;
using pc::net::Lockstep;
using pc::net::Screen;
using pc::net::Seat;

constexpr uint64_t kDelayUs = 100'000;

// The seats' keys as the game gives them.
const pc::net::SeatKeys& GameSeatKeys() {
  static const pc::net::SeatKeys keys(apps::DuelGameKeys());
  return keys;
}

PcKey Key(std::string_view name) {
  const std::optional<PcKey> key = pc::KeyByName(name);
  if (!key) throw std::invalid_argument("no key named " + std::string(name));
  return *key;
}

KeyTransition Down(std::string_view name) { return {Key(name), true}; }
KeyTransition Up(std::string_view name) { return {Key(name), false}; }

Input Pressed(uint64_t us, std::string_view name) {
  return Input{us, KeyInput::Kind::kPress, Key(name)};
}
Input Released(uint64_t us, std::string_view name) {
  return Input{us, KeyInput::Kind::kRelease, Key(name)};
}

const char* SeatName(Seat seat) { return seat == Seat::kLeft ? "left" : "right"; }
const char* ScreenName(Screen screen) {
  switch (screen) {
    case Screen::kOptions:
      return "options";
    case Screen::kDuel:
      return "duel";
    case Screen::kOther:
      break;
  }
  return "other";
}

using pc::test::QueueLink;

// One machine facing a hand-written other machine: `in` is what the other sends, `out` what
// this one sent.
struct Facing {
  explicit Facing(Seat seat)
      : lockstep(link, GameSeatKeys(), seat, kDelayUs, [this] { return realUs; }) {}
  std::deque<Frame> in, out;
  QueueLink link{out, in};
  uint64_t realUs = 0;
  pc::net::SeatLockstep lockstep;
};

// Two machines, each with its own PC whose input path records what its keyboard took.
struct Pair {
  Pair()
      : left(leftLink, GameSeatKeys(), Seat::kLeft, kDelayUs, [this] { return realUs; }),
        right(rightLink, GameSeatKeys(), Seat::kRight, kDelayUs, [this] { return realUs; }) {
    leftPath.RecordTo([this](std::string_view line) { leftLines.emplace_back(line); });
    rightPath.RecordTo([this](std::string_view line) { rightLines.emplace_back(line); });
  }
  // Each machine takes all the other has sent.
  void Exchange() {
    EXPECT_TRUE(left.Pump(0)) << left.EndLine();
    EXPECT_TRUE(right.Pump(0)) << right.EndLine();
  }
  void HandBoth(uint64_t clockUs) {
    left.HandDue(leftPath, leftPc.machine, clockUs);
    right.HandDue(rightPath, rightPc.machine, clockUs);
  }

  std::deque<Frame> toLeft, toRight;
  QueueLink leftLink{toRight, toLeft}, rightLink{toLeft, toRight};
  uint64_t realUs = 0;
  pc::net::SeatLockstep left, right;
  test::TestPc leftPc, rightPc;
  pc::InputPath leftPath, rightPath;
  std::vector<std::string> leftLines, rightLines;
};

template <typename T>
std::vector<T> SentOf(const std::deque<Frame>& frames) {
  std::vector<T> found;
  for (const Frame& frame : frames)
    if (const T* f = std::get_if<T>(&frame)) found.push_back(*f);
  return found;
}

std::string TimeOf(uint64_t us) {
  return std::to_string(us / 1000) + "." + std::to_string(us % 1000 / 100) + " ms";
}

// ---- Inputs, horizons and their moments.

TEST(NetLockstep, BothMachinesHandTheSameInputsInOneOrderLeftSeatFirstAtOneMoment) {
  Pair pair;
  // At the moment 110 ms the right machine's key is queued first on the right machine and
  // second on the left; the left seat's goes first on both.
  pair.right.Local(Down("Up"), Screen::kDuel, 0);         // 100 ms
  pair.right.Local(Down("Left"), Screen::kDuel, 10'000);  // 110 ms
  pair.left.Local(Down("A"), Screen::kDuel, 10'000);      // 110 ms
  pair.right.Local(Up("Left"), Screen::kDuel, 20'000);    // 120 ms
  pair.left.Local(Up("A"), Screen::kDuel, 30'000);        // 130 ms
  pair.Exchange();
  EXPECT_EQ(pair.left.NextInputUs(), 100'000u);
  EXPECT_EQ(pair.right.NextInputUs(), 100'000u);

  // Up to 110 ms, then the rest: what is due goes, what is not waits.
  pair.HandBoth(110'000);
  EXPECT_EQ(pair.left.NextInputUs(), 120'000u);
  pair.HandBoth(200'000);
  EXPECT_EQ(pair.left.NextInputUs(), pc::kNever);
  EXPECT_EQ(pair.right.NextInputUs(), pc::kNever);

  const std::vector<std::string> expected = {"100 down Up", "110 down A", "110 down Left",
                                             "120 up Left", "130 up A"};
  EXPECT_EQ(pair.leftLines, expected);
  EXPECT_EQ(pair.rightLines, expected);
  EXPECT_EQ(pair.left.Ended(), Ending::kNone);
  EXPECT_EQ(pair.right.Ended(), Ending::kNone);
}

TEST(NetLockstep, ReachableFollowsTheOtherMachinesPromise) {
  Pair pair;
  // Nothing can take effect before the delay has passed once.
  EXPECT_EQ(pair.left.ReachableUs(), kDelayUs - 1);
  EXPECT_EQ(pair.right.ReachableUs(), kDelayUs - 1);

  pair.left.Promise(50'000, true);
  pair.Exchange();
  EXPECT_EQ(pair.right.ReachableUs(), 149'999u);
  EXPECT_EQ(pair.left.ReachableUs(), kDelayUs - 1);  // the right machine promised nothing yet

  pair.right.Promise(70'000, true);
  pair.left.Promise(90'000, true);
  pair.Exchange();
  EXPECT_EQ(pair.left.ReachableUs(), 169'999u);
  EXPECT_EQ(pair.right.ReachableUs(), 189'999u);
}

TEST(NetLockstep, HorizonTravelsOnlyEveryFewMillisecondsUnlessForced) {
  struct Step {
    uint64_t clockUs;
    bool force;
    std::optional<uint64_t> sent;  // the horizon that goes out, if any
  };
  const std::vector<Step> steps = {
      {0, false, std::nullopt},       // nothing before D was promised from the start
      {0, true, std::nullopt},        // nor does forcing send it again
      {19'999, false, std::nullopt},  // not yet kHorizonEveryUs beyond the last
      {20'000, false, 120'000},       // kHorizonEveryUs beyond it
      {30'000, false, std::nullopt},  // 10 ms beyond the last
      {30'000, true, 130'000},        // forced
      {10'000, true, std::nullopt},   // a horizon never goes back
      {49'999, false, std::nullopt},  // 19.999 ms beyond the last
      {50'000, false, 150'000},       // 20 ms beyond it
  };
  Facing machine(Seat::kLeft);
  for (const Step& step : steps) {
    SCOPED_TRACE("Promise(" + std::to_string(step.clockUs) + (step.force ? ", forced)" : ")"));
    const std::size_t before = machine.out.size();
    machine.lockstep.Promise(step.clockUs, step.force);
    const std::vector<Horizon> sent = SentOf<Horizon>(std::deque<Frame>(
        machine.out.begin() + static_cast<std::ptrdiff_t>(before), machine.out.end()));
    if (step.sent) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].us, *step.sent);
    } else {
      EXPECT_TRUE(sent.empty()) << "sent " << sent[0].us;
    }
  }
}

TEST(NetLockstep, AnInputIsNeverStampedBeforeThePromiseNorBeforeTheLastInput) {
  Pair pair;
  pair.left.Promise(50'000, true);                        // nothing from here before 150 ms
  pair.left.Local(Down("A"), Screen::kDuel, 20'000);      // 120 ms would be before it
  pair.left.Local(Up("A"), Screen::kDuel, 10'000);        // taken late: not before 150 ms
  pair.left.Local(Down("D"), Screen::kDuel, 60'000);      // 160 ms
  pair.left.Local(Down("W"), Screen::kDuel, 60'000);      // 160 ms, after D
  pair.left.Local(Down("Space"), Screen::kDuel, 40'000);  // not before the last input
  const std::vector<Input> expected = {Pressed(150'000, "A"), Released(150'000, "A"),
                                       Pressed(160'000, "D"), Pressed(160'000, "W"),
                                       Pressed(160'000, "Space")};
  EXPECT_EQ(SentOf<Input>(pair.toRight), expected);
  // The other machine takes them all as they came.
  pair.Exchange();
  pair.HandBoth(200'000);
  const std::vector<std::string> lines = {"150 down A", "150 up A", "160 down D", "160 down W",
                                          "160 down Space"};
  EXPECT_EQ(pair.leftLines, lines);
  EXPECT_EQ(pair.rightLines, lines);
}

// ---- Seats.

TEST(NetSeats, EachSeatSendsItsOwnKeysOnEachScreen) {
  struct Case {
    Seat seat;
    Screen screen;
    const char* key;
    const char* sent;  // nullptr: not sent
  };
  constexpr Seat kL = Seat::kLeft, kR = Seat::kRight;
  constexpr Screen kOpt = Screen::kOptions, kDuel = Screen::kDuel, kOther = Screen::kOther;
  const std::vector<Case> cases = {
      // The left seat in the duel: both sets play its fighter, as A, D, W and Caps Lock.
      {kL, kDuel, "A", "A"},
      {kL, kDuel, "D", "D"},
      {kL, kDuel, "W", "W"},
      {kL, kDuel, "CapsLock", "CapsLock"},
      {kL, kDuel, "Left", "A"},
      {kL, kDuel, "Right", "D"},
      {kL, kDuel, "Up", "W"},
      {kL, kDuel, "Ctrl", "CapsLock"},
      {kL, kDuel, "RightCtrl", "CapsLock"},
      {kL, kDuel, "Keypad4", "A"},
      {kL, kDuel, "Keypad6", "D"},
      {kL, kDuel, "Keypad8", "W"},
      {kL, kDuel, "Down", nullptr},
      {kL, kDuel, "Enter", nullptr},
      {kL, kDuel, "PageUp", nullptr},
      {kL, kDuel, "PageDown", nullptr},
      // The left seat on the options screen drives it with the keys as they are.
      {kL, kOpt, "Left", "Left"},
      {kL, kOpt, "Right", "Right"},
      {kL, kOpt, "Up", "Up"},
      {kL, kOpt, "Down", "Down"},
      {kL, kOpt, "Enter", "Enter"},
      {kL, kOpt, "KeypadEnter", "KeypadEnter"},
      {kL, kOpt, "PageUp", "PageUp"},
      {kL, kOpt, "PageDown", "PageDown"},
      {kL, kOpt, "Keypad4", "Keypad4"},
      {kL, kOpt, "Keypad2", "Keypad2"},
      {kL, kOpt, "A", "A"},
      {kL, kOpt, "CapsLock", "CapsLock"},
      {kL, kOpt, "Ctrl", nullptr},
      {kL, kOpt, "RightCtrl", nullptr},
      // Before the options screen (start-up, intro) as on it.
      {kL, kOther, "Right", "Right"},
      {kL, kOther, "Enter", "Enter"},
      {kL, kOther, "D", "D"},
      {kL, kOther, "Ctrl", nullptr},
      // The right seat in the duel: both sets play its fighter, as the arrows, Up and Ctrl.
      {kR, kDuel, "Left", "Left"},
      {kR, kDuel, "Right", "Right"},
      {kR, kDuel, "Up", "Up"},
      {kR, kDuel, "Ctrl", "Ctrl"},
      {kR, kDuel, "RightCtrl", "RightCtrl"},
      {kR, kDuel, "Keypad4", "Keypad4"},
      {kR, kDuel, "Keypad6", "Keypad6"},
      {kR, kDuel, "Keypad8", "Keypad8"},
      {kR, kDuel, "A", "Left"},
      {kR, kDuel, "D", "Right"},
      {kR, kDuel, "W", "Up"},
      {kR, kDuel, "CapsLock", "Ctrl"},
      {kR, kDuel, "Down", nullptr},
      {kR, kDuel, "Enter", nullptr},
      {kR, kDuel, "PageUp", nullptr},
      // The options screen is the left seat's: the right seat's keys do not move it.
      {kR, kOpt, "Left", nullptr},
      {kR, kOpt, "Right", nullptr},
      {kR, kOpt, "Up", nullptr},
      {kR, kOpt, "Keypad8", nullptr},
      {kR, kOpt, "A", nullptr},
      {kR, kOpt, "W", nullptr},
      {kR, kOpt, "Ctrl", nullptr},
      {kR, kOpt, "Down", nullptr},
      {kR, kOpt, "Enter", nullptr},
      {kR, kOpt, "PageDown", nullptr},
      {kR, kOther, "Right", "Right"},
      {kR, kOther, "D", "Right"},
      {kR, kOther, "Enter", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(SeatName(c.seat)) + " seat, " + ScreenName(c.screen) + ", " + c.key);
    const std::optional<PcKey> sent = GameSeatKeys().ForSeat(c.seat, c.screen, Key(c.key));
    if (c.sent == nullptr) {
      EXPECT_FALSE(sent.has_value()) << "sent as " << pc::KeyName(*sent);
    } else {
      ASSERT_TRUE(sent.has_value());
      EXPECT_EQ(pc::KeyName(*sent), c.sent);
    }
  }
  // Space, Esc, F11 and F12 go from either seat on every screen as they are; a key of no use
  // from neither.
  for (const Seat seat : {kL, kR}) {
    for (const Screen screen : {kOpt, kDuel, kOther}) {
      SCOPED_TRACE(std::string(SeatName(seat)) + " seat, " + ScreenName(screen));
      for (const char* name : {"Space", "Esc", "F11", "F12"})
        EXPECT_EQ(GameSeatKeys().ForSeat(seat, screen, Key(name)), Key(name)) << name;
      for (const char* name : {"F1", "Tab", "Q", "LeftShift", "Alt", "Pause"})
        EXPECT_FALSE(GameSeatKeys().ForSeat(seat, screen, Key(name)).has_value()) << name;
    }
  }
}

TEST(NetSeats, TheOtherMachineMaySendOnlyItsSeatsKeys) {
  struct Case {
    const char* key;
    bool left, right;
  };
  const std::vector<Case> cases = {
      {"A", true, false},           {"D", true, false},       {"W", true, false},
      {"CapsLock", true, false},    {"Left", true, true},     {"Right", true, true},
      {"Up", true, true},           {"Down", true, false},    {"Enter", true, false},
      {"KeypadEnter", true, false}, {"PageUp", true, false},  {"PageDown", true, false},
      {"Keypad4", true, true},      {"Keypad2", true, false}, {"Ctrl", false, true},
      {"RightCtrl", false, true},   {"Space", true, true},    {"Esc", true, true},
      {"F11", true, true},          {"F12", true, true},      {"F1", false, false},
      {"Tab", false, false},        {"Q", false, false},      {"Pause", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(GameSeatKeys().Allowed(Seat::kLeft, Key(c.key)), c.left);
    EXPECT_EQ(GameSeatKeys().Allowed(Seat::kRight, Key(c.key)), c.right);
  }
  // Whatever a seat sends on any screen, the other machine takes.
  for (const std::string_view name : pc::KeyNames()) {
    for (const Seat seat : {Seat::kLeft, Seat::kRight}) {
      for (const Screen screen : {Screen::kOptions, Screen::kDuel, Screen::kOther}) {
        const std::optional<PcKey> sent = GameSeatKeys().ForSeat(seat, screen, Key(name));
        if (sent) {
          EXPECT_TRUE(GameSeatKeys().Allowed(seat, *sent))
              << name << " from the " << SeatName(seat) << " seat on the " << ScreenName(screen)
              << " screen goes as " << pc::KeyName(*sent);
        }
      }
    }
  }
}

TEST(NetSeats, AReleaseGoesAsItsPressWentWhateverTheScreenBecame) {
  struct Case {
    const char* name;
    Seat seat;
    std::vector<std::pair<KeyTransition, Screen>> keys;
    std::vector<Input> sent;
  };
  const std::vector<Case> cases = {
      {"left Right from the options screen into the duel",
       Seat::kLeft,
       {{Down("Right"), Screen::kOptions}, {Up("Right"), Screen::kDuel}},
       {Pressed(100'000, "Right"), Released(100'000, "Right")}},
      {"left Left from the duel back to the options screen",
       Seat::kLeft,
       {{Down("Left"), Screen::kDuel}, {Up("Left"), Screen::kOptions}},
       {Pressed(100'000, "A"), Released(100'000, "A")}},
      {"left Ctrl pressed on the options screen, released in the duel",
       Seat::kLeft,
       {{Down("Ctrl"), Screen::kOptions}, {Up("Ctrl"), Screen::kDuel}},
       {}},
      {"left Right pressed twice: the second press is the same key held",
       Seat::kLeft,
       {{Down("Right"), Screen::kOptions},
        {Down("Right"), Screen::kDuel},
        {Up("Right"), Screen::kDuel},
        {Up("Right"), Screen::kDuel}},
       {Pressed(100'000, "Right"), Released(100'000, "Right")}},
      {"right A from the duel back to the options screen",
       Seat::kRight,
       {{Down("A"), Screen::kDuel}, {Up("A"), Screen::kOptions}},
       {Pressed(100'000, "Left"), Released(100'000, "Left")}},
      {"right Left pressed on the options screen, released in the duel",
       Seat::kRight,
       {{Down("Left"), Screen::kOptions}, {Up("Left"), Screen::kDuel}},
       {}},
      {"a release without a press", Seat::kLeft, {{Up("A"), Screen::kDuel}}, {}},
      {"F1 down and up",
       Seat::kRight,
       {{Down("F1"), Screen::kDuel}, {Up("F1"), Screen::kDuel}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Facing machine(c.seat);
    for (const auto& [transition, screen] : c.keys) machine.lockstep.Local(transition, screen, 0);
    EXPECT_EQ(SentOf<Input>(machine.out), c.sent);
    EXPECT_EQ(machine.lockstep.NextInputUs(), c.sent.empty() ? pc::kNever : 100'000u);
  }
}

// ---- Refusals of what the other machine sends.

TEST(NetLockstep, WhatBreaksTheRuleEndsTheDuelInOneLineAndNothingIsSentAfter) {
  enum class LinkState : uint8_t { kSound, kSendFails, kReceiveFails };
  struct Case {
    Case(const char* what, Seat at, std::vector<Frame> sent, const char* has,
         LinkState state = LinkState::kSound, uint64_t stays = pc::kNever)
        : name(what),
          seat(at),
          frames(std::move(sent)),
          lineHas(has),
          link(state),
          nextInputUs(stays) {}
    const char* name;
    Seat seat;  // this machine's
    std::vector<Frame> frames;
    const char* lineHas;
    LinkState link;
    uint64_t nextInputUs;  // a good input that came before the fault stays
  };
  constexpr const char* kReset = "connection reset by peer";
  std::vector<Frame> farAhead;
  for (uint64_t n = 1; n <= 4097; ++n) farAhead.emplace_back(Check{n, n * 14'286, 7});
  // Inputs without end, each within what the other machine's clock can have reached.
  std::vector<Frame> flood;
  for (uint64_t n = 0; n <= Lockstep::kMostPendingInputs; ++n)
    flood.emplace_back(n % 2 == 0 ? Pressed(200'000 + n, "Left") : Released(200'000 + n, "Left"));
  std::vector<Frame> delays;
  for (uint64_t n = 0; n <= pc::net::DelayAgreement::kMostPending; ++n)
    delays.emplace_back(pc::net::Delay{200'000 + n, 100'000});
  pc::net::Hello hello;
  hello.build = "1.0.0";
  // This machine has promised nothing before 600 ms: the other's clock is short of it, and its
  // inputs and horizon come before 700 ms.
  const std::vector<Case> cases = {
      {"an input beyond what the other clock can have reached",
       Seat::kLeft,
       {Pressed(700'000, "Left")},
       "beyond what its clock can have reached (599.9 ms)"},
      {"a horizon beyond what the other clock can have reached",
       Seat::kRight,
       {Horizon{699'999}, Horizon{700'000}},
       "beyond what its clock can have reached"},
      {"inputs without end", Seat::kLeft, flood, "more than 4096 inputs", LinkState::kSound,
       200'000},
      {"an input before the first horizon", Seat::kLeft, {Pressed(99'999, "Left")}, "99.9 ms"},
      {"an input before the horizon it gave",
       Seat::kLeft,
       {Horizon{300'000}, Pressed(250'000, "Left")},
       "250.0 ms"},
      {"an input before its last input",
       Seat::kLeft,
       {Pressed(400'000, "Left"), Released(300'000, "Left")},
       "before its last input (400.0 ms)",
       LinkState::kSound,
       400'000},
      {"the right seat sending A", Seat::kLeft, {Pressed(200'000, "A")}, "sent A,"},
      {"the right seat sending Enter", Seat::kLeft, {Pressed(200'000, "Enter")}, "sent Enter,"},
      {"the left seat sending Ctrl", Seat::kRight, {Pressed(200'000, "Ctrl")}, "sent Ctrl,"},
      {"the left seat sending F1", Seat::kRight, {Released(200'000, "F1")}, "sent F1,"},
      {"a horizon that goes back",
       Seat::kLeft,
       {Horizon{300'000}, Horizon{299'999}},
       "horizon went back"},
      {"a horizon before the first", Seat::kLeft, {Horizon{kDelayUs - 1}}, "horizon went back"},
      {"checks out of order",
       Seat::kLeft,
       {Check{3, 42'857, 1}, Check{2, 28'571, 1}},
       "out of order"},
      {"a check repeated",
       Seat::kRight,
       {Check{1, 14'286, 1}, Check{1, 14'286, 1}},
       "out of order"},
      {"checks far ahead of this machine's pictures", Seat::kLeft, farAhead, "far ahead"},
      {"a Hello in the middle of the duel", Seat::kLeft, {hello}, "Hello"},
      {"a Start in the middle of the duel", Seat::kRight, {pc::net::Start{100'000}}, "Start"},
      {"a Refuse in the middle of the duel", Seat::kLeft, {pc::net::Refuse{"no"}}, "relay ended"},
      {"a Seated frame to a player", Seat::kLeft, {pc::net::Seated{0, Horizon{1}}}, "Seated"},
      {"the link failing", Seat::kLeft, {}, kReset, LinkState::kReceiveFails},
      {"the link failing after a good frame",
       Seat::kRight,
       {Horizon{200'000}},
       kReset,
       LinkState::kReceiveFails},
      {"a delay asked from before the horizon it gave",
       Seat::kLeft,
       {Horizon{300'000}, pc::net::Delay{250'000, 200'000}},
       "asked for a delay from 250.0 ms, before the moment it had promised (300.0 ms)"},
      {"a delay asked from before its last ask",
       Seat::kRight,
       {pc::net::Delay{400'000, 200'000}, pc::net::Delay{300'000, 200'000}},
       "asked for a delay from 300.0 ms, before its last ask's (400.0 ms)"},
      {"a delay asked from beyond what the other clock can have reached",
       Seat::kLeft,
       {pc::net::Delay{700'000, 300'000}},
       "beyond what its clock can have reached (599.9 ms)"},
      {"delays without end", Seat::kLeft, delays, "more than 64 delays ahead of the clock"},
      {"a Ping whose Pong cannot be sent",
       Seat::kLeft,
       {pc::net::Ping{9}},
       "lost",
       LinkState::kSendFails},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Facing machine(c.seat);
    if (c.link != LinkState::kSendFails) machine.lockstep.Promise(500'000, true);
    machine.in.assign(c.frames.begin(), c.frames.end());
    machine.link.sendFails = c.link == LinkState::kSendFails;
    if (c.link == LinkState::kReceiveFails) machine.link.receiveFailure = kReset;
    EXPECT_FALSE(machine.lockstep.Pump(0));
    EXPECT_EQ(machine.lockstep.Ended(), Ending::kLost);
    const std::string line = machine.lockstep.EndLine();
    EXPECT_NE(line.find(c.lineHas), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    // The refused input is not handed, and the machine plays on alone.
    EXPECT_EQ(machine.lockstep.NextInputUs(), c.nextInputUs);
    EXPECT_EQ(machine.lockstep.ReachableUs(), pc::kNever);

    // After the end nothing more goes out, nothing more is read, nothing more is queued.
    const int sends = machine.link.sendCalls;
    const int receives = machine.link.receiveCalls;
    machine.in.emplace_back(Horizon{900'000});
    machine.lockstep.Local(Down("Space"), Screen::kDuel, 500'000);
    machine.lockstep.Promise(500'000, true);
    machine.lockstep.Picture(514'286, 1);
    machine.lockstep.Leave("closed");
    machine.lockstep.Finish();
    EXPECT_FALSE(machine.lockstep.Pump(0));
    machine.realUs = 60'000'000;
    EXPECT_FALSE(machine.lockstep.Pump(0));
    EXPECT_EQ(machine.link.sendCalls, sends);
    EXPECT_EQ(machine.link.receiveCalls, receives);
    EXPECT_EQ(machine.lockstep.NextInputUs(), c.nextInputUs);
    EXPECT_EQ(machine.lockstep.Ended(), Ending::kLost);
    EXPECT_EQ(machine.lockstep.EndLine(), line);
  }
}

TEST(NetLockstep, GoodFramesOfTheOtherMachineKeepTheDuelGoing) {
  Facing machine(Seat::kLeft);
  machine.in = {Pressed(100'000, "Left"), Released(100'000, "Left"),   Horizon{100'000},
                Horizon{150'000},         Pressed(150'000, "Keypad8"), pc::net::Ping{42},
                pc::net::Pong{7},         Check{1, 14'286, 5},         Check{3, 42'857, 6},
                Pressed(180'000, "Esc")};
  EXPECT_TRUE(machine.lockstep.Pump(0)) << machine.lockstep.EndLine();
  EXPECT_EQ(machine.lockstep.Ended(), Ending::kNone);
  EXPECT_EQ(machine.lockstep.ReachableUs(), 149'999u);
  EXPECT_EQ(machine.lockstep.NextInputUs(), 100'000u);
  // The Ping is answered with its token.
  EXPECT_EQ(SentOf<pc::net::Pong>(machine.out), std::vector<pc::net::Pong>{{42}});
}

// ---- Following the connection.

// Both machines measure the way as the duel goes and follow the greater of their asks, each
// from the moment it was asked: a longer way raises the delay on both, a short one lowers it
// again, and an input's moment never goes back when the delay becomes smaller.
TEST(NetLockstep, BothMachinesFollowTheDelayTheWayNeedsFromTheMomentItWasAsked) {
  Pair pair;
  uint64_t clockUs = 0;
  // Steps of 20 ms of the clock, in which each frame takes half of `roundTripUs` of real time
  // to the other machine, and its answer as long back. The asks each machine sent on the way.
  std::vector<pc::net::Delay> leftAsks, rightAsks;
  auto step = [&](uint64_t roundTripUs) {
    clockUs += 20'000;
    pair.left.Promise(clockUs);
    pair.right.Promise(clockUs);
    for (const pc::net::Delay& d : SentOf<pc::net::Delay>(pair.toRight)) leftAsks.push_back(d);
    for (const pc::net::Delay& d : SentOf<pc::net::Delay>(pair.toLeft)) rightAsks.push_back(d);
    for (int way = 0; way < 2; ++way) {
      pair.realUs += roundTripUs / 2;
      pair.Exchange();
    }
  };
  // A round trip of 320 ms. The left machine looks at the link halfway too, so its Pongs came
  // between 160 and 320 ms, at 240 ms, and the right machine, which looked last when the Ping
  // went, takes it to have held the Ping 80 ms: 160 ms, and half of it and 50 ms is 130 ms.
  // (The right machine reads the left's answers here in the look in which it answers the
  // left's Ping, and measures less: it asks for less only on a whole window of them.)
  while (leftAsks.empty()) {
    ASSERT_LT(clockUs, 2'000'000u) << "the left machine asked for no longer delay";
    step(320'000);
  }
  ASSERT_EQ(leftAsks.size(), 1u);
  EXPECT_EQ(leftAsks[0].delayUs, 130'000u);
  EXPECT_TRUE(rightAsks.empty());
  const uint64_t from = leftAsks[0].fromUs;
  EXPECT_GT(from, clockUs);  // from a moment neither clock has reached
  EXPECT_EQ(pair.left.RoundTripUs(), 160'000u);
  // Until then the old delay, from then on the new one, the same on both machines.
  pair.right.Local(Down("Left"), Screen::kDuel, clockUs);
  EXPECT_EQ(SentOf<Input>(pair.toLeft).back().us,
            std::max(clockUs + kDelayUs, pair.right.PromisedUs()));
  while (clockUs < from) step(320'000);
  EXPECT_EQ(pair.left.DelayUs(), 130'000u);
  EXPECT_EQ(pair.right.DelayUs(), 130'000u);
  pair.left.Local(Down("A"), Screen::kDuel, clockUs);
  EXPECT_EQ(SentOf<Input>(pair.toRight).back().us, clockUs + 130'000);

  // The way becomes short: after a whole window of short round trips the left machine asks for
  // 60 ms and the right for as much or less (it asked for less on its short measures
  // meanwhile). The delay stays the greater of the two asks in force.
  const uint64_t raisedAt = clockUs;
  leftAsks.clear();
  auto lastAsk = [](const std::vector<pc::net::Delay>& asks) {
    return asks.empty() ? 0 : asks.back().delayUs;
  };
  while (lastAsk(leftAsks) != 60'000 || lastAsk(rightAsks) == 0 || lastAsk(rightAsks) > 60'000) {
    ASSERT_LT(clockUs, raisedAt + 20'000'000) << "the machines asked for no shorter delay";
    step(10'000);
    if (lastAsk(leftAsks) == 60'000 && lastAsk(rightAsks) > 60'000 &&
        clockUs > std::max(leftAsks.back().fromUs, rightAsks.back().fromUs)) {
      EXPECT_EQ(pair.left.DelayUs(), lastAsk(rightAsks));
    }
  }
  EXPECT_EQ(leftAsks.size(), 1u);
  const uint64_t lowered = std::max(leftAsks.back().fromUs, rightAsks.back().fromUs);
  while (clockUs < lowered) step(10'000);
  EXPECT_EQ(pair.left.DelayUs(), 60'000u);
  EXPECT_EQ(pair.right.DelayUs(), 60'000u);
  // Taken just after the change, an input goes no earlier than what was promised before it.
  const uint64_t promised = pair.left.PromisedUs();
  pair.left.Local(Up("A"), Screen::kDuel, clockUs);
  EXPECT_EQ(SentOf<Input>(pair.toRight).back().us, std::max(clockUs + 60'000, promised));
  pair.Exchange();
  EXPECT_EQ(pair.left.Ended(), Ending::kNone) << pair.left.EndLine();
  EXPECT_EQ(pair.right.Ended(), Ending::kNone) << pair.right.EndLine();
}

// An input or horizon may come as far ahead as the greatest delay either machine asked for.
TEST(NetLockstep, AnAskedDelayWidensWhatTheOtherMachineMaySend) {
  Facing machine(Seat::kLeft);
  machine.lockstep.Promise(500'000, true);  // nothing from here before 600 ms
  machine.in = {pc::net::Delay{300'000, 400'000}, Pressed(900'000, "Left"), Horizon{999'999}};
  EXPECT_TRUE(machine.lockstep.Pump(0)) << machine.lockstep.EndLine();
  EXPECT_EQ(machine.lockstep.NextInputUs(), 900'000u);
  EXPECT_EQ(machine.lockstep.ReachableUs(), 999'998u);
}

// ---- Pictures.

TEST(NetLockstep, EqualPicturesKeepTheDuelGoingAndADifferenceEndsBoth) {
  constexpr uint64_t kRefreshUs = 14'286;
  for (const bool leftFirst : {true, false}) {
    SCOPED_TRACE(leftFirst ? "the left machine shows each picture first"
                           : "the right machine shows each picture first");
    Pair pair;
    Lockstep& first = leftFirst ? pair.left : pair.right;
    Lockstep& second = leftFirst ? pair.right : pair.left;
    std::deque<Frame>& toFirst = leftFirst ? pair.toLeft : pair.toRight;
    for (uint64_t n = 1; n <= 3; ++n) {
      first.Picture(n * kRefreshUs, static_cast<uint32_t>(0x1000 + n));
      pair.Exchange();  // the second machine holds the check until its own picture comes
      second.Picture(n * kRefreshUs, static_cast<uint32_t>(0x1000 + n));
      pair.Exchange();
    }
    EXPECT_EQ(pair.left.Ended(), Ending::kNone);
    EXPECT_EQ(pair.right.Ended(), Ending::kNone);

    // Picture 4 differs: the second machine finds it when its own comes.
    first.Picture(4 * kRefreshUs, 0xAAAA);
    EXPECT_TRUE(second.Pump(0));
    second.Picture(4 * kRefreshUs, 0xBBBB);
    EXPECT_EQ(second.Ended(), Ending::kPicturesDiffer);
    const std::string where = "picture 4 at " + TimeOf(4 * kRefreshUs);
    EXPECT_NE(second.EndLine().find(where), std::string::npos) << second.EndLine();
    const std::vector<Bye> byes = SentOf<Bye>(toFirst);
    ASSERT_EQ(byes.size(), 1u);
    EXPECT_EQ(byes[0].code, ByeCode::kPicturesDiffer);
    EXPECT_NE(byes[0].reason.find(where), std::string::npos) << byes[0].reason;
    EXPECT_FALSE(second.Pump(0));

    // The first machine ends with it, by the check or by the farewell that follows it.
    EXPECT_FALSE(first.Pump(0));
    EXPECT_EQ(first.Ended(), Ending::kPicturesDiffer);
    EXPECT_NE(first.EndLine().find(where), std::string::npos) << first.EndLine();
  }
}

TEST(NetLockstep, ACheckComesBeforeThisMachinesPictureAndIsHeldUntilItComes) {
  struct Case {
    const char* name;
    uint32_t ours;
    Ending ending;
  };
  for (const Case& c :
       {Case{"the same", 0x55, Ending::kNone}, Case{"different", 0x56, Ending::kPicturesDiffer}}) {
    SCOPED_TRACE(c.name);
    Facing machine(Seat::kRight);
    machine.in = {Check{1, 14'286, 0x11}, Check{2, 28'571, 0x55}};
    EXPECT_TRUE(machine.lockstep.Pump(0));
    machine.lockstep.Picture(14'286, 0x11);
    EXPECT_EQ(machine.lockstep.Ended(), Ending::kNone);
    machine.lockstep.Picture(28'571, c.ours);
    EXPECT_EQ(machine.lockstep.Ended(), c.ending);
    if (c.ending != Ending::kNone) {
      EXPECT_NE(machine.lockstep.EndLine().find("picture 2 at 28.5 ms"), std::string::npos)
          << machine.lockstep.EndLine();
    }
  }
}

// A game that ended there ends here at the same moment, before the clock has played what the
// other machine sent: where this one goes on, the other stopped short of its game's end.
TEST(NetLockstep, TheOtherMachinesFarewellEndsTheDuelAsItSays) {
  struct Case {
    ByeCode code;
    Ending ending;
    const char* lineHas;
    bool atHorizon;  // the end comes once the clock has played up to the other's horizon
  };
  const std::vector<Case> cases = {
      {ByeCode::kPlayerClosed, Ending::kOtherLeft, "the window was closed", false},
      {ByeCode::kGameEnded, Ending::kOtherStopped, "stopped at 150.0 ms, before the game ended",
       true},
      {ByeCode::kPicturesDiffer, Ending::kPicturesDiffer, "the window was closed", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    Facing machine(Seat::kLeft);
    machine.in = {Horizon{150'000}, Bye{c.code, "the window was closed"}, Horizon{190'000}};
    EXPECT_EQ(machine.lockstep.Pump(0), c.atHorizon);
    if (c.atHorizon) {
      // Nothing after the farewell counts, and nothing more goes to the other machine.
      EXPECT_EQ(machine.lockstep.ReachableUs(), 149'999u);
      machine.lockstep.Promise(149'998, true);
      machine.lockstep.Local(Down("Space"), Screen::kDuel, 149'998);
      EXPECT_EQ(machine.lockstep.Ended(), Ending::kNone);
      machine.lockstep.Promise(149'999);
    }
    EXPECT_EQ(machine.lockstep.Ended(), c.ending);
    EXPECT_NE(machine.lockstep.EndLine().find(c.lineHas), std::string::npos)
        << machine.lockstep.EndLine();
    EXPECT_TRUE(machine.out.empty());
  }
}

// The other machine's game ended and it went: a send that finds it gone first takes what it
// sent before (its last horizon and its farewell), and the duel ends where they say, not as a
// lost connection.
TEST(NetLockstep, ASendThatFindsTheOtherGoneTakesItsLastWordsFirst) {
  Facing machine(Seat::kRight);
  machine.in = {Horizon{150'000}, Bye{ByeCode::kGameEnded, "the game has ended"}};
  machine.link.sendFails = true;
  machine.lockstep.Promise(60'000, true);
  EXPECT_EQ(machine.lockstep.Ended(), Ending::kNone) << machine.lockstep.EndLine();
  EXPECT_EQ(machine.lockstep.ReachableUs(), 149'999u);
  machine.lockstep.Promise(149'999);
  EXPECT_EQ(machine.lockstep.Ended(), Ending::kOtherStopped);
  // Without its farewell the same failed send is a lost connection.
  Facing lost(Seat::kRight);
  lost.in = {Horizon{150'000}};
  lost.link.sendFails = true;
  lost.lockstep.Promise(60'000, true);
  EXPECT_EQ(lost.lockstep.Ended(), Ending::kLost);
}

// ---- Silence.

TEST(NetLockstep, TenSecondsOfSilenceEndTheDuelAndSaySo) {
  Facing machine(Seat::kLeft);
  machine.realUs = Lockstep::kGiveUpUs - 1;
  EXPECT_TRUE(machine.lockstep.Pump(Lockstep::kStalledUs));
  EXPECT_EQ(machine.lockstep.SilentForUs(), Lockstep::kGiveUpUs - 1);
  machine.realUs = Lockstep::kGiveUpUs;
  EXPECT_FALSE(machine.lockstep.Pump(Lockstep::kStalledUs));
  EXPECT_EQ(machine.lockstep.Ended(), Ending::kLost);
  EXPECT_NE(machine.lockstep.EndLine().find("10 s"), std::string::npos)
      << machine.lockstep.EndLine();
  const std::vector<Bye> byes = SentOf<Bye>(machine.out);
  ASSERT_EQ(byes.size(), 1u);
  EXPECT_EQ(byes[0].code, ByeCode::kTimedOut);
  EXPECT_EQ(machine.out.size(), 1u);
}

TEST(NetLockstep, AFrameWithinTenSecondsKeepsTheDuelGoing) {
  struct Case {
    const char* name;
    Frame frame;
  };
  const std::vector<Case> cases = {{"a horizon", Horizon{kDelayUs}},
                                   {"a ping", pc::net::Ping{1}},
                                   {"a check", Check{1, 14'286, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Facing machine(Seat::kRight);
    machine.realUs = 9'000'000;
    machine.in.push_back(c.frame);
    EXPECT_TRUE(machine.lockstep.Pump(0));
    EXPECT_EQ(machine.lockstep.SilentForUs(), 0u);
    machine.realUs = 9'000'000 + Lockstep::kGiveUpUs - 1;
    EXPECT_TRUE(machine.lockstep.Pump(0));
    EXPECT_EQ(machine.lockstep.Ended(), Ending::kNone);
    machine.realUs = 9'000'000 + Lockstep::kGiveUpUs;
    EXPECT_FALSE(machine.lockstep.Pump(0));
    EXPECT_EQ(machine.lockstep.Ended(), Ending::kLost);
  }
}

// ---- Leaving and the game's end.

TEST(NetLockstep, LeavingAndFinishingAreToldToTheOtherMachine) {
  struct Case {
    const char* name;
    bool leave;  // Leave, or else Finish
    ByeCode code;
    Ending otherEnding;
  };
  const std::vector<Case> cases = {
      {"leave", true, ByeCode::kPlayerClosed, Ending::kOtherLeft},
      {"finish", false, ByeCode::kGameEnded, Ending::kOtherStopped},
  };
  for (const Case& c : cases) {
    for (const bool fromLeft : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (fromLeft ? " from the left" : " from the right"));
      Pair pair;
      Lockstep& going = fromLeft ? pair.left : pair.right;
      Lockstep& staying = fromLeft ? pair.right : pair.left;
      std::deque<Frame>& toStaying = fromLeft ? pair.toRight : pair.toLeft;
      if (c.leave) {
        going.Leave("the player closed the window");
      } else {
        going.Finish();
      }
      EXPECT_EQ(going.Ended(), Ending::kLeft);
      if (c.leave) {
        EXPECT_EQ(going.EndLine(), "the player closed the window");
      }
      const std::vector<Bye> byes = SentOf<Bye>(toStaying);
      ASSERT_EQ(byes.size(), 1u);
      EXPECT_EQ(byes[0].code, c.code);
      // Once gone, the going machine sends nothing more.
      const std::size_t sent = toStaying.size();
      going.Local(Down("Esc"), Screen::kDuel, 0);
      going.Promise(1'000'000, true);
      going.Picture(14'286, 3);
      going.Leave("again");
      going.Finish();
      EXPECT_EQ(toStaying.size(), sent);

      // A game's end ends the other's where the clock has played what came before it.
      EXPECT_EQ(staying.Pump(0), !c.leave);
      if (!c.leave) staying.Promise(staying.ReachableUs());
      EXPECT_EQ(staying.Ended(), c.otherEnding);
      if (c.leave) {
        EXPECT_NE(staying.EndLine().find("the player closed the window"), std::string::npos)
            << staying.EndLine();
      }
      EXPECT_EQ(staying.EndLine().find('\n'), std::string::npos);
    }
  }
}

}  // namespace

// ---- A watcher of a room on the relay: both seats' frames come to it, wrapped in Seated.

// A pair of machines whose frames a relay also passes to a watcher, as Seated frames.
struct Watched {
  Watched() : watcher(watcherLink, GameSeatKeys(), kDelayUs, [this] { return realUs; }) {
    path.RecordTo([this](std::string_view line) { lines.emplace_back(line); });
  }
  // What the seats sent so far reaches the other seat and the watcher.
  void Relay() {
    for (int seat = 0; seat < 2; ++seat) {
      std::deque<Frame>& sent = seat == 0 ? pair.toRight : pair.toLeft;
      for (const Frame& frame : sent) {
        std::visit(
            [&](const auto& f) {
              if constexpr (std::is_constructible_v<pc::net::SeatFrame, decltype(f)>)
                toWatcher.push_back(pc::net::Seated{static_cast<uint8_t>(seat), f});
            },
            frame);
      }
    }
    pair.left.Pump(0);
    pair.right.Pump(0);
  }
  Pair pair;
  std::deque<Frame> toWatcher, fromWatcher;
  QueueLink watcherLink{fromWatcher, toWatcher};
  uint64_t realUs = 0;
  pc::net::WatcherLockstep watcher;
  test::TestPc pc;
  pc::InputPath path;
  std::vector<std::string> lines;
};

TEST(NetLockstep, AWatcherHandsBothSeatsInputsAsTheSeatsDoAndSendsNothing) {
  Watched w;
  EXPECT_TRUE(w.watcher.Watching());
  EXPECT_EQ(w.watcher.ReachableUs(), kDelayUs - 1);
  w.pair.right.Local(Down("Left"), Screen::kDuel, 10'000);  // 110 ms
  w.pair.left.Local(Down("A"), Screen::kDuel, 10'000);      // 110 ms
  w.pair.left.Promise(40'000, true);                        // left: nothing before 140 ms
  w.pair.right.Promise(90'000, true);                       // right: nothing before 190 ms
  w.Relay();
  ASSERT_TRUE(w.watcher.Pump(0)) << w.watcher.EndLine();
  // The lesser of the two horizons bounds the watcher's clock.
  EXPECT_EQ(w.watcher.ReachableUs(), 139'999u);
  EXPECT_TRUE(w.watcher.CatchingUp(0) == false);
  w.watcher.HandDue(w.path, w.pc.machine, 139'999);
  w.pair.HandBoth(139'999);
  const std::vector<std::string> expected = {"110 down A", "110 down Left"};
  EXPECT_EQ(w.lines, expected);
  EXPECT_EQ(w.pair.leftLines, expected);
  // A watcher's own keys, horizons, pictures and farewell go nowhere.
  w.watcher.Local(Down("Space"), Screen::kDuel, 0);
  w.watcher.Promise(100'000, true);
  w.watcher.Picture(1000, 42);
  w.watcher.Leave("closed");
  EXPECT_EQ(w.watcherLink.sendCalls, 0);
  EXPECT_EQ(w.watcher.Ended(), Ending::kLeft);
}

TEST(NetLockstep, AWatcherComingLateCatchesUpAndEndsWhereTheSeatsInputsEnd) {
  Watched w;
  w.pair.left.Promise(900'000, true);
  w.pair.right.Promise(900'000, true);
  w.pair.left.Leave("the window was closed");
  w.Relay();
  ASSERT_TRUE(w.watcher.Pump(0));
  w.watcherLink.receiveFailure = "the relay closed the connection";
  ASSERT_TRUE(w.watcher.Pump(0));
  // Far behind what it may reach: the host runs its clock unpaced until it is close again.
  EXPECT_TRUE(w.watcher.CatchingUp(0));
  EXPECT_FALSE(w.watcher.CatchingUp(1'000'000 - pc::net::WatcherLockstep::kWatchBehindUs));
  // The farewell and the lost connection wait until the clock has played what came.
  w.watcher.HandDue(w.path, w.pc.machine, 500'000);
  EXPECT_EQ(w.watcher.Ended(), Ending::kNone);
  w.watcher.HandDue(w.path, w.pc.machine, w.watcher.ReachableUs());
  EXPECT_EQ(w.watcher.Ended(), Ending::kOtherLeft);
  EXPECT_NE(w.watcher.EndLine().find("left player left: the window was closed"), std::string::npos)
      << w.watcher.EndLine();
}

TEST(NetLockstep, AWatcherWhoseRoomTheRelayClosesPlaysWhatCameAndSaysWhy) {
  Watched w;
  w.pair.left.Promise(300'000, true);
  w.pair.right.Promise(300'000, true);
  w.Relay();
  w.toWatcher.push_back(pc::net::Refuse{"the relay is shutting down"});
  ASSERT_TRUE(w.watcher.Pump(0));
  w.watcher.Promise(200'000);
  EXPECT_EQ(w.watcher.Ended(), Ending::kNone);
  w.watcher.Promise(w.watcher.ReachableUs());
  EXPECT_EQ(w.watcher.Ended(), Ending::kLost);
  EXPECT_EQ(w.watcher.EndLine(), "the relay ended the room: the relay is shutting down");
}

TEST(NetLockstep, AWatcherRefusesWhatNoSeatMaySend) {
  struct Case {
    const char* what;
    std::vector<Frame> frames;  // the last is refused; those before it are good
    const char* lineHas;
  };
  const Case cases[] = {
      {"a seat's frame unwrapped", {Horizon{200'000}}, "Horizon frame came instead"},
      {"a left seat's key from the right seat",
       {pc::net::Seated{1, Input{200'000, KeyInput::Kind::kPress, Key("A")}}},
       "does not play"},
      {"an input before its seat's horizon",
       {pc::net::Seated{1, Input{50'000, KeyInput::Kind::kPress, Key("Left")}}},
       "after its horizon"},
      {"an input before its seat's last input",
       {pc::net::Seated{1, Input{300'000, KeyInput::Kind::kPress, Key("Left")}},
        pc::net::Seated{1, Input{250'000, KeyInput::Kind::kRelease, Key("Left")}}},
       "or a later input"},
      {"a horizon going back",
       {pc::net::Seated{1, Horizon{300'000}}, pc::net::Seated{1, Horizon{299'999}}},
       "horizon went back"},
      {"a horizon before the first", {pc::net::Seated{1, Horizon{10}}}, "horizon went back"},
      {"a second Start", {pc::net::Seated{0, pc::net::Start{100'000}}}, "second Start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Watched w;
    w.toWatcher.assign(c.frames.begin(), c.frames.end() - 1);
    ASSERT_TRUE(w.watcher.Pump(0)) << w.watcher.EndLine();
    w.toWatcher.push_back(c.frames.back());
    EXPECT_FALSE(w.watcher.Pump(0));
    EXPECT_EQ(w.watcher.Ended(), Ending::kLost);
    EXPECT_NE(w.watcher.EndLine().find(c.lineHas), std::string::npos) << w.watcher.EndLine();
    EXPECT_EQ(w.watcherLink.sendCalls, 0);
  }
}
