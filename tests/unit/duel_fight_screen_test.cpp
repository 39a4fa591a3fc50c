// The fight screen: the cells the fighters show, their life markers, the message with its
// countdown and centring, the key tables, the frame wait (midnight included) and one whole
// frame of a duel drawn over synthetic pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "duel/duel_drawing.h"
#include "duel/fight_screen.h"
#include "duel/records.h"
#include "screens_test_support.h"

namespace {

using screens_test::Entry;
using screens_test::HoldOnly;
using screens_test::Pixel;

constexpr uint8_t kKey = 5, kBg = 99, kLeftEdge = 200, kNeverDrawn = 250, kLife = 77;
constexpr uint8_t kGrey44 = 30, kGrey22 = 31;
const std::vector<Entry> kDuelPalette = {
    {kKey, 63, 20, 20}, {kBg, 1, 40, 1}, {kGrey44, 44, 44, 44}, {kGrey22, 22, 22, 22}};

// A sheet of `cells` cells: each cell's pixels are 10 + its number, its first column is
// kLeftEdge, its second the key colour, and its last row kNeverDrawn.
std::vector<uint8_t> Sheet(int cells) {
  std::vector<uint8_t> p(static_cast<std::size_t>(kCellWidth * kCellHeight * cells));
  for (int row = 0; row < kCellHeight * cells; ++row)
    for (int col = 0; col < kCellWidth; ++col) {
      uint8_t v = static_cast<uint8_t>(10 + row / kCellHeight);
      if (col == 0) v = kLeftEdge;
      if (col == 1) v = kKey;
      if (row % kCellHeight == kCellHeight - 1) v = kNeverDrawn;
      p[static_cast<std::size_t>(row * kCellWidth + col)] = v;
    }
  return screens_test::PictureFile(kCellWidth, kCellHeight * cells, p);
}

// A life marker of 6 x 5 pixels, one of them in the key colour: markers are drawn whole.
std::vector<uint8_t> Marker() {
  std::vector<uint8_t> p(30, kLife);
  p[1 * 6 + 1] = kKey;
  return screens_test::PictureFile(6, 5, p);
}

struct DuelPc {
  DuelPc() {
    dir.Write("full.dat", Sheet(31));
    dir.Write("short.dat", Sheet(10));
    dir.Write("life.dat", Marker());
    // 'A' is 8 wide (9 with its gap), 'B' 1 wide (2 with its gap); both ink only on row 0.
    dir.Write("fontb.fnt", screens_test::FontFile({{'A', {0xFF}}, {'B', {0x01}}}));
  }
  void Run(const std::function<void()>& body) {
    screens_test::RunWithScreen(pc, [&] {
      screens_test::SetDac(kDuelPalette);
      LoadImage("full.dat", CharacterSheets[2]);
      LoadImage("short.dat", CharacterSheets[4]);
      LoadImage("life.dat", LifeImage);
      ClearBuffer(kBg);
      body();
      FreeImage(LifeImage);
      FreeImage(CharacterSheets[2]);
      FreeImage(CharacterSheets[4]);
    });
  }
  test::TempDir dir;
  test::TestPc pc{screens_test::In(dir)};
};

Fighter At(int16_t x, bool facingRight, uint8_t state, uint8_t frame, uint8_t character = 2) {
  Fighter f{};
  f.x = x;
  f.y = 116;
  f.facingRight = facingRight ? 1 : 0;
  f.state = state;
  f.frame = frame;
  f.character = character;
  return f;
}

TEST(DrawFighter, ShowsTheCellOfItsStateAndFrameWithoutTheCellsLastRow) {
  struct Case {
    uint8_t state, frame, cell;
  };
  const std::vector<Case> cases = {{stIdle, 1, 0},    {stIdle, 7, 0},     {stAdvance, 3, 3},
                                   {stRetreat, 1, 4}, {stStrike, 4, 9},   {stStrike, 7, 12},
                                   {stGuard, 2, 14},  {stRiposte, 1, 15}, {stHurt, 5, 20},
                                   {stDying, 6, 26},  {stBlocked, 1, 14}, {stBlocked, 4, 29},
                                   {stReguard, 1, 4}, {stReguard, 2, 30}, {stParry, 1, 14}};
  DuelPc d;
  d.Run([&] {
    for (const Case& c : cases) {
      ClearBuffer(kBg);
      DrawFighter(At(60, true, c.state, c.frame));
      const auto ink = static_cast<uint8_t>(10 + c.cell);
      SCOPED_TRACE(testing::Message() << "state " << int{c.state} << " frame " << int{c.frame});
      EXPECT_EQ(Pixel(100, 115), kBg);
      EXPECT_EQ(Pixel(100, 116), ink);
      EXPECT_EQ(Pixel(100, 184), ink);
      EXPECT_EQ(Pixel(100, 185), kBg);  // the cell's 70th row is never drawn
      EXPECT_EQ(Pixel(139, 150), ink);
      EXPECT_EQ(Pixel(140, 150), kBg);
    }
  });
}

TEST(DrawFighter, FacingLeftMirrorsOnTheSameColumnsAndSkipsTheKeyColour) {
  DuelPc d;
  d.Run([&] {
    DrawFighter(At(60, true, stIdle, 1));
    EXPECT_EQ(Pixel(60, 150), kLeftEdge);
    EXPECT_EQ(Pixel(61, 150), kBg);  // key colour: not written
    EXPECT_EQ(Pixel(139, 150), 10);
    ClearBuffer(kBg);
    DrawFighter(At(200, false, stStrike, 4));
    EXPECT_EQ(Pixel(199, 150), kBg);
    EXPECT_EQ(Pixel(200, 150), 19);
    EXPECT_EQ(Pixel(278, 150), kBg);
    EXPECT_EQ(Pixel(279, 150), kLeftEdge);
    EXPECT_EQ(Pixel(280, 150), kBg);
  });
}

TEST(DrawFighter, AnUnloadedOrTooShortSheetDrawsNothing) {
  DuelPc d;
  d.Run([&] {
    const std::vector<uint8_t> before(BackBuffer, BackBuffer + kFrameBytes);
    DrawFighter(At(60, true, stIdle, 1, 3));   // sheet 3 never loaded
    DrawFighter(At(60, true, stDying, 6, 4));  // cell 26 lies beyond a sheet of 10 cells
    EXPECT_EQ(std::vector<uint8_t>(BackBuffer, BackBuffer + kFrameBytes), before);
    DrawFighter(At(60, true, stReguard, 2, 4));  // cell 30: also beyond
    DrawFighter(At(60, true, stRetreat, 1, 4));  // cell 4 is inside: drawn
    EXPECT_EQ(Pixel(100, 116), 14);
  });
}

TEST(DrawLives, OneWholeMarkerPerLifeFromTheFightersOwnEdge) {
  struct Case {
    uint8_t player, lives;
    std::vector<int> xs;  // left columns of the markers, from left to right
  };
  std::vector<int> nineteen;
  for (int k = 19; k >= 1; --k) nineteen.push_back(316 - 8 * k);
  const std::vector<Case> cases = {{1, 5, {2, 10, 18, 26, 34}},
                                   {2, 3, {292, 300, 308}},
                                   {1, 1, {2}},
                                   {1, 0, {}},
                                   {2, 0, {}},
                                   {2, 19, nineteen}};
  DuelPc d;
  d.Run([&] {
    for (const Case& c : cases) {
      ClearBuffer(kBg);
      Fighter f = At(60, c.player == 1, stIdle, 1);
      f.player = c.player;
      f.lives = c.lives;
      DrawLives(f);
      std::vector<int> xs;
      for (int x = 0; x < kScreenWidth; ++x)
        if (Pixel(x, 193) == kLife && (x == 0 || Pixel(x - 1, 193) != kLife)) xs.push_back(x);
      EXPECT_EQ(xs, c.xs) << "player " << int{c.player} << ", " << int{c.lives} << " lives";
      for (int x : c.xs) {
        EXPECT_EQ(Pixel(x + 1, 194), kKey) << "drawn without a key colour";
        EXPECT_EQ(Pixel(x + 5, 197), kLife);
        EXPECT_EQ(Pixel(x + 6, 197), kBg);
      }
      EXPECT_EQ(Pixel(c.xs.empty() ? 2 : c.xs.front(), 192), kBg);
    }
  });
}

TEST(DrawMessage, CentresAsUnsigned16BitAtRow50) {
  struct Case {
    std::string text;
    int width;
    int x;  // -1: nothing visible
  };
  const std::vector<Case> cases = {{std::string(10, 'A') + std::string(5, 'B'), 100, 110},
                                   {std::string(11, 'A') + "B", 101, 109},
                                   {std::string(34, 'A') + std::string(7, 'B'), 320, 0},
                                   {std::string(35, 'A') + std::string(3, 'B'), 321, -1}};
  DuelPc d;
  d.Run([&] {
    for (const Case& c : cases) {
      ASSERT_EQ(TextWidth(c.text, BigFont), c.width);
      ClearBuffer(kBg);
      SetMessage(c.text, 1);
      DrawMessage();
      int first = -1;
      for (int x = kScreenWidth - 1; x >= 0; --x)
        if (Pixel(x, 50) == kGrey44) first = x;
      EXPECT_EQ(first, c.x) << "width " << c.width;
      if (c.x >= 0) {
        EXPECT_EQ(Pixel(c.x + 1, 51), kGrey22) << "shadow one row lower";
      }
      bool elsewhere = false;
      for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x)
          if (y != 50 && y != 51 && Pixel(x, y) != kBg) elsewhere = true;
      EXPECT_FALSE(elsewhere);
    }
  });
}

