// The program's spine: credits, the data-file check, start-up, the main loop and shut-down.
#include <gtest/gtest.h>

#include <algorithm>

#include "duel/records.h"
#include "flow/credits.h"
#include "flow/data_files.h"
#include "flow/game.h"
#include "graphics/screen.h"
#include "hosts/headless/arguments.h"
#include "platform/keyboard.h"
#include "platform/xms.h"
#include "test_machine.h"

namespace {

// The released data files, or files with the released byte sums where data/ has none yet.
void CopyDataFiles(const test::TempDir& dir) {
  for (const ExpectedSum& row : ExpectedSums) {
    const auto source = test::DataDir() / std::string(row.file);
    if (std::filesystem::exists(source)) {
      std::filesystem::copy_file(source, dir.path / std::string(row.file));
      continue;
    }
    // 4096 bytes: a whole font, and a picture header that the loader refuses.
    std::vector<uint8_t> bytes(4096, 0);
    for (std::size_t i = bytes.size() - 1, left = row.sum; left > 0;
         --i, left -= std::min<std::size_t>(left, 255))
      bytes[i] = static_cast<uint8_t>(std::min<std::size_t>(left, 255));
    dir.Write(std::string(row.file), bytes);
  }
}

std::string Credits() {
  return std::string(credits::kFirst) + "\r\n" + std::string(credits::kSecond) + "\r\n";
}

using test::In;

// Skips the intro with a held key, moves to "Wyjscie" and presses Enter.
constexpr std::string_view kLeaveAtOnce =
    "2000 down Esc\n"
    "5000 up Esc\n"
    "6000 down Right\n"
    "6100 up Right\n"
    "6200 down Enter\n"
    "6300 up Enter\n";

TEST(RunGame, CleanRunWritesCreditsChecksEveryFileAndEndsInOrder) {
  test::TempDir dir;
  CopyDataFiles(dir);
  test::TestPc pc(In(dir), test::TestPc::Keys(kLeaveAtOnce));
  const pc::RunReport report = pc.machine.RunProgram(&RunGame);
  EXPECT_EQ(report.exitStatus, 0);
  EXPECT_EQ(pc.host.ConsoleText(), Credits() + "\r\n" + Credits());
  EXPECT_EQ(pc.machine.VgaCard().Mode(), 0x03);
  EXPECT_TRUE(report.keyboardVectorRestored);
  EXPECT_EQ(report.heapBlocksLeft, 0u);
  EXPECT_EQ(report.xmsBlocksLeft, 0u);
  EXPECT_EQ(report.filesLeftOpen, 0u);
  // The check reads the twelve files in order before anything else opens them.
  const auto& opened = pc.machine.OpenedFiles();
  ASSERT_GE(opened.size(), 12u);
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(opened[i], ExpectedSums[i].file);
}

TEST(RunGame, ChangedFifthFileStopsTheCheckThere) {
  test::TempDir dir;
  CopyDataFiles(dir);
  std::ofstream(dir.path / "bluekelm.dat", std::ios::binary | std::ios::app).put('\x01');
  test::TestPc pc(In(dir));
  const pc::RunReport report = pc.machine.RunProgram(&RunGame);
  EXPECT_EQ(report.exitStatus, 0);
  EXPECT_EQ(pc.host.ConsoleText(),
            Credits() + "\r\n" + std::string(credits::kDataFilesChanged) + "\r\n");
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < 5; ++i) expected.emplace_back(ExpectedSums[i].file);
  EXPECT_EQ(pc.machine.OpenedFiles(), expected);
  EXPECT_EQ(pc.machine.VgaCard().Mode(), 0x03);
  EXPECT_EQ(report.heapBlocksLeft, 0u);
  // The program ends right after the failed check, so the one-second pause came before it.
  EXPECT_GE(pc.host.NowUs(), 1000000u);
  EXPECT_LT(pc.host.NowUs(), 1100000u);
}

