// The keyboard path of the hosts: the one table from physical keys (USB HID usages, SDL's
// scancodes) to set-1 bytes, the gamepad mapping, and the feed that turns presses, releases
// and a lost focus into key transitions, checked against the game's own KeyDown rule.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "hosts/common/gamepad.h"
#include "hosts/common/key_feed.h"
#include "hosts/common/physical_keys.h"
#include "pc/scancodes.h"
#include "platform/keyboard.h"

namespace {

using pc::KeyFeed;
using pc::KeyTransition;
using pc::PadControl;
using pc::PcKey;
namespace sc = pc::hid;
using Bytes = std::vector<uint8_t>;
using Transitions = std::vector<KeyTransition>;

// The KeyDown entries held after the game's handler has taken `bytes`, from an empty table.
std::set<int> HeldAfter(const Bytes& bytes) {
  std::memset(const_cast<uint8_t*>(KeyDown), 0, sizeof KeyDown);
  for (uint8_t b : bytes) ApplyScanCode(b);
  std::set<int> held;
  for (int i = 0; i < 129; ++i)
    if (KeyDown[i] != 0) held.insert(i);
  return held;
}

Bytes Press(int scancode) { return pc::PressBytes(*pc::PcKeyOfHidUsage(scancode)); }
Bytes Release(int scancode) { return pc::ReleaseBytes(*pc::PcKeyOfHidUsage(scancode)); }
// The bytes of a feed's transitions, as the keyboard sends them.
Bytes BytesOf(const Transitions& transitions) {
  Bytes bytes;
  for (const KeyTransition& t : transitions) {
    const Bytes b = t.down ? pc::PressBytes(t.key) : pc::ReleaseBytes(t.key);
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  return bytes;
}

struct GameKey {
  const char* name;
  int scancode;
  Bytes press, release;
  int entry;  // of KeyDown, while held
};

// Every key the game reads, with the bytes a PC keyboard sends for it.
const GameKey kGameKeys[] = {
    {"Esc", sc::kEscape, {0x01}, {0x81}, 1},
    {"W", sc::kW, {0x11}, {0x91}, 17},
    {"Enter", sc::kReturn, {0x1C}, {0x9C}, 28},
    {"keypad Enter", sc::kKeypadEnter, {0xE0, 0x1C}, {0xE0, 0x9C}, 28},
    {"left Ctrl", sc::kLeftCtrl, {0x1D}, {0x9D}, 29},
    {"right Ctrl", sc::kRightCtrl, {0xE0, 0x1D}, {0xE0, 0x9D}, 29},
    {"A", sc::kA, {0x1E}, {0x9E}, 30},
    {"D", sc::kD, {0x20}, {0xA0}, 32},
    {"Space", sc::kSpace, {0x39}, {0xB9}, 57},
    {"Caps Lock", sc::kCapsLock, {0x3A}, {0xBA}, 58},
    {"Up", sc::kUp, {0xE0, 0x48}, {0xE0, 0xC8}, 72},
    {"keypad 8", sc::kKeypad8, {0x48}, {0xC8}, 72},
    {"Page Up", sc::kPageUp, {0xE0, 0x49}, {0xE0, 0xC9}, 73},
    {"keypad 9", sc::kKeypad9, {0x49}, {0xC9}, 73},
    {"Left", sc::kLeft, {0xE0, 0x4B}, {0xE0, 0xCB}, 75},
    {"keypad 4", sc::kKeypad4, {0x4B}, {0xCB}, 75},
    {"Right", sc::kRight, {0xE0, 0x4D}, {0xE0, 0xCD}, 77},
    {"keypad 6", sc::kKeypad6, {0x4D}, {0xCD}, 77},
    {"Down", sc::kDown, {0xE0, 0x50}, {0xE0, 0xD0}, 80},
    {"keypad 2", sc::kKeypad2, {0x50}, {0xD0}, 80},
    {"Page Down", sc::kPageDown, {0xE0, 0x51}, {0xE0, 0xD1}, 81},
    {"keypad 3", sc::kKeypad3, {0x51}, {0xD1}, 81},
    {"F11", sc::kF11, {0x57}, {0xD7}, 87},
    {"F12", sc::kF12, {0x58}, {0xD8}, 88},
};

TEST(WindowKeyTable, EveryKeyTheGameReadsSendsItsSetOneBytes) {
  for (const GameKey& k : kGameKeys) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(pc::PcKeyOfHidUsage(k.scancode).has_value());
    EXPECT_EQ(Press(k.scancode), k.press);
    EXPECT_EQ(Release(k.scancode), k.release);
    EXPECT_EQ(HeldAfter(k.press), std::set<int>{k.entry});
    Bytes both = k.press;
    both.insert(both.end(), k.release.begin(), k.release.end());
    EXPECT_TRUE(HeldAfter(both).empty());
  }
}

TEST(WindowKeyTable, PauseAndPrintScreenSendTheirSequences) {
  EXPECT_EQ(Press(sc::kPause), (Bytes{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}));
  EXPECT_TRUE(Release(sc::kPause).empty());  // Pause has no break code
  EXPECT_TRUE(pc::RepeatBytes(*pc::PcKeyOfHidUsage(sc::kPause)).empty());
  EXPECT_TRUE(HeldAfter(Press(sc::kPause)).empty());  // it leaves no entry held

  EXPECT_EQ(Press(sc::kPrintScreen), (Bytes{0xE0, 0x2A, 0xE0, 0x37}));
  EXPECT_EQ(Release(sc::kPrintScreen), (Bytes{0xE0, 0xB7, 0xE0, 0xAA}));
  EXPECT_EQ(pc::RepeatBytes(*pc::PcKeyOfHidUsage(sc::kPrintScreen)), (Bytes{0xE0, 0x37}));
  EXPECT_EQ(HeldAfter(Press(sc::kPrintScreen)), (std::set<int>{42, 55}));
}

TEST(WindowKeyTable, AltAndKeysThePcLacksSendNothing) {
  for (int s : {sc::kLeftAlt, sc::kRightAlt, 0, 102 /* power */, 104 /* F13 */, 300})
    EXPECT_FALSE(pc::PcKeyOfHidUsage(s).has_value()) << s;
}

TEST(WindowKeyTable, EveryPlainKeyHasItsOwnCode) {
  // Two desktop keys share a PC key only where one PC key stands at both places.
  std::set<std::pair<int, int>> seen;
  for (int s = 0; s < 512; ++s) {
    const auto key = pc::PcKeyOfHidUsage(s);
    if (!key || s == sc::kNonUsHash) continue;
    EXPECT_LT(key->make, 0x80) << s;
    EXPECT_TRUE(seen.insert({key->make, static_cast<int>(key->kind)}).second) << s;
  }
}

struct PadCase {
  int seat;
  PadControl control;
  std::set<int> entries;  // held in KeyDown while the control is down
};

TEST(WindowPads, ControlsPlayTheirSeatsKeys) {
  using enum PadControl;
  const PadCase cases[] = {
      // The first pad: the right-hand player.
      {0, kA, {29}},
      {0, kB, {72}},
      {0, kDpadUp, {72}},
      {0, kStickUp, {72}},
      {0, kDpadDown, {80}},
      {0, kStickDown, {80}},
      {0, kDpadLeft, {75}},
      {0, kStickLeft, {75}},
      {0, kDpadRight, {77}},
      {0, kStickRight, {77}},
      // The second pad: the left-hand player.
      {1, kA, {58}},
      {1, kB, {17}},
      {1, kDpadUp, {17}},
      {1, kStickUp, {17}},
      {1, kDpadLeft, {30}},
      {1, kStickLeft, {30}},
      {1, kDpadRight, {32}},
      {1, kStickRight, {32}},
      {1, kDpadDown, {}},
      {1, kStickDown, {}},
      // Either pad.
      {0, kX, {28}},
      {1, kX, {28}},
      {0, kY, {1}},
      {1, kY, {1}},
      {0, kStart, {57}},
      {1, kStart, {57}},
      {0, kLeftShoulder, {81}},
      {1, kRightShoulder, {73}},
      {0, kBack, {87, 88}},
      {1, kBack, {87, 88}},
      // A pad without a seat plays nothing.
      {-1, kA, {}},
      {2, kX, {}},
  };
  for (const PadCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "seat " << c.seat << " control " << int(c.control));
    Bytes bytes;
    const std::vector<int> usages = pc::PadUsages(c.seat, c.control);
    const std::vector<PcKey> keys = pc::PadKeys(c.seat, c.control);
    ASSERT_EQ(keys.size(), usages.size()) << "a pad control names a key the PC lacks";
    for (std::size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(keys[i], *pc::PcKeyOfHidUsage(usages[i]));
      const Bytes press = pc::PressBytes(keys[i]);
      bytes.insert(bytes.end(), press.begin(), press.end());
    }
    EXPECT_EQ(HeldAfter(bytes), c.entries);
  }
}

