// The XMS driver of the stand-in PC and the game's thin layer over it.
//
// Error codes are the XMS specification's numbers, written out: A0h all extended memory is
// allocated, A1h all handles are in use, A2h invalid handle, A3h invalid source handle, A4h
// invalid source offset, A5h invalid destination handle, A6h invalid destination offset, A7h
// invalid length, 80h function not implemented.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "pc/xms_driver.h"
#include "platform/xms.h"
#include "test_machine.h"

namespace {

pc::MachineSettings WithXmsKb(uint32_t kb, uint16_t handles = 32) {
  pc::MachineSettings s;
  s.xmsKb = kb;
  s.xmsHandles = handles;
  return s;
}

TEST(Xms, LargestFreeBlockShrinksWithFragmentation) {
  test::TestPc pc(WithXmsKb(1000));
  pc.Run([] {
    ASSERT_TRUE(XmsInit());
    uint16_t a = 0, b = 0, c = 0;
    ASSERT_TRUE(XmsAlloc(a, 300));
    ASSERT_TRUE(XmsAlloc(b, 300));
    ASSERT_TRUE(XmsAlloc(c, 400));
    EXPECT_EQ(XmsFreeKb(), 0);
    ASSERT_TRUE(XmsFree(a));
    ASSERT_TRUE(XmsFree(c));
    // 700 KB are free, in two pieces of 300 and 400.
    EXPECT_EQ(XmsFreeKb(), 400);
    uint16_t d = 0;
    EXPECT_FALSE(XmsAlloc(d, 500));
    EXPECT_EQ(XmsLastError, 0xA0);
    EXPECT_TRUE(XmsAlloc(d, 350));  // fits only the 400 KB hole
    EXPECT_EQ(XmsFreeKb(), 300);
  });
}

TEST(Xms, HandleTableRunsOutAndOutputIsWrittenOnFailure) {
  test::TestPc pc(WithXmsKb(100, 2));
  pc.Run([] {
    ASSERT_TRUE(XmsInit());
    uint16_t a = 0, b = 0;
    ASSERT_TRUE(XmsAlloc(a, 1));
    ASSERT_TRUE(XmsAlloc(b, 1));
    EXPECT_NE(a, b);
    uint16_t c = 0xBEEF;
    EXPECT_FALSE(XmsAlloc(c, 1));
    EXPECT_EQ(XmsLastError, 0xA1);
    EXPECT_EQ(c, 0);  // the driver's DX, written although the call failed
  });
}

TEST(Xms, FailedFreeLeavesInvalidHandleUntilTheNextFailure) {
  test::TestPc pc(WithXmsKb(100));
  pc.Run([] {
    ASSERT_TRUE(XmsInit());
    EXPECT_EQ(XmsLastError, 0);
    EXPECT_FALSE(XmsFree(77));
    EXPECT_EQ(XmsLastError, 0xA2);
    uint16_t h = 0;
    ASSERT_TRUE(XmsAlloc(h, 4));
    ASSERT_TRUE(XmsFree(h));
    EXPECT_EQ(XmsLastError, 0xA2);
    EXPECT_FALSE(XmsFree(h));  // freed twice
    EXPECT_EQ(XmsLastError, 0xA2);
  });
}

TEST(Xms, MovesRoundTripWithOddLengthsAndRefuseToLeaveTheirBlock) {
  test::TestPc pc(WithXmsKb(64));
  pc.Run([] {
    ASSERT_TRUE(XmsInit());
    uint16_t h = 0;
    ASSERT_TRUE(XmsAlloc(h, 1));
    std::array<uint8_t, 8> out = {1, 2, 3, 4, 5, 6, 7, 8};
    std::array<uint8_t, 8> in{};
    const uint32_t outAddress = ConventionalAddress(out.data(), 8);
    const uint32_t inAddress = ConventionalAddress(in.data(), 8);
    EXPECT_TRUE(XmsMove(0, outAddress, h, 1019, 5));  // odd length, ends on the last byte
    EXPECT_TRUE(XmsMove(h, 1019, 0, inAddress, 5));
    EXPECT_EQ(in, (std::array<uint8_t, 8>{1, 2, 3, 4, 5, 0, 0, 0}));
    EXPECT_TRUE(XmsMove(h, 0, 0, inAddress, 0));  // a move of nothing is still a move

    struct Case {
      uint16_t srcHandle;
      uint32_t srcOffset;
      uint16_t dstHandle;
      uint32_t dstOffset;
      uint32_t length;
      uint8_t error;
    };
    const Case cases[] = {
        {h, 1020, 0, inAddress, 5, 0xA4}, {0, outAddress, h, 1020, 5, 0xA6},
        {h, 0, 0, inAddress, 2048, 0xA7}, {99, 0, 0, inAddress, 1, 0xA3},
        {0, outAddress, 99, 0, 1, 0xA5},  {h, 0, 0, inAddress, 9, 0xA6},  // past the row buffer
        {0, 0x7777'0000, h, 0, 1, 0xA4},                                  // nothing lives there
    };
    for (const Case& c : cases) {
      in.fill(0xEE);
      EXPECT_FALSE(XmsMove(c.srcHandle, c.srcOffset, c.dstHandle, c.dstOffset, c.length));
      EXPECT_EQ(XmsLastError, c.error);
      EXPECT_EQ(in, (std::array<uint8_t, 8>{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
    }
  });
}

TEST(Xms, AMoveOfExactlyAWholeBlockPassesAndOneByteMoreIsRefused) {
  test::TestPc pc(WithXmsKb(64));
  pc.Run([] {
    ASSERT_TRUE(XmsInit());
    uint16_t h = 0;
    ASSERT_TRUE(XmsAlloc(h, 1));
    std::vector<uint8_t> out(1025), in(1025, 0xEE);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 7 + 1);
    const uint32_t outAddress = ConventionalAddress(out.data(), 1025);
    const uint32_t inAddress = ConventionalAddress(in.data(), 1025);
    EXPECT_TRUE(XmsMove(0, outAddress, h, 0, 1024));
    EXPECT_TRUE(XmsMove(h, 0, 0, inAddress, 1024));
    EXPECT_TRUE(std::equal(in.begin(), in.begin() + 1024, out.begin()));
    EXPECT_EQ(in[1024], 0xEE) << "not one byte more than asked for";
    EXPECT_FALSE(XmsMove(0, outAddress, h, 0, 1025));
    EXPECT_EQ(XmsLastError, 0xA7);
    EXPECT_FALSE(XmsMove(0, outAddress, h, 1, 1024));  // the whole length, one byte late
    EXPECT_EQ(XmsLastError, 0xA6);
    EXPECT_FALSE(XmsMove(h, 1, 0, inAddress, 1024));
    EXPECT_EQ(XmsLastError, 0xA4);
  });
}

// The driver's replies in its registers, called as the game's far call does.
TEST(XmsDriver, QueryWhenFullAndAnUnknownFunction) {
  pc::XmsDriver driver(4, 8);
  const auto none = [](pc::RealPtr, uint32_t) -> uint8_t* { return nullptr; };
  const auto call = [&](uint16_t ax, uint16_t dx = 0) {
    pc::Registers r;
    r.ax = ax;
    r.bx = 0x5500;  // BH is not the driver's to change
    r.dx = dx;
    driver.Call(r, nullptr, none);
    return r;
  };
  pc::Registers r = call(0x0800);  // Query Free Extended Memory
  EXPECT_EQ(r.ax, 4);
  EXPECT_EQ(r.dx, 4);
  EXPECT_NE(r.bx & 0xFF, 0xA0);
  r = call(0x0900, 3);
  ASSERT_EQ(r.ax, 1);
  r = call(0x0900, 1);
  ASSERT_EQ(r.ax, 1);
  r = call(0x0800);
  EXPECT_EQ(r.ax, 0) << "largest free block";
  EXPECT_EQ(r.dx, 0) << "total free";
  EXPECT_EQ(r.bx, 0x55A0) << "all extended memory is allocated";
  r = call(0x0900, 1);
  EXPECT_EQ(r.ax, 0);
  EXPECT_EQ(r.bx, 0x55A0);
  for (const int function : {0x00, 0x07, 0x0C, 0x77, 0xFF}) {
    r = call(static_cast<uint16_t>(function << 8));
    EXPECT_EQ(r.ax, 0) << "function " << function;
    EXPECT_EQ(r.bx, 0x5580) << "function " << function << ": not implemented";
  }
}

TEST(Xms, NoDriverIsReportedAndBlocksAreGivenBackAfterTheRun) {
  pc::MachineSettings none;
  none.xmsPresent = false;
  test::TestPc without(none);
  without.Run([] { EXPECT_FALSE(XmsInit()); });

  test::TestPc with(WithXmsKb(100));
  const pc::RunReport report = with.Run([] {
    ASSERT_TRUE(XmsInit());
    uint16_t h = 0;
    ASSERT_TRUE(XmsAlloc(h, 10));
  });
  EXPECT_EQ(report.xmsBlocksLeft, 1u);
  EXPECT_EQ(with.machine.Xms().BlocksInUse(), 0u);
}

// The count of allocations the machine watches for the blocks taken while files are open: only
// an allocation that succeeds adds to it.
TEST(XmsDriver, CountsTheAllocationsThatSucceedAndNothingElse) {
  pc::XmsDriver driver(8, 2);
  std::array<uint8_t, 16> record{};  // a move of nothing, from handle 1 to handle 1
  record[4] = 1;
  record[10] = 1;
  const auto none = [](pc::RealPtr, uint32_t) -> uint8_t* { return nullptr; };
  struct Case {
    const char* what;
    uint16_t ax, dx;
    uint16_t reply;  // AX afterwards
    uint64_t added;
  };
  const Case cases[] = {
      {"09h allocates 4 KB as handle 1", 0x0900, 4, 1, 1},
      {"08h queries", 0x0800, 0, 4, 0},
      {"0Bh moves", 0x0B00, 0, 1, 0},
      {"09h refused: more than is free", 0x0900, 5, 0, 0},
      {"09h allocates 1 KB as handle 2", 0x0900, 1, 1, 1},
      {"09h refused: no handle left", 0x0900, 1, 0, 0},
      {"0Ah frees handle 2", 0x0A00, 2, 1, 0},
      {"0Ah refused: handle 2 again", 0x0A00, 2, 0, 0},
      {"0Ch is not implemented", 0x0C00, 0, 0, 0},
      {"09h allocates handle 2 anew", 0x0900, 3, 1, 1},
  };
  uint64_t expected = 0;
  for (const Case& c : cases) {
    pc::Registers r;
    r.ax = c.ax;
    r.dx = c.dx;
    driver.Call(r, record.data(), none);
    expected += c.added;
    EXPECT_EQ(r.ax, c.reply) << c.what;
    EXPECT_EQ(driver.AllocationCount(), expected) << c.what;
  }
  driver.FreeAll();
  EXPECT_EQ(driver.AllocationCount(), 3u) << "freeing does not take back what was allocated";
}

// While a file is open, an allocation of extended memory counts as a block it took; a free, a
// move, a query and a refused allocation do not, whether or not they succeed.
TEST(FileUses, OnlyAnXmsAllocationCountsAsABlockTakenWhileOpen) {
  test::TempDir dir;
  dir.Write("open.dat", {1, 2, 3});
  struct Case {
    const char* what;
    std::function<void(uint16_t handle, uint32_t bufferAddress)> whileOpen;
    uint32_t xmsBlocks;
  };
  const std::vector<Case> cases = {
      {"09h",
       [](uint16_t, uint32_t) {
         uint16_t h = 0;
         ASSERT_TRUE(XmsAlloc(h, 1));
       },
       1},
      {"09h twice, one freed with 0Ah",
       [](uint16_t, uint32_t) {
         uint16_t a = 0, b = 0;
         ASSERT_TRUE(XmsAlloc(a, 1));
         ASSERT_TRUE(XmsAlloc(b, 1));
         ASSERT_TRUE(XmsFree(a));
       },
       2},
      {"0Ah", [](uint16_t handle, uint32_t) { ASSERT_TRUE(XmsFree(handle)); }, 0},
      {"0Ah refused", [](uint16_t, uint32_t) { EXPECT_FALSE(XmsFree(77)); }, 0},
      {"0Bh into the block",
       [](uint16_t handle, uint32_t buffer) { ASSERT_TRUE(XmsMove(0, buffer, handle, 0, 8)); }, 0},
      {"0Bh out of the block",
       [](uint16_t handle, uint32_t buffer) { ASSERT_TRUE(XmsMove(handle, 8, 0, buffer, 8)); }, 0},
      {"0Bh refused", [](uint16_t, uint32_t buffer) { EXPECT_FALSE(XmsMove(0, buffer, 99, 0, 8)); },
       0},
      {"08h", [](uint16_t, uint32_t) { EXPECT_GT(XmsFreeKb(), 0); }, 0},
      {"09h refused",
       [](uint16_t, uint32_t) {
         uint16_t h = 0;
         EXPECT_FALSE(XmsAlloc(h, 200));
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pc::MachineSettings settings = test::In(dir);
    settings.xmsKb = 100;
    test::TestPc pc(settings);
    std::array<uint8_t, 8> buffer{};
    pc.Run([&] {
      ASSERT_TRUE(XmsInit());
      uint16_t before = 0;  // taken before the opening: no block of the file's
      ASSERT_TRUE(XmsAlloc(before, 1));
      const uint32_t bufferAddress = ConventionalAddress(buffer.data(), 8);
      DataFile f;
      OpenDataFile(f, "open.dat");
      c.whileOpen(before, bufferAddress);
      CloseDataFile(f);
    });
    ASSERT_EQ(pc.machine.FileUses().size(), 1u);
    EXPECT_EQ(pc.machine.FileUses()[0].xmsBlocks, c.xmsBlocks);
  }
}

}  // namespace