TEST(RunGame, WithoutXmsOnlyTheMessageIsWritten) {
  pc::MachineSettings s;
  s.xmsPresent = false;
  test::TestPc pc(s);
  const pc::RunReport report = pc.machine.RunProgram(&RunGame);
  EXPECT_EQ(report.exitStatus, 0);
  EXPECT_EQ(pc.host.ConsoleText(), "XMS not found.\r\n");
  EXPECT_TRUE(pc.machine.OpenedFiles().empty());
}

TEST(RunGame, HeapTooSmallForTheBackBufferStopsInGraphicsMode) {
  test::TempDir dir;
  CopyDataFiles(dir);
  pc::MachineSettings s = In(dir);
  s.heapBytes = 63999;
  test::TestPc pc(s);
  const pc::RunReport report = pc.machine.RunProgram(&RunGame);
  EXPECT_EQ(report.exitStatus, 203);
  EXPECT_EQ(pc.host.ConsoleText(), Credits() + "\r\nRuntime error 203 at AllocateBlock.\r\n");
  EXPECT_EQ(pc.machine.VgaCard().Mode(), 0x13);
}

// A close (window closed, SIGINT, SIGTERM) at a point of the game: the keys that lead there,
// and how often the options screen ("window.dat") and the duel ("back.dat") were opened by
// then, after the data check, which shows in which screen the close came.
struct CloseCase {
  const char* name;
  const char* keys;
  uint64_t closeMs;
  int optionsVisits;
  int duels;
};

// Skips the intro with a held Esc; the options screen opens with "Rozpocznij" selected.
#define SKIP_INTRO "2000 down Esc\n5000 up Esc\n"
#define START_DUEL SKIP_INTRO "6000 down Enter\n6100 up Enter\n"

const CloseCase kCloseCases[] = {
    {"BeforeTheKeyboardHookEndsInTheIntro", "", 500, 0, 0},
    {"InTheIntrosFadeIn", "", 2500, 0, 0},
    {"InTheIntrosDissolve", "", 6000, 0, 0},
    {"InTheIntrosFlashPause", "", 12000, 0, 0},
    {"InTheIntrosFadeOut", "", 23000, 0, 0},
    {"InTheIntroWhileAKeyCutsItShort", "2000 down Esc\n", 2000, 0, 0},
    {"InTheOptionsScreen", SKIP_INTRO, 5500, 1, 0},
    {"InTheOptionsScreenWhileAKeyIsHeld", SKIP_INTRO "5500 down Down\n", 5600, 1, 0},
    {"InTheOptionsScreensCounterPause",
     SKIP_INTRO "5500 down Up\n5550 up Up\n5600 down Up\n5650 up Up\n5700 down Up\n5750 up Up\n"
                "5800 down Up\n5850 up Up\n5900 down Up\n5950 up Up\n6000 down PageUp\n",
     6100, 1, 0},
    {"InTheDuel", START_DUEL, 8000, 1, 1},
    {"InTheDuelsFrameWait", START_DUEL, 6650, 1, 1},
    {"InThePauseWithSpaceHeld", START_DUEL "7000 down Space\n", 7500, 1, 1},
    {"InThePauseWaitingForSpace", START_DUEL "7000 down Space\n7100 up Space\n", 9000, 1, 1},
    {"InTheOptionsScreenAfterADuel",
     START_DUEL "7000 down F11\n7050 down F12\n7300 up F11\n7350 up F12\n", 8000, 2, 1},
};

#undef START_DUEL
#undef SKIP_INTRO

class CloseAtAnyPoint : public ::testing::TestWithParam<CloseCase> {};