TEST(DrawMessage, DrawnInTheNextFramesOfItsCountAndRestartedBySetMessage) {
  DuelPc d;
  d.Run([&] {
    auto drawn = [] {
      ClearBuffer(kBg);
      DrawMessage();
      return Pixel(156, 50) == kGrey44;  // "AA" is 18 wide: x = 151
    };
    SetMessage("AA", 2);
    EXPECT_TRUE(drawn());
    EXPECT_EQ(DuelMessage.framesLeft, 1);
    EXPECT_TRUE(drawn());
    EXPECT_EQ(DuelMessage.framesLeft, 0);
    EXPECT_FALSE(drawn());
    EXPECT_EQ(DuelMessage.framesLeft, 0);  // does not wrap below 0
    SetMessage("AA", 30);
    for (int frame = 0; frame < 29; ++frame) drawn();
    SetMessage("AA", 30);  // set again on the 29th frame: 30 more
    int frames = 0;
    while (drawn()) ++frames;
    EXPECT_EQ(frames, 30);
    SetMessage("AA", 5);
    ClearMessage();
    EXPECT_EQ(DuelMessage.text.View(), "");
    EXPECT_FALSE(drawn());
  });
}

TEST(ReadKeyCommands, FirstHeldKeyOfTheTableWritesOnlyTheHumansSlots) {
  constexpr uint8_t kUntouched = 99;
  struct Case {
    uint8_t control1, control2;
    std::vector<uint8_t> keys;  // not an initializer_list: its array would end with the braces
    uint8_t slot1, slot2;
  };
  const uint8_t H = ctlHuman, C = ctlComputer, N = kUntouched;
  using namespace scan;
  const std::vector<Case> cases = {
      // One human on the left: arrows are screen directions, Right is forward.
      {H, C, {kRight}, cmdForward, N},
      {H, C, {kLeft}, cmdBack, N},
      {H, C, {kCtrl}, cmdStrike, N},
      {H, C, {kUp}, cmdGuard, N},
      {H, C, {}, cmdNone, N},
      {H, C, {kRight, kLeft}, cmdForward, N},
      {H, C, {kLeft, kCtrl, kUp}, cmdBack, N},
      {H, C, {kCtrl, kUp}, cmdStrike, N},
      {H, C, {kA, kD, kCapsLock, kW}, cmdNone, N},
      // One human on the right: Left is forward.
      {C, H, {kRight}, N, cmdBack},
      {C, H, {kLeft}, N, cmdForward},
      {C, H, {kRight, kLeft}, N, cmdBack},
      {C, H, {kCtrl}, N, cmdStrike},
      {C, H, {kUp}, N, cmdGuard},
      {C, H, {kD}, N, cmdNone},
      // Two humans: A D Caps Lock W on the left, the arrows and Ctrl on the right.
      {H, H, {kA}, cmdBack, cmdNone},
      {H, H, {kD}, cmdForward, cmdNone},
      {H, H, {kCapsLock}, cmdStrike, cmdNone},
      {H, H, {kW}, cmdGuard, cmdNone},
      {H, H, {kA, kD}, cmdBack, cmdNone},
      {H, H, {kLeft}, cmdNone, cmdForward},
      {H, H, {kRight, kLeft}, cmdNone, cmdBack},
      {H, H, {kD, kCtrl}, cmdForward, cmdStrike},
      {H, H, {kW, kUp}, cmdGuard, cmdGuard},
      // No human: nothing written.
      {C, C, {kRight, kA, kCtrl}, N, N},
  };
  test::TestPc pc;
  pc.Run([&] {
    for (const Case& c : cases) {
      Fighters[1].control = c.control1;
      Fighters[2].control = c.control2;
      KeyCommands = {0, kUntouched, kUntouched};
      HoldOnly(c.keys);
      ReadKeyCommands((c.control1 == ctlHuman) + (c.control2 == ctlHuman));
      EXPECT_EQ(KeyCommands[1], c.slot1) << "controls " << int{c.control1} << int{c.control2};
      EXPECT_EQ(KeyCommands[2], c.slot2) << "controls " << int{c.control1} << int{c.control2};
    }
    HoldOnly({});
  });
}

