// The XMS driver of the stand-in PC and the game's thin layer over it.
#include <gtest/gtest.h>

#include <array>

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
    EXPECT_EQ(XmsLastError, pc::xms_error::kNoMemory);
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
    EXPECT_EQ(XmsLastError, pc::xms_error::kNoHandle);
    EXPECT_EQ(c, 0);  // the driver's DX, written although the call failed
  });
}

TEST(Xms, FailedFreeLeavesInvalidHandleUntilTheNextFailure) {
  test::TestPc pc(WithXmsKb(100));
  pc.Run([] {
    ASSERT_TRUE(XmsInit());
    EXPECT_EQ(XmsLastError, 0);
    EXPECT_FALSE(XmsFree(77));
    EXPECT_EQ(XmsLastError, pc::xms_error::kInvalidHandle);
    uint16_t h = 0;
    ASSERT_TRUE(XmsAlloc(h, 4));
    ASSERT_TRUE(XmsFree(h));
    EXPECT_EQ(XmsLastError, pc::xms_error::kInvalidHandle);
    EXPECT_FALSE(XmsFree(h));  // freed twice
    EXPECT_EQ(XmsLastError, pc::xms_error::kInvalidHandle);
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
        {h, 1020, 0, inAddress, 5, pc::xms_error::kInvalidSourceOffset},
        {0, outAddress, h, 1020, 5, pc::xms_error::kInvalidDestOffset},
        {h, 0, 0, inAddress, 2048, pc::xms_error::kInvalidLength},
        {99, 0, 0, inAddress, 1, pc::xms_error::kInvalidSourceHandle},
        {0, outAddress, 99, 0, 1, pc::xms_error::kInvalidDestHandle},
        {h, 0, 0, inAddress, 9, pc::xms_error::kInvalidDestOffset},  // past the row buffer
        {0, 0x7777'0000, h, 0, 1, pc::xms_error::kInvalidSourceOffset},  // nothing lives there
    };
    for (const Case& c : cases) {
      in.fill(0xEE);
      EXPECT_FALSE(XmsMove(c.srcHandle, c.srcOffset, c.dstHandle, c.dstOffset, c.length));
      EXPECT_EQ(XmsLastError, c.error);
      EXPECT_EQ(in, (std::array<uint8_t, 8>{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
    }
  });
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