// Every screen gives back its own pictures on the way out; shut-down then runs as after
// "Wyjscie": the credits, text mode, exit status 0, nothing left behind.
TEST_P(CloseAtAnyPoint, LeavesAsTheOptionsScreenDoesWithNothingLeft) {
  const CloseCase& c = GetParam();
  ASSERT_TRUE(std::filesystem::exists(test::DataDir() / "intro.dat"))
      << "the released data files are needed: the screens must really hold their pictures";
  test::TempDir dir;
  CopyDataFiles(dir);
  const std::string script = std::string(c.keys) + std::to_string(c.closeMs) + " close\n";
  test::TestPc pc(In(dir), test::TestPc::Keys(script));
  const pc::RunReport report = pc.machine.RunProgram(&RunGame);
  EXPECT_EQ(report.exitStatus, 0);
  EXPECT_FALSE(report.stoppedByHost);
  EXPECT_EQ(pc::DescribeRunReport(report),
            "run report: exit 0, keyboard restored, heap blocks 0, xms blocks 0, files open 0");
  EXPECT_EQ(pc.host.ConsoleText(), Credits() + "\r\n" + Credits());
  EXPECT_EQ(pc.machine.VgaCard().Mode(), 0x03);
  // The close ended the game at once (within a timer tick), not a later key or the time limit.
  EXPECT_GE(pc.host.NowUs(), std::max<uint64_t>(c.closeMs, 1000) * 1000);
  EXPECT_LT(pc.host.NowUs(), (std::max<uint64_t>(c.closeMs, 1000) + 100) * 1000);
  // A picture's file is opened twice (header, then pixels), a palette's once.
  const auto& opened = pc.machine.OpenedFiles();
  ASSERT_GE(opened.size(), 12u);
  const auto opens = [&](const char* name) {
    return std::count(opened.begin() + 12, opened.end(), name);
  };
  EXPECT_EQ(opens("intro.dat"), 3);
  EXPECT_EQ(opens("window.dat"), 3 * c.optionsVisits);
  EXPECT_EQ(opens("back.dat"), 2 * c.duels);
}

INSTANTIATE_TEST_SUITE_P(RunGame, CloseAtAnyPoint, ::testing::ValuesIn(kCloseCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(SetDefaultSettings, SixDrawsPlayerOneFirst) {
  struct Counting : RandomScript {
    uint16_t next = 0;
    uint16_t Next(uint16_t bound) override {
      EXPECT_EQ(bound, 101);
      return next++;
    }
  } counting;
  test::TestPc pc;
  pc.Run([&] {
    SetRandomScript(&counting);
    SetDefaultSettings();
    SetRandomScript(nullptr);
    const PlayerSettings one = Players[1], two = Players[2];
    EXPECT_EQ(one.look, 1);
    EXPECT_EQ(one.control, ctlComputer);
    EXPECT_EQ(one.lives, 5);
    EXPECT_EQ(two.control, ctlHuman);
    EXPECT_EQ(
        (std::array{one.attack, one.defence, one.approach, two.attack, two.defence, two.approach}),
        (std::array<uint8_t, 6>{0, 1, 2, 3, 4, 5}));
  });
}

TEST(LoadCharacterSheet, OnlyCharactersOneToFiveAreLoaded) {
  test::TempDir dir;
  test::TestPc pc(In(dir));
  pc.Run([&] {
    ASSERT_TRUE(XmsInit());
    Image sheet{};
    LoadCharacterSheet(0, sheet);
    LoadCharacterSheet(6, sheet);
    EXPECT_TRUE(pc.machine.OpenedFiles().empty());
    LoadCharacterSheet(3, sheet);  // not there: ignored, stays unloaded
    EXPECT_EQ(pc.machine.OpenedFiles(), std::vector<std::string>{"sword.dat"});
    EXPECT_EQ(sheet.loaded, 0);
  });
}

// Files in data/ must carry the sums the check expects.
TEST(ExpectedSums, MatchTheFilesInData) {
  pc::MachineSettings s;
  s.workingDirectory = test::DataDir();
  test::TestPc real(s);
  real.Run([] {
    for (const ExpectedSum& row : ExpectedSums) {
      if (!std::filesystem::exists(test::DataDir() / std::string(row.file))) continue;
      EXPECT_EQ(FileByteSum(row.file), row.sum) << row.file;
    }
  });
}

}  // namespace
