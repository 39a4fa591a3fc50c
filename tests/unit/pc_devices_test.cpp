// The VGA's colour registers and retrace, the keyboard controller with the game's handler,
// and the DOS heap of the stand-in PC.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "pc/scancodes.h"
#include "pc/vga.h"
#include "platform/keyboard.h"
#include "test_machine.h"

namespace {

TEST(Vga, DacKeepsSixBitsAndAdvancesTheIndexByItself) {
  pc::Vga vga;
  vga.WriteWriteIndex(255);
  for (uint8_t v : std::initializer_list<uint8_t>{0x41, 0xFF, 0x80, 7, 8, 9}) vga.WriteData(v);
  vga.WriteReadIndex(255);
  std::vector<uint8_t> back;
  for (int i = 0; i < 6; ++i) back.push_back(vga.ReadData());
  // 255 wraps to 0 after its three components.
  EXPECT_EQ(back, (std::vector<uint8_t>{0x01, 0x3F, 0x00, 7, 8, 9}));
}

TEST(Vga, RetraceComesSeventyTimesASecond) {
  int starts = 0;
  for (uint64_t us = 1; us < 1000000; us = pc::NextRetraceEdgeUs(us))
    if (pc::InRetraceAt(us) && !pc::InRetraceAt(us - 1)) ++starts;
  EXPECT_EQ(starts, 69);  // the refresh at 0 began before the first moment looked at
  EXPECT_TRUE(pc::InRetraceAt(0));
  EXPECT_FALSE(pc::InRetraceAt(pc::kRetraceUs));
}

TEST(Vga, SameBytesSeesADifferenceInAnyByte) {
  const auto a = std::make_unique<pc::Frame>();
  a->fill(7);
  auto b = std::make_unique<pc::Frame>(*a);
  EXPECT_TRUE(pc::SameBytes(*a, *b));
  EXPECT_TRUE(pc::SameBytesByWords(*a, *b));
  for (const std::size_t at :
       {std::size_t{0}, std::size_t{63}, std::size_t{64}, std::size_t{31999}, std::size_t{63999}}) {
    *b = *a;
    (*b)[at] ^= 0x80;
    EXPECT_FALSE(pc::SameBytes(*a, *b)) << "byte " << at;
    EXPECT_FALSE(pc::SameBytesByWords(*a, *b)) << "byte " << at;
  }
  pc::DacRegisters dac{};
  pc::DacRegisters other = dac;
  other[767] = 1;
  EXPECT_FALSE(pc::SameBytes(dac, other));
  EXPECT_FALSE(pc::SameBytesByWords(dac, other));
}

TEST(Vga, SixBitComponentsBecomeEightBitsEndToEnd) {
  // Full scale maps to full scale, and each value is the nearest 8-bit one.
  for (unsigned c = 0; c < 64; ++c) {
    const double exact = c * 255.0 / 63.0;
    const int got = pc::Component6To8(static_cast<uint8_t>(c));
    EXPECT_LE(std::abs(got - exact), 0.5) << c;
    if (c > 0) {
      EXPECT_GT(got, pc::Component6To8(static_cast<uint8_t>(c - 1))) << c;
    }
  }
  EXPECT_EQ(pc::Component6To8(63), 255);
  EXPECT_EQ(pc::Component6To8(0), 0);
  EXPECT_EQ(pc::Component6To8(64 + 5), pc::Component6To8(5));  // only six bits count
}

// Every host draws through DacToRgb: each of the 64 values in each component lands, converted,
// in its own byte of the register's colour, and the registers keep their order.
TEST(Vga, DacToRgbPacksEveryComponentOfEveryRegister) {
  pc::DacRegisters dac{};
  for (unsigned i = 0; i < 256; ++i) {
    dac[i * 3 + 0] = static_cast<uint8_t>(i % 64);
    dac[i * 3 + 1] = static_cast<uint8_t>(63 - i % 64);
    dac[i * 3 + 2] = static_cast<uint8_t>((i / 4) % 64);
  }
  const pc::RgbColours colours = pc::DacToRgb(dac);
  const auto eight = [](unsigned c) {
    return static_cast<uint32_t>(std::lround(c * 255.0 / 63.0));
  };
  for (unsigned i = 0; i < 256; ++i) {
    const uint32_t want = eight(i % 64) << 16 | eight(63 - i % 64) << 8 | eight((i / 4) % 64);
    EXPECT_EQ(colours[i], want) << "register " << i;
  }
  // Red in the high byte, blue in the low one.
  EXPECT_EQ(colours[63], 0xFF003Du);  // red 63, green 0, blue 15
  EXPECT_EQ(colours[64], 0x00FF41u);  // red 0, green 63, blue 16
}

// The table rule on a stream of set-1 bytes, as the handler sees it through port 60h.
TEST(KeyboardTable, StreamWithPrefixesAndControllerReplies) {
  struct Step {
    uint8_t byte;
    std::vector<int> set;
    std::vector<int> clear;
  };
  const std::vector<Step> steps = {
      {0x1D, {29}, {}},        // Ctrl down
      {0xE0, {29}, {96}},      // prefix clears entry 96
      {0x48, {29, 72}, {}},    // grey Up: the same entry as keypad 8
      {0xE0, {29, 72}, {96}},  //
      {0xC8, {29}, {72}},      // grey Up released
      {0x9D, {}, {29}},        // Ctrl released
      {0x80, {128}, {}},       // 128 counts as a make code
      {0x81, {128}, {1}},      // 129 releases Esc
      {0xFA, {128}, {122}},    // controller replies fall into the release branch
      {0xAA, {128}, {42}},     //
      {0xE1, {128}, {97}},     // Pause prefix
      {0x1D, {29, 128}, {}},   //
  };
  for (const Step& s : steps) {
    ApplyScanCode(s.byte);
    for (int code : s.set)
      EXPECT_EQ(KeyDown[code], 1) << "byte " << int(s.byte) << " entry " << code;
    for (int code : s.clear)
      EXPECT_EQ(KeyDown[code], 0) << "byte " << int(s.byte) << " entry " << code;
  }
}

// A halt ends at the next interrupt, and at the refresh that is to show a changed picture;
// while the picture on the screen stands, no refresh is worth waking for.
TEST(Monitor, AHaltWaitsForTheRefreshOnlyWhenThePictureChanged) {
  constexpr uint64_t kTimerTickUs = 54925;  // the PC's 18.2 Hz timer
  test::TestPc pc;
  pc.Run([&] {
    pc::BiosSetVideoMode(0x13);
    const auto halt = [] {
      const uint64_t from = pc::MicrosecondsSinceStart();
      pc::Halt();
      return std::pair{from, pc::MicrosecondsSinceStart()};
    };
    halt();
    ASSERT_EQ(pc.host.PicturesPresented(), 1u);
    for (int i = 0; i < 3; ++i) {
      const auto [from, to] = halt();
      EXPECT_EQ(to, (from / kTimerTickUs + 1) * kTimerTickUs) << "unchanged picture, halt " << i;
    }
    const auto changed = [&](const char* what, const std::function<void()>& change) {
      change();
      const auto [from, to] = halt();
      EXPECT_EQ(to, pc::NextDrawingUs(from)) << what;
      EXPECT_EQ(pc.host.Screen(), pc.machine.VgaCard().Memory()) << what << " not shown";
    };
    std::size_t shown = pc.host.PicturesPresented();
    changed("a pixel", [] { pc::ScreenMemory()[12345] = 7; });
    EXPECT_EQ(pc.host.PicturesPresented(), ++shown);
    changed("a colour", [] {
      pc::Out(0x3C8, 7);
      for (const uint8_t c : std::initializer_list<uint8_t>{63, 0, 0}) pc::Out(0x3C9, c);
    });
    EXPECT_EQ(pc.host.PicturesPresented(), ++shown);
    EXPECT_EQ(pc.host.Dac()[21], 63);
  });
}

TEST(KeyboardHandler, TakesOneByteAnInterruptAndGivesTheVectorBack) {
  test::TestPc pc;
  const pc::RunReport report = pc.Run([&] {
    const pc::InterruptHandler system = GetInterruptVector(9);
    InstallKeyboard();
    EXPECT_EQ(GetInterruptVector(9), &KeyboardHandler);
    const pc::PcKey ctrl = *pc::KeyByName("RightCtrl");
    const uint64_t now = pc::MicrosecondsSinceStart();
    pc.machine.Keyboard().Take(pc::KeyInput::Press(now, ctrl));
    const uint32_t eoi = pc.machine.EndOfInterruptCount();
    while (pc::MicrosecondsSinceStart() < now + 2 * pc::kSerialByteUs) pc::Halt();
    EXPECT_EQ(KeyDown[29], 1);
    EXPECT_EQ(KeyDown[96], 0);
    EXPECT_EQ(pc.machine.EndOfInterruptCount(), eoi + 2);
    EXPECT_EQ(pc.machine.SystemControlPortB() & 0x82, 0x02);  // bit 7 pulsed back low, bit 1 set
    RestoreKeyboard();
    EXPECT_EQ(GetInterruptVector(9), system);
    // With the system's handler back, bytes no longer reach the table.
    const uint64_t later = pc::MicrosecondsSinceStart();
    pc.machine.Keyboard().Take(pc::KeyInput::Release(later, ctrl));
    while (pc::MicrosecondsSinceStart() < later + 3 * pc::kSerialByteUs) pc::Halt();
    EXPECT_EQ(pc.machine.EndOfInterruptCount(), eoi + 4);
    EXPECT_EQ(KeyDown[29], 1);
  });
  EXPECT_TRUE(report.keyboardVectorRestored);
}

TEST(KeyboardHandler, ARunTimeStopWhileHookedGivesTheVectorBack) {
  pc::MachineSettings tiny;
  tiny.heapBytes = 100;
  test::TestPc pc(tiny);
  const pc::RunReport report = pc.Run(
      [] {
        InstallKeyboard();
        AllocateBlock(64000);
      },
      test::TestPc::ErrorStop(203));
  EXPECT_EQ(report.exitStatus, 203);
  EXPECT_TRUE(report.keyboardVectorRestored);
}

TEST(Heap, LimitEndsInRunTimeError203) {
  pc::MachineSettings s;
  s.heapBytes = 64000 + 4096;
  test::TestPc pc(s);
  const pc::RunReport report = pc.Run(
      [] {
        void* frame = AllocateBlock(64000);
        void* glyphs = AllocateBlock(4096);  // exactly the limit
        ReleaseBlock(glyphs, 4096);
        glyphs = AllocateBlock(4096);  // released room is there again
        EXPECT_NE(frame, nullptr);
        EXPECT_NE(glyphs, nullptr);
        AllocateBlock(1);
        ADD_FAILURE() << "the heap should have been full";
      },
      test::TestPc::ErrorStop(203));
  EXPECT_EQ(report.exitStatus, 203);
  EXPECT_EQ(pc.host.ConsoleText(), "Runtime error 203 at AllocateBlock.\r\n");
  EXPECT_EQ(report.heapBlocksLeft, 2u);
  EXPECT_EQ(pc.machine.HeapBlocksInUse(), 0u);
}

TEST(KeyNames, EveryNameGivesItsSetOneBytes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> make, release;
  };
  const Case cases[] = {
      {"Esc", {0x01}, {0x81}},
      {"Enter", {0x1C}, {0x9C}},
      {"KeypadEnter", {0xE0, 0x1C}, {0xE0, 0x9C}},
      {"Up", {0xE0, 0x48}, {0xE0, 0xC8}},
      {"Keypad8", {0x48}, {0xC8}},
      {"RightCtrl", {0xE0, 0x1D}, {0xE0, 0x9D}},
      {"CapsLock", {0x3A}, {0xBA}},
      {"F11", {0x57}, {0xD7}},
      {"F12", {0x58}, {0xD8}},
      {"PageDown", {0xE0, 0x51}, {0xE0, 0xD1}},
      {"A", {0x1E}, {0x9E}},
      {"0", {0x0B}, {0x8B}},
      {"PrintScreen", {0xE0, 0x2A, 0xE0, 0x37}, {0xE0, 0xB7, 0xE0, 0xAA}},
      {"Pause", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},
      {"Tab", {0x0F}, {0x8F}},
      {"Backquote", {0x29}, {0xA9}},
      {"KeypadSlash", {0xE0, 0x35}, {0xE0, 0xB5}},
      {"Home", {0xE0, 0x47}, {0xE0, 0xC7}},
      {"LeftWindows", {0xE0, 0x5B}, {0xE0, 0xDB}},
      // Keys without a name of their own, by their make codes.
      {"Scan59", {0x59}, {0xD9}},
      {"ScanE05E", {0xE0, 0x5E}, {0xE0, 0xDE}},
  };
  for (const Case& c : cases) {
    const auto key = pc::KeyByName(c.name);
    ASSERT_TRUE(key) << c.name;
    EXPECT_EQ(pc::PressBytes(*key), c.make) << c.name;
    EXPECT_EQ(pc::ReleaseBytes(*key), c.release) << c.name;
  }
  // A named key only by its name; no make code 0 or past 7Fh; two hex digits, upper case.
  for (const char* wrong : {"Enterr", "esc", "Scan0F", "ScanE048", "Scan00", "Scan80", "ScanE0",
                            "Scan5", "Scan5a", "Scan5G", "ScanE15B", "Scan059", "Scan"})
    EXPECT_FALSE(pc::KeyByName(wrong)) << wrong;
}

// Every key, with a name or without, has a name that finds it again: a recording can name
// any key a host sends.
TEST(KeyNames, EveryKeyIsFoundByItsName) {
  for (const std::string_view name : pc::KeyNames()) {
    const auto key = pc::KeyByName(name);
    ASSERT_TRUE(key) << name;
    EXPECT_EQ(pc::KeyName(*key), name);
  }
  for (const pc::KeyKind kind : {pc::KeyKind::kPlain, pc::KeyKind::kExtended}) {
    for (unsigned make = 1; make < 0x80; ++make) {
      const pc::PcKey key{static_cast<uint8_t>(make), kind};
      const std::string name = pc::KeyName(key);
      EXPECT_EQ(pc::KeyByName(name), key) << name;
    }
  }
}

}  // namespace
