// Run-time services: data files and their byte sums, the error stop, the random source.
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "flow/game.h"
#include "platform/xms.h"
#include "test_machine.h"

namespace {

using test::In;

// Only the low 16 bits of the sum survive, and the file lengths cover no bytes at all, round
// thousands and an odd count. A name that can't be opened ends with a sum of 0 instead of stopping
// the program, so a result of 0 doesn't tell an empty file from an absent one.
TEST(FileByteSum, WrapsAndEndsOnTheShortRead) {
  test::TempDir dir;
  dir.Write("wrap.dat", std::vector<uint8_t>(258, 255));
  dir.Write("empty.dat", {});
  dir.Write("k1.dat", std::vector<uint8_t>(1000, 1));
  dir.Write("k3.dat", std::vector<uint8_t>(3000, 2));
  dir.Write("odd.dat", std::vector<uint8_t>(1001, 3));
  test::TestPc pc(In(dir));
  std::map<std::string, uint16_t> sums;
  pc.Run([&] {
    for (const char* name : {"wrap.dat", "empty.dat", "k1.dat", "k3.dat", "odd.dat", "none.dat"})
      sums[name] = FileByteSum(name);
  });
  EXPECT_EQ(sums["wrap.dat"], 254);  // 258 × 255 mod 65536
  EXPECT_EQ(sums["empty.dat"], 0);
  EXPECT_EQ(sums["k1.dat"], 1000);
  EXPECT_EQ(sums["k3.dat"], 6000);
  EXPECT_EQ(sums["odd.dat"], 3003);
  EXPECT_EQ(sums["none.dat"], 0);
  // The failed opening of none.dat is listed too: five files that exist plus one that doesn't.
  EXPECT_EQ(pc.machine.OpenedFiles().size(), 6u);
}

TEST(DataFiles, OnlyBareNamesReachTheWorkingDirectory) {
  test::TempDir dir;
  dir.Write("ok.dat", {1, 2, 3});
  test::TestPc pc(In(dir));
  pc.Run([&] {
    // /etc/passwd is there on an ordinary Unix host, so its refusal has to come from the form of
    // the name, not from a file that can't be found.
    for (const char* name : {"../ok.dat", "/etc/passwd", "sub/ok.dat", "C:ok.dat", "..", ""}) {
      DataFile f;
      OpenDataFileTested(f, name);
      EXPECT_NE(TakeFileStatus(), 0) << name;
      EXPECT_FALSE(f.open) << name;
    }
    // The plain name opens in the same directory, so the refusals above aren't caused by a
    // directory that can't be read.
    DataFile f;
    OpenDataFileTested(f, "ok.dat");
    EXPECT_EQ(TakeFileStatus(), 0);
    CloseDataFile(f);
  });
}

// The load log the headless runner writes: per opening, the bytes read through the handle and
// the blocks allocated while it was open, whichever files were open with it; a refused
// allocation, a move or a release is no block taken, nor is one taken after the close.
TEST(FileUses, EachOpeningNotesWhatWasReadAndTheBlocksTakenWhileOpen) {
  test::TempDir dir;
  dir.Write("a.dat", std::vector<uint8_t>(300, 7));
  dir.Write("b.dat", std::vector<uint8_t>(10, 1));
  test::TestPc pc(In(dir));
  pc.Run([&] {
    ASSERT_TRUE(XmsInit());
    DataFile missing;
    // OpenDataFileTested leaves the DOS error for TakeFileStatus to return. OpenDataFile would end
    // the program here, as the ErrorStop test shows.
    OpenDataFileTested(missing, "none.dat");
    EXPECT_EQ(TakeFileStatus(), 2);
    DataFile a;
    OpenDataFile(a, "a.dat");
    std::array<uint8_t, 100> buffer{};
    ReadDataBlock(a, buffer);
    ReadDataBlock(a, buffer);
    void* heapBlock = AllocateBlock(16);
    uint16_t kept = 0, refused = 0, released = 0;
    ASSERT_TRUE(XmsAlloc(kept, 4));
    EXPECT_FALSE(XmsAlloc(refused, 60000));  // more than the 16 MB there are
    ASSERT_TRUE(XmsMove(0, ConventionalAddress(buffer.data(), 100), kept, 0, 100));
    DataFile b;
    OpenDataFile(b, "b.dat");
    // Both files are open at this point, so this one block is noted in the entries of a.dat and
    // b.dat alike.
    void* whileBoth = AllocateBlock(8);
    CloseDataFile(b);
    // Freed while a.dat is still open, yet its entry keeps counting the block: it holds blocks
    // taken, not blocks still held.
    ASSERT_TRUE(XmsFree(kept));
    CloseDataFile(a);
    void* afterClose = AllocateBlock(8);
    ASSERT_TRUE(XmsAlloc(released, 1));
    ASSERT_TRUE(XmsFree(released));
    for (void* block : {heapBlock, whileBoth, afterClose}) ReleaseBlock(block, 8);
    DataFile left;
    OpenDataFile(left, "b.dat");
    std::array<uint8_t, 4> four{};
    ReadDataBlock(left, four);
  });
  std::vector<std::string> lines;
  for (const pc::FileUse& use : pc.machine.FileUses()) lines.push_back(pc::DescribeFileUse(use));
  // For a.dat, two reads of 100 bytes make 200, the XMS block is kept, and the heap blocks are
  // heapBlock and whileBoth. afterClose and the last XMS block come when no file is open, so no
  // entry has them.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "none.dat: not opened, DOS error 2",
                       "a.dat: read 200 bytes, xms blocks 1, heap blocks 2",
                       "b.dat: read 0 bytes, xms blocks 0, heap blocks 1",
                       "b.dat: read 4 bytes, xms blocks 0, heap blocks 0, left open",
                   }));
}