TEST(WindowPads, SeatsGoToTheFirstTwoPadsAndComeBackWhenOneIsUnplugged) {
  pc::PadSeats seats;
  EXPECT_EQ(seats.Connect(7), 0);
  EXPECT_EQ(seats.Connect(9), 1);
  EXPECT_EQ(seats.Connect(11), -1);  // a third pad watches
  EXPECT_EQ(seats.Connect(7), 0);    // announced twice, still one seat
  seats.Disconnect(7);
  EXPECT_EQ(seats.SeatOf(7), -1);
  EXPECT_EQ(seats.SeatOf(9), 1);  // the other pad keeps its side
  EXPECT_EQ(seats.Connect(12), 0);
}

TEST(WindowPads, StickCountsAsPushedWithHysteresis) {
  struct Case {
    int previous, value, direction;
  };
  const Case cases[] = {
      {0, 0, 0},       {0, 15999, 0},  {0, 16000, 1},    {0, -16000, -1},
      {1, 12001, 1},   {1, 12000, 0},  {-1, -12001, -1}, {-1, -12000, 0},
      {1, -20000, -1}, {-1, 32767, 1}, {0, 12001, 0},    {1, -32768, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pc::StickDirection(c.previous, c.value), c.direction) << c.previous << " " << c.value;
}

PcKey Key(int scancode) { return *pc::PcKeyOfHidUsage(scancode); }

TEST(WindowKeyFeed, PressAndReleaseAreOneTransitionEach) {
  KeyFeed feed;
  Transitions out;
  const PcKey ctrl[] = {Key(sc::kRightCtrl)};
  const auto input = KeyFeed::KeyboardInput(sc::kRightCtrl);
  feed.Press(input, ctrl, out);
  feed.Press(input, ctrl, out);  // a second press of a held key (a desktop's repeat): nothing
  feed.Release(input, out);
  feed.Release(input, out);  // nor a second release
  EXPECT_EQ(out, (Transitions{{ctrl[0], true}, {ctrl[0], false}}));
  EXPECT_EQ(BytesOf(out), (Bytes{0xE0, 0x1D, 0xE0, 0x9D}));
}

TEST(WindowKeyFeed, APcKeyHeldByTwoInputsComesUpWithTheLast) {
  KeyFeed feed;
  Transitions out;
  const PcKey right[] = {Key(sc::kRight)};
  const auto keyboard = KeyFeed::KeyboardInput(sc::kRight);
  const auto dpad = KeyFeed::PadInput(3, PadControl::kDpadRight);
  const auto stick = KeyFeed::PadInput(3, PadControl::kStickRight);
  feed.Press(keyboard, right, out);
  feed.Press(dpad, right, out);
  feed.Press(stick, right, out);
  EXPECT_EQ(BytesOf(out), (Bytes{0xE0, 0x4D}));
  feed.Release(keyboard, out);
  feed.Release(stick, out);
  EXPECT_EQ(BytesOf(out), (Bytes{0xE0, 0x4D}));
  feed.Release(dpad, out);
  EXPECT_EQ(BytesOf(out), (Bytes{0xE0, 0x4D, 0xE0, 0xCD}));
}

TEST(WindowKeyFeed, LostFocusReleasesEveryHeldKeyLastPressedFirst) {
  KeyFeed feed;
  Transitions out;
  const PcKey a[] = {Key(sc::kA)}, caps[] = {Key(sc::kCapsLock)};
  const PcKey both[] = {Key(sc::kF11), Key(sc::kF12)};  // Back on a pad
  feed.Press(KeyFeed::KeyboardInput(sc::kA), a, out);
  feed.Press(KeyFeed::KeyboardInput(sc::kCapsLock), caps, out);
  feed.Press(KeyFeed::PadInput(0, PadControl::kBack), both, out);
  EXPECT_EQ(HeldAfter(BytesOf(out)), (std::set<int>{30, 58, 87, 88}));
  out.clear();
  feed.ReleaseAll(out);
  EXPECT_EQ(BytesOf(out), (Bytes{0xD7, 0xD8, 0xBA, 0x9E}));
  EXPECT_FALSE(feed.AnyHeld());
}

TEST(WindowKeyFeed, AnUnpluggedPadReleasesOnlyItsOwnKeys) {
  KeyFeed feed;
  Transitions out;
  const PcKey ctrl[] = {Key(sc::kRightCtrl)}, up[] = {Key(sc::kUp)}, w[] = {Key(sc::kW)};
  feed.Press(KeyFeed::PadInput(1, PadControl::kA), ctrl, out);
  feed.Press(KeyFeed::PadInput(1, PadControl::kB), up, out);
  feed.Press(KeyFeed::PadInput(2, PadControl::kB), w, out);
  feed.Press(KeyFeed::KeyboardInput(sc::kRightCtrl), ctrl, out);
  out.clear();
  feed.ReleaseWhere([](KeyFeed::Input i) { return KeyFeed::IsPadInput(i, 1); }, out);
  EXPECT_EQ(BytesOf(out), (Bytes{0xE0, 0xC8}));  // Ctrl stays down: the keyboard still holds it
  EXPECT_TRUE(feed.IsHeld(KeyFeed::PadInput(2, PadControl::kB)));
  EXPECT_FALSE(KeyFeed::IsPadInput(KeyFeed::KeyboardInput(sc::kA), 0));
}

TEST(WindowKeyFeed, AReportOnlyKeyIsHeldLongEnoughToBeSeen) {
  pc::TapKey tap(150000);
  EXPECT_TRUE(tap.Report(1000));
  EXPECT_FALSE(tap.Report(2000));  // the instant release, or the next report, while held
  EXPECT_FALSE(tap.Due(150999));
  EXPECT_TRUE(tap.Due(151000));
  EXPECT_FALSE(tap.Due(151001));
  EXPECT_TRUE(tap.Report(200000));
}

}  // namespace