pc::MachineSettings ClockAt(uint32_t cs) {
  pc::MachineSettings s;
  s.startClockCs = cs;
  return s;
}

// The DOS clock steps with the timer tick: 54.925 ms, 5 or 6 hundredths.
constexpr uint64_t kTickUs = 54925;

TEST(ClockStamp, HundredthsSinceMidnightAndElapsedSinceAStamp) {
  // 13:45:30.25 set at power-on is BIOS tick 901771, which DOS reads back as 13:45:30.21.
  test::TestPc pc(ClockAt(13 * 360000 + 45 * 6000 + 30 * 100 + 25));
  pc.Run([&] {
    const int32_t stamp = ClockStamp();
    EXPECT_EQ(stamp, 4953021);
    DelayMs(1230);  // 22 ticks and a part of one
    EXPECT_EQ(ElapsedSince(stamp), 121);
    EXPECT_EQ(ElapsedSince(stamp + 200), -79);
  });
}

// How many whole timer ticks lie between two moments that are both on a tick.
uint64_t TicksBetween(uint64_t fromUs, uint64_t toUs) {
  EXPECT_EQ(fromUs % kTickUs, 0u) << fromUs;
  EXPECT_EQ(toUs % kTickUs, 0u) << toUs;
  return (toUs - fromUs) / kTickUs;
}