// The list keeps the newest openings up to its bound. A file opened and held while older
// entries are dropped has its reads and blocks noted in its own entry; one held while its own
// entry is dropped goes on reading, noted nowhere.
TEST(FileUses, TheListKeepsTheNewestOpeningsUpToItsBound) {
  constexpr std::size_t kKept = pc::Machine::kFileUsesKept;
  // kKept must be greater than kAfter, or held.dat's own entry would be dropped and its index
  // below would wrap around.
  constexpr std::size_t kBefore = 5, kAfter = 5;  // openings past the bound around held.dat's
  test::TempDir dir;
  dir.Write("gone.dat", std::vector<uint8_t>(50, 1));
  dir.Write("held.dat", std::vector<uint8_t>(50, 2));
  test::TestPc pc(In(dir));
  std::vector<std::string> expected;  // the names of all openings, in order
  // Failed openings take up entries as well, so the list can be filled without creating files.
  // Numbering by expected.size() gives each name its position among all openings, which keeps
  // names distinct from one call to the next.
  const auto missing = [&](std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::string name = "m" + std::to_string(expected.size()) + ".dat";
      uint16_t h = 0;
      EXPECT_EQ(pc::DosOpen(name, h), 2) << name;
      expected.push_back(name);
    }
  };
  // bytes may be at most 16, the size of the buffer that first() cuts from.
  const auto read = [](uint16_t handle, uint16_t bytes) {
    std::array<uint8_t, 16> buffer{};
    uint16_t n = 0;
    EXPECT_EQ(pc::DosRead(handle, std::span(buffer).first(bytes), n), 0);
    EXPECT_EQ(n, bytes);
  };
  std::size_t sizeAtTheBound = 0;
  std::string firstAtTheBound;
  const pc::RunReport report = pc.Run([&] {
    ASSERT_TRUE(XmsInit());
    uint16_t gone = 0, held = 0;
    ASSERT_EQ(pc::DosOpen("gone.dat", gone), 0);
    expected.push_back("gone.dat");
    // With gone.dat this makes exactly kKept openings. The next one, in the following call, is
    // what pushes gone.dat's entry out.
    missing(kKept - 1);
    sizeAtTheBound = pc.machine.FileUses().size();
    firstAtTheBound = pc.machine.FileUses().front().name;
    missing(kBefore);
    ASSERT_EQ(pc::DosOpen("held.dat", held), 0);
    expected.push_back("held.dat");
    read(held, 4);
    missing(kAfter);
    read(held, 6);
    void* block = AllocateBlock(16);
    uint16_t xms = 0;
    ASSERT_TRUE(XmsAlloc(xms, 1));
    ASSERT_EQ(pc::DosClose(held), 0);
    read(gone, 3);  // gone.dat's entry is dropped: nobody's reads, nobody's block
    void* whileGone = AllocateBlock(16);
    ASSERT_TRUE(XmsAlloc(xms, 1));
    for (void* b : {block, whileGone}) ReleaseBlock(b, 16);
  });
  EXPECT_EQ(sizeAtTheBound, kKept);
  EXPECT_EQ(firstAtTheBound, "gone.dat") << "nothing is dropped until the bound is passed";
  ASSERT_EQ(expected.size(), kKept + kBefore + 1 + kAfter);
  // There are kKept + 11 openings in all (gone.dat, kKept - 1, 5, held.dat, 5), so the oldest 11
  // names go and kKept remain.
  expected.erase(expected.begin(), expected.end() - static_cast<std::ptrdiff_t>(kKept));
  EXPECT_EQ(pc.machine.OpenedFiles(), expected);
  const std::deque<pc::FileUse>& uses = pc.machine.FileUses();
  ASSERT_EQ(uses.size(), kKept);
  EXPECT_EQ(uses[kKept - 1 - kAfter].name, "held.dat");
  std::vector<std::string> noted;
  for (const pc::FileUse& use : uses) {
    // The entries of missing files have zeros throughout and drop out here. gone.dat was read and
    // never closed, so it would show up if its entry were still in the list.
    if (use.bytesRead != 0 || use.xmsBlocks != 0 || use.heapBlocks != 0 || use.leftOpen)
      noted.push_back(pc::DescribeFileUse(use));
  }
  EXPECT_EQ(noted,
            std::vector<std::string>{"held.dat: read 10 bytes, xms blocks 1, heap blocks 1"});
  // This is gone.dat: the report counts it although its entry is no longer in the list.
  EXPECT_EQ(report.filesLeftOpen, 1u);
}

