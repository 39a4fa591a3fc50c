// Resource limits: too little extended memory, fragmented extended memory, too few XMS
// handles, a heap too small for the fonts. Each ends in the game's own way, and every run that
// ends in order gives back every block it took.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "duel/duel_drawing.h"
#include "flow/game.h"
#include "graphics/screen.h"
#include "options/options_screen.h"
#include "platform/xms.h"
#include "test_machine.h"

namespace {

// Skips the intro, starts a duel, leaves it with F11 and F12, leaves through "Wyjscie".
constexpr std::string_view kDuelAndLeave =
    "1100 down Esc\n4400 up Esc\n"
    "4400 down Enter\n4500 up Enter\n"
    "5500 down F11\n5500 down F12\n5700 up F11\n5700 up F12\n"
    "5800 down Right\n5850 up Right\n"
    "5900 down Enter\n5950 up Enter\n";

struct MemoryCase {
  const char* name;
  uint32_t xmsKb;
  uint16_t handles;
  uint16_t holeKb;       // > 0: before the game, extended memory is cut into holes of this size
  uint8_t sheetsLoaded;  // how many of the five sheets StartUp loads (always the first ones)
};
void PrintTo(const MemoryCase& c, std::ostream* os) {
  *os << c.name << ": " << c.xmsKb << " KB, " << c.handles << " handles, holes of " << c.holeKb
      << " KB, " << int{c.sheetsLoaded} << " sheets loaded";
}

pc::MachineSettings Settings(const MemoryCase& c) {
  pc::MachineSettings s;
  s.workingDirectory = test::DataDir();
  s.xmsKb = c.xmsKb;
  s.xmsHandles = c.handles;
  return s;
}

// Fills extended memory with blocks of holeKb and 1 KB in turn and frees the big ones: the
// memory is mostly free, but no free block is larger than holeKb. Returns the blocks kept.
std::size_t Fragment(uint16_t holeKb) {
  if (!XmsInit()) return 0;
  std::vector<uint16_t> holes;
  std::size_t kept = 0;
  for (;;) {
    uint16_t hole = 0, wall = 0;
    if (!XmsAlloc(hole, holeKb)) break;
    holes.push_back(hole);
    if (!XmsAlloc(wall, 1)) break;
    ++kept;
  }
  for (uint16_t h : holes) XmsFree(h);
  return kept;
}

class MemoryLimits : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(MemoryLimits, SheetsThatDoNotFitStayUnloadedAndTheRunEndsInOrder) {
  const MemoryCase& c = GetParam();
  // A sprite sheet (80 x 2170) needs 170 KB; StartUp loads the five in order.
  {
    test::TestPc pc(Settings(c));
    std::size_t kept = 0;
    std::vector<uint8_t> loaded;
    uint16_t largestFreeKb = 0;
    const pc::RunReport report = pc.Run(
        [&] {
          if (c.holeKb > 0) kept = Fragment(c.holeKb);
          largestFreeKb = XmsFreeKb();
          InitGraphics();
          StartUp();
          for (int s = 1; s <= 5; ++s) loaded.push_back(CharacterSheets[s].loaded);
          ShutDown();
          EndProgram(0);
        },
        test::TestPc::Exit(0));
    EXPECT_EQ(report.exitStatus, 0);
    EXPECT_EQ(report.xmsBlocksLeft, kept) << "the sheets' blocks must all be given back";
    EXPECT_EQ(report.heapBlocksLeft, 0u);
    if (c.holeKb > 0) {
      EXPECT_LE(largestFreeKb, c.holeKb);
    }
    ASSERT_EQ(loaded.size(), 5u);
    for (int s = 0; s < 5; ++s)
      EXPECT_EQ(loaded[s], s < c.sheetsLoaded ? 1 : 0) << "sheet " << s + 1;
  }
  // The whole game on the same machine: intro, options, a duel and back, in order.
  test::TestPc pc(Settings(c), test::TestPc::Keys(kDuelAndLeave));
  std::size_t kept = 0;
  const pc::RunReport report = pc.Run(
      [&] {
        if (c.holeKb > 0) kept = Fragment(c.holeKb);
        RunGame();
      },
      test::TestPc::Exit(0));  // the game's shut-down ends the program
  EXPECT_EQ(report.exitStatus, 0);
  EXPECT_FALSE(report.stoppedByHost);
  EXPECT_TRUE(report.keyboardVectorRestored);
  EXPECT_EQ(report.xmsBlocksLeft, kept);
  EXPECT_EQ(report.heapBlocksLeft, 0u);
  EXPECT_EQ(report.filesLeftOpen, 0u);
  EXPECT_EQ(QuitRequested, 1) << "left through the options screen";
  const auto& opened = pc.machine.OpenedFiles();
  EXPECT_NE(std::find(opened.begin() + 12, opened.end(), "back.dat"), opened.end())
      << "the duel was played";
}

INSTANTIATE_TEST_SUITE_P(
    Table, MemoryLimits,
    ::testing::Values(
        MemoryCase{"Ample", 16 * 1024, 32, 0, 5},
        // 62 KB: not even a 320 x 200 picture (63 KB) fits; only the life marker does.
        MemoryCase{"TooSmallForOnePicture", 62, 32, 0, 0},
        MemoryCase{"OneKilobyteShortOfASheet", 169, 32, 0, 0},
        MemoryCase{"RoomForTwoSheets", 2 * 170 + 100, 32, 0, 2},
        // The five sheets fit, the intro (313 KB) and the duel's backgrounds do not.
        MemoryCase{"TooSmallForAllPictures", 5 * 170 + 50, 32, 0, 5},
        // 4 MB, nearly all free, in holes of 169 KB: no sheet fits anywhere.
        MemoryCase{"Fragmented", 4096, 64, 169, 0},
        // Holes of 170 KB hold one sheet each.
        MemoryCase{"FragmentedIntoSheetSizedHoles", 4096, 64, 170, 5},
        // The handle table runs out: the third sheet on finds no handle although memory is free.
        MemoryCase{"TwoHandles", 16 * 1024, 2, 0, 2},
        MemoryCase{"FiveHandles", 16 * 1024, 5, 0, 5}),
    [](const ::testing::TestParamInfo<MemoryCase>& p) { return std::string(p.param.name); });

struct HeapCase {
  const char* name;
  uint32_t heapBytes;
  int exitStatus;
  bool graphicsLeftOn;
};
void PrintTo(const HeapCase& c, std::ostream* os) {
  *os << c.name << ": " << c.heapBytes << " bytes of heap, exit " << c.exitStatus;
}

class HeapLimits : public ::testing::TestWithParam<HeapCase> {};

// The back buffer takes 64000 bytes, each font 4096.
TEST_P(HeapLimits, EndInOrderOrInTheHeapStop) {
  const HeapCase& c = GetParam();
  pc::MachineSettings s;
  s.workingDirectory = test::DataDir();
  s.heapBytes = c.heapBytes;
  test::TestPc pc(s, test::TestPc::Keys(kDuelAndLeave));
  const pc::RunReport report = pc.machine.RunProgram(&RunGame);
  EXPECT_EQ(report.exitStatus, c.exitStatus);
  EXPECT_FALSE(report.stoppedByHost);
  EXPECT_TRUE(report.keyboardVectorRestored);
  EXPECT_EQ(pc.machine.VgaCard().GraphicsMode(), c.graphicsLeftOn);
  const std::string& console = pc.host.ConsoleText();
  if (c.exitStatus == 203) {
    const std::string stop = "Runtime error 203 at AllocateBlock.\r\n";
    ASSERT_GE(console.size(), stop.size());
    EXPECT_EQ(console.substr(console.size() - stop.size()), stop);
  } else {
    // A stop leaves the font file open (it is opened before its glyphs are allocated), as
    // DOS would close it; an orderly end leaves nothing.
    EXPECT_EQ(report.filesLeftOpen, 0u);
    EXPECT_EQ(report.heapBlocksLeft, 0u);
    EXPECT_EQ(report.xmsBlocksLeft, 0u);
    EXPECT_EQ(console.find("Runtime error"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeapLimits,
    ::testing::Values(HeapCase{"NoRoomForTheBackBuffer", 63999, 203, true},
                      HeapCase{"NoRoomForTheFirstFont", 64000 + 4095, 203, true},
                      HeapCase{"NoRoomForTheSecondFont", 64000 + 4096 + 4095, 203, true},
                      HeapCase{"JustEnough", 64000 + 2 * 4096, 0, false}),
    [](const ::testing::TestParamInfo<HeapCase>& p) { return std::string(p.param.name); });

}  // namespace
