// The XMS driver of the stand-in PC and the game's thin layer over it.
//
// Error codes are the XMS specification's numbers, written out: A0h all extended memory is
// allocated, A1h all handles are in use, A2h invalid handle, A3h invalid source handle, A4h
// invalid source offset, A5h invalid destination handle, A6h invalid destination offset, A7h
// invalid length, 80h function not implemented.
#include <gtest/gtest.h>

#include <array>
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

}  // namespace