struct StopCase {
  const char* what;
  std::function<void()> body;
  test::TestPc::Ending ending;
  const char* console;
};

// Each case gets a machine of its own, because its body ends the program. The console text is
// compared whole, with the number padded to three digits, and an orderly end prints nothing.
TEST(ErrorStop, EachFailureEndsWithItsNumber) {
  test::TempDir dir;
  dir.Write("short.dat", {1, 2, 3});
  const std::vector<StopCase> cases = {
      {"short read without a count",
       [] {
         DataFile f;
         OpenDataFile(f, "short.dat");
         std::array<uint8_t, 4> buffer;
         ReadDataBlock(f, buffer);
       },
       test::TestPc::ErrorStop(100), "Runtime error 100 at ReadDataBlock.\r\n"},
      {"open refused by the system",
       [] {
         DataFile f;
         OpenDataFile(f, "missing.dat");
       },
       test::TestPc::ErrorStop(2), "Runtime error 002 at OpenDataFile.\r\n"},
      {"read from a file that is not open",
       [] {
         DataFile f;
         std::array<uint8_t, 4> buffer;
         uint16_t n = 0;
         // Passing a count lets the caller see a short read, but doesn't prevent the stop for a
         // file that isn't open.
         ReadDataBlock(f, buffer, &n);
       },
       test::TestPc::ErrorStop(103), "Runtime error 103 at ReadDataBlock.\r\n"},
      {"orderly end", [] { EndProgram(0); }, test::TestPc::Exit(0), ""},
  };
  for (const StopCase& c : cases) {
    test::TestPc pc(In(dir));
    SCOPED_TRACE(c.what);
    const pc::RunReport report = pc.Run(c.body, c.ending);
    EXPECT_EQ(report.exitStatus, c.ending.status);
    EXPECT_EQ(pc.host.ConsoleText(), c.console);
    // Only the short read stops with an open file behind it; the other bodies never get one open.
    EXPECT_EQ(report.filesLeftOpen, c.ending.status == 100 ? 1u : 0u);
  }
}

TEST(RandomBelow, StaysBelowItsBoundAndCoversIt) {
  test::TestPc pc;
  pc.Run([] {
    SeedRandom(12345);
    for (uint16_t n : std::initializer_list<uint16_t>{1, 2, 5, 100, 101, 1000, 65535}) {
      // Counts are kept only for bounds below 200. For 1000 and 65535 the vector stays empty and
      // just the upper limit is checked.
      std::vector<int> seen(n < 200 ? n : 0);
      for (int i = 0; i < 20000; ++i) {
        const uint16_t r = RandomBelow(n);
        // Has to come before the count, since r is used as an index into seen.
        ASSERT_LT(r, n);
        if (!seen.empty()) ++seen[r];
      }
      // Each value must turn up more than half as often as an even spread would give: for 101,
      // 20000 / 101 is 198, so more than 99 times. The set seed keeps the draws the same from run
      // to run.
      for (std::size_t v = 0; v < seen.size(); ++v)
        EXPECT_GT(seen[v], 20000 / int(n) / 2) << "value " << v << " of " << n;
    }
    EXPECT_EQ(RandomBelow(0), 0);
  });
}

TEST(RandomBelow, AScriptReplacesTheGenerator) {
  struct Fixed : RandomScript {
    std::vector<uint16_t> bounds;
    uint16_t Next(uint16_t bound) override {
      bounds.push_back(bound);
      // Replies with the number of calls so far, 1 and then 2, so the test can tell that the
      // script's values come back unchanged.
      return static_cast<uint16_t>(bounds.size());
    }
  } fixed;
  test::TestPc pc;
  pc.Run([&] {
    SetRandomScript(&fixed);
    // The count is compared as a difference, so draws made earlier don't matter. Scripted draws
    // add to it too.
    const uint64_t before = RandomDrawCount();
    EXPECT_EQ(RandomBelow(100), 1);
    EXPECT_EQ(RandomBelow(7), 2);
    EXPECT_EQ(RandomDrawCount() - before, 2u);
    // The script is a local object, so it is taken out before its lifetime ends.
    SetRandomScript(nullptr);
  });
  EXPECT_EQ(fixed.bounds, (std::vector<uint16_t>{100, 7}));
}

TEST(DelayMs, WaitsInVirtualTimeAndZeroReturnsAtOnce) {
  test::TestPc pc;
  uint64_t before = 0, afterZero = 0, after = 0;
  pc.Run([&] {
    before = pc.host.NowUs();
    DelayMs(0);
    afterZero = pc.host.NowUs();
    DelayMs(250);
    after = pc.host.NowUs();
  });
  EXPECT_EQ(afterZero, before);
  // The clock counts microseconds: 250 ms is 250000, and the wait may overshoot by less than 2 ms.
  EXPECT_GE(after - before, 250000u);
  EXPECT_LT(after - before, 252000u);
}

}  // namespace