TEST(WaitFrame, FirstCallReturnsAtOnceThenWaitsOutThePeriodFromTheLastWaitsEnd) {
  test::TestPc pc;
  pc.Run([&] {
    LastFrameStamp = 0;
    const uint64_t start = pc.host.NowUs();
    WaitFrame(11);
    EXPECT_EQ(pc.host.NowUs(), start);
    EXPECT_EQ(LastFrameStamp, ClockStamp());
    WaitFrame(11);
    // 11 hundredths are two ticks (5 + 6) or three (5 + 5 fall short).
    const uint64_t ticks = TicksBetween(start, pc.host.NowUs());
    EXPECT_TRUE(ticks == 2 || ticks == 3) << ticks;
    // A frame that took longer than the period is not made up: no wait, and the next period
    // counts from there, that is from the tick the clock last stepped at.
    DelayMs(300);
    const uint64_t late = pc.host.NowUs();
    WaitFrame(11);
    EXPECT_EQ(pc.host.NowUs(), late);
    WaitFrame(11);
    const uint64_t lateTicks = TicksBetween(late / kTickUs * kTickUs, pc.host.NowUs());
    EXPECT_TRUE(lateTicks == 2 || lateTicks == 3) << lateTicks;
  });
}

TEST(WaitFrame, AtMidnightTheClocksFallBackToZeroEndsTheWait) {
  // 23:59:59.95 set at power-on: the clock reads the last tick of the day, 23:59:59.94, and
  // falls back to 0 at the next tick, within the wait.
  test::TestPc pc(ClockAt(24 * 360000 - 5));
  const pc::RunReport report = pc.Run([&] {
    LastFrameStamp = 0;
    WaitFrame(11);
    EXPECT_EQ(LastFrameStamp, 24 * 360000 - 6);
    const uint64_t start = pc.host.NowUs();
    WaitFrame(11);
    EXPECT_EQ(pc.host.NowUs() - start, kTickUs);
    EXPECT_EQ(LastFrameStamp, 0);
    // A stamp of exactly 0 reads as "no frame yet", so the frames of the first tick after
    // midnight go unpaced; from then on the frames are paced as before. Each frame's drawing
    // takes 20 ms here.
    int unpaced = 0;
    while (LastFrameStamp == 0 && unpaced < 10) {
      const uint64_t before = pc.host.NowUs();
      DelayMs(20);
      WaitFrame(11);
      EXPECT_EQ(pc.host.NowUs() - before, 20000u);
      ++unpaced;
    }
    EXPECT_EQ(unpaced, 3);  // the tick after midnight holds three frames of 20 ms
    for (int frame = 0; frame < 3; ++frame) {
      const uint64_t before = pc.host.NowUs();
      DelayMs(20);
      WaitFrame(11);
      const uint64_t ticks = TicksBetween(before / kTickUs * kTickUs, pc.host.NowUs());
      EXPECT_TRUE(ticks == 2 || ticks == 3) << ticks;
    }
  });
  EXPECT_FALSE(report.stoppedByHost);
}

// Decides the random draws of a duel frame: 0 for the lightning's one-in-ten, `greys` in turn
// for its three components, `other` for the rest.
struct DuelRandoms : RandomScript {
  uint16_t lightning = 0;
  std::vector<uint16_t> greys;
  std::size_t next = 0;
  uint16_t Next(uint16_t bound) override {
    if (bound == 10) return lightning;
    if (bound == 5 && next < greys.size()) return greys[next++];
    return 0;
  }
};

// A duel of one frame (F11 and F12 held from the start) over synthetic pictures: a sky whose
// column c has colour 100 + c % 100 and a background that is key colour above row 100.
struct OneFrameDuel {
  OneFrameDuel() {
    std::vector<uint8_t> sky(500 * 200);
    for (std::size_t i = 0; i < sky.size(); ++i) sky[i] = static_cast<uint8_t>(100 + i % 500 % 100);
    dir.Write("sky.dat", screens_test::PictureFile(500, 200, sky));
    std::vector<uint8_t> back(320 * 200, 60);
    std::fill(back.begin(), back.begin() + 320 * 100, kKey);
    dir.Write("back.dat", screens_test::PictureFile(320, 200, back));
    dir.Write("life.dat", Marker());
    std::vector<Entry> palette = kDuelPalette;
    palette.push_back({40, 32, 34, 30});
    palette.push_back({41, 34, 30, 32});
    dir.Write("kelmor.dat", screens_test::PictureFile(1, 1, {0}, palette));
  }
  void Run(DuelRandoms& randoms) {
    screens_test::RunWithScreen(pc, [&] {
      for (int i = 1; i <= 2; ++i) Players[i] = {1, ctlComputer, 3, 50, 50, 50};
      SetUpFighters();
      Fighters[1].control = Fighters[2].control = ctlComputer;
      Fighters[2].lives = 0;  // lying dead
      Fighters[2].state = stDying;
      Fighters[2].frame = 6;
      SkyCounter = 0;
      HoldOnly({scan::kF11, scan::kF12});
      SetRandomScript(&randoms);
      RunDuel();
      SetRandomScript(nullptr);
      HoldOnly({});
      screen = pc.machine.VgaCard().Memory();
      message = DuelMessage;
    });
  }
  test::TempDir dir;
  test::TestPc pc{screens_test::In(dir)};
  pc::Frame screen{};
  DuelMessageRecord message{};
};

TEST(RunDuel, WithAFighterLyingDeadLightningOneTimeInTenClearsToAGreyInsteadOfTheSky) {
  DuelRandoms lightning;
  lightning.greys = {2, 0, 4};  // red 32, green 34, blue 30: entry 40
  OneFrameDuel flash;
  flash.Run(lightning);
  EXPECT_EQ(flash.screen[10 * 320 + 0], 40);
  EXPECT_EQ(flash.screen[99 * 320 + 319], 40);
  EXPECT_EQ(flash.screen[100 * 320 + 5], 60);  // the background over it

  DuelRandoms sky;
  sky.lightning = 3;
  OneFrameDuel plain;
  plain.Run(sky);
  // The first frame of a run sets the counter to -540: the sky's left edge at -180.
  EXPECT_EQ(plain.screen[10 * 320 + 0], 100 + 180 % 100);
  EXPECT_EQ(plain.screen[10 * 320 + 319], 100 + (180 + 319) % 100);
  // The hint is set at the end of the frame, for 30 frames from the next one.
  EXPECT_EQ(plain.message.text.View(), "Nacisnij jednoczesnie F11 i F12 aby wyjsc do menu.");
  EXPECT_EQ(plain.message.framesLeft, 30);
}

}  // namespace
