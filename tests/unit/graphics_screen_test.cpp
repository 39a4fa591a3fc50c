// The screen: start-up, the clipped pixel, lines in their exact pixel order, outlines and boxes
// with their unsigned corner tests, the retrace wait and the copy to the screen.
#include <algorithm>
#include <vector>

#include "graphics_test_support.h"
#include "pc/vga.h"

namespace {

using gfx_test::At;
using gfx_test::RunWithScreen;
using gfx_test::TargetCopy;
using gfx_test::Write;
using gfx_test::WriteRecorder;

// The (x, y) of each store, in order.
std::vector<std::pair<int, int>> Points(const std::vector<Write>& writes) {
  std::vector<std::pair<int, int>> points;
  for (const Write& w : writes) points.emplace_back(w.x, w.y);
  return points;
}

TEST(GraphicsStartUp, WithoutExtendedMemoryTheProgramEndsWithItsMessage) {
  pc::MachineSettings settings;
  settings.xmsPresent = false;
  test::TestPc pc(settings);
  bool returned = false;
  const pc::RunReport report = pc.Run(
      [&] {
        InitGraphics();
        returned = true;
      },
      test::TestPc::Exit(0));
  EXPECT_EQ(report.exitStatus, 0);
  EXPECT_FALSE(returned);
  EXPECT_EQ(pc.host.ConsoleText(), "XMS not found.\r\n");
  EXPECT_EQ(pc.machine.VgaCard().Mode(), 0x03);
}

TEST(GraphicsStartUp, TargetIsTheScreenUntilTheBackBufferAndModesSwitch) {
  test::TestPc pc;
  pc.machine.VgaCard().Memory().fill(9);
  const pc::RunReport report = pc.Run([&] {
    InitGraphics();
    EXPECT_EQ(DrawTarget, pc.machine.VgaCard().Memory().data());
    pc.machine.VgaCard().Memory().fill(9);
    SetGraphicsMode();
    EXPECT_EQ(pc.machine.VgaCard().Mode(), 0x13);
    EXPECT_TRUE(
        std::all_of(DrawTarget, DrawTarget + kFrameBytes, [](uint8_t b) { return b == 0; }));
    SetTextMode();
    EXPECT_EQ(pc.machine.VgaCard().Mode(), 0x03);
  });
  EXPECT_EQ(report.exitStatus, 0);
  EXPECT_EQ(pc.host.ConsoleText(), "");
}

TEST(PutPixel, WritesInsideTheFrameAndDropsEverythingOutside) {
  struct Case {
    int16_t x, y;
    int offset;  // -1: nothing written
  } const cases[] = {{0, 0, 0},       {319, 199, 63999}, {319, 0, 319}, {0, 199, 63680},
                     {320, 0, -1},    {-1, 5, -1},       {0, 200, -1},  {0, -1, -1},
                     {-32768, 0, -1}, {32767, 32767, -1}};
  test::TestPc pc;
  RunWithScreen(pc, [&] {
    for (const Case& c : cases) {
      ClearBuffer(0);
      PutPixel(c.x, c.y, 7);
      const std::vector<uint8_t> frame = TargetCopy();
      const auto written = std::count(frame.begin(), frame.end(), 7);
      if (c.offset < 0) {
        EXPECT_EQ(written, 0) << c.x << ", " << c.y;
      } else {
        EXPECT_EQ(written, 1) << c.x << ", " << c.y;
        EXPECT_EQ(frame[static_cast<std::size_t>(c.offset)], 7) << c.x << ", " << c.y;
      }
    }
  });
}

struct LineCase {
  int16_t x1, y1, x2, y2;
  std::vector<std::pair<int, int>> pixels;  // in the order they are written
};

TEST(DrawLine, SetsTheErrorTermPixelsFromTheFirstEndToTheSecond) {
  if (!WriteRecorder::Available()) GTEST_SKIP() << "the write recorder needs x86-64 Linux";
  const std::vector<LineCase> cases = {
      {0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
      {5, 2, 0, 0, {{5, 2}, {4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
      // Truncated start of the error term: rounding would put the second pixel at (1, 1).
      {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}},
      {0, 0, 2, 5, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
      // |dx| = |dy| counts as steep; every step is diagonal.
      {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {2, 2, 2, 2, {{2, 2}}},
      {100, 100, 97, 99, {{100, 100}, {99, 100}, {98, 99}, {97, 99}}},
      {100, 100, 100, 96, {{100, 100}, {100, 99}, {100, 98}, {100, 97}, {100, 96}}},
      {10, 10, 7, 13, {{10, 10}, {9, 11}, {8, 12}, {7, 13}}},
      // Off the frame: the points are dropped, the rest stay in place.
      {-10,
       5,
       10,
       5,
       {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}, {8, 5}, {9, 5}, {10, 5}}},
      {318, 198, 322, 199, {{318, 198}, {319, 198}}},
  };
  test::TestPc pc;
  RunWithScreen(pc, [&] {
    WriteRecorder recorder;
    for (const LineCase& c : cases) {
      const auto writes = recorder.Record([&] { DrawLine(c.x1, c.y1, c.x2, c.y2, 5); });
      EXPECT_EQ(Points(writes), c.pixels)
          << "line " << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
      for (const Write& w : writes) EXPECT_EQ(w.colour, 5);
    }
  });
}

TEST(DrawLine, LongLinesEndExactlyAtTheirSecondPoint) {
  // Any slope: longest + 1 pixels, both ends included, each step moving one pixel.
  test::TestPc pc;
  RunWithScreen(pc, [&] {
    for (int x2 : {0, 37, 199, 319})
      for (int y2 : {0, 1, 99, 199}) {
        ClearBuffer(0);
        DrawLine(0, 0, static_cast<int16_t>(x2), static_cast<int16_t>(y2), 1);
        const std::vector<uint8_t> frame = TargetCopy();
        EXPECT_EQ(At(frame, 0, 0), 1);
        EXPECT_EQ(At(frame, x2, y2), 1) << x2 << ", " << y2;
        EXPECT_EQ(std::count(frame.begin(), frame.end(), 1), std::max(x2, y2) + 1);
      }
  });
}

struct BoxCase {
  int16_t x1, y1, x2, y2;
  std::vector<std::pair<int, int>> pixels;
};

TEST(DrawFrame, EdgesFollowTheUnsignedCornerTestsInTheirOrder) {
  if (!WriteRecorder::Available()) GTEST_SKIP() << "the write recorder needs x86-64 Linux";
  auto vertical = [](int xa, int xb, int y1, int y2) {
    std::vector<std::pair<int, int>> p;
    for (int y = y1; y <= y2; ++y) p.insert(p.end(), {{xa, y}, {xb, y}});
    return p;
  };
  const std::vector<BoxCase> cases = {
      // Top and bottom first, column by column; then left and right, row by row. Corners
      // are written twice.
      {1,
       2,
       3,
       4,
       {{1, 2},
        {1, 4},
        {2, 2},
        {2, 4},
        {3, 2},
        {3, 4},
        {1, 2},
        {3, 2},
        {1, 3},
        {3, 3},
        {1, 4},
        {3, 4}}},
      {10, 10, 10, 10, {{10, 10}, {10, 10}, {10, 10}, {10, 10}}},
      {20, 10, 10, 30, vertical(20, 10, 10, 30)},
      {20, 30, 10, 10, {}},
      // A negative x1 is larger than any x2 when unsigned: only the edge at x2 shows.
      {-5, 10, 30, 12, {{30, 10}, {30, 11}, {30, 12}}},
      // A negative y1 loses the side edges; the top edge falls off the frame.
      {4, -3, 6, 1, {{4, 1}, {5, 1}, {6, 1}}},
  };
  test::TestPc pc;
  RunWithScreen(pc, [&] {
    WriteRecorder recorder;
    for (const BoxCase& c : cases)
      EXPECT_EQ(Points(recorder.Record([&] { DrawFrame(c.x1, c.y1, c.x2, c.y2, 3); })), c.pixels)
          << "frame " << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
  });
}

TEST(FillBox, FillsColumnByColumnAndOnlyWhenBothCornersAreInUnsignedOrder) {
  if (!WriteRecorder::Available()) GTEST_SKIP() << "the write recorder needs x86-64 Linux";
  const std::vector<BoxCase> cases = {
      {2, 3, 3, 5, {{2, 3}, {2, 4}, {2, 5}, {3, 3}, {3, 4}, {3, 5}}},
      {7, 7, 7, 7, {{7, 7}}},
      {5, 5, 4, 9, {}},
      {5, 9, 9, 5, {}},
      {-5, 0, 10, 10, {}},
      {0, -5, 10, 10, {}},
      // Both corners negative: in unsigned order, but wholly off the frame.
      {-3, -3, -1, -1, {}},
      // A negative second corner is the largest unsigned value: the box runs off the frame.
      {318, 198, -1, 199, {{318, 198}, {318, 199}, {319, 198}, {319, 199}}},
  };
  test::TestPc pc;
  RunWithScreen(pc, [&] {
    WriteRecorder recorder;
    for (const BoxCase& c : cases)
      EXPECT_EQ(Points(recorder.Record([&] { FillBox(c.x1, c.y1, c.x2, c.y2, 3); })), c.pixels)
          << "box " << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
  });
}

TEST(FillBox, TheWholeFrameBoxFillsEveryPixel) {
  test::TestPc pc;
  RunWithScreen(pc, [&] {
    FillBox(0, 0, 319, 199, 6);
    const std::vector<uint8_t> frame = TargetCopy();
    EXPECT_EQ(std::count(frame.begin(), frame.end(), 6), 64000);
    ClearBuffer(0);
    FillBox(-32768, 0, 32767, 199, 6);  // unsigned: 32768 > 32767
    EXPECT_EQ(std::count(DrawTarget, DrawTarget + kFrameBytes, 6), 0);
  });
}

TEST(ShowBuffer, CopiesTheWholeFrameAtTheStartOfARetrace) {
  test::TestPc pc;
  std::vector<uint64_t> times;
  RunWithScreen(pc, [&] {
    ClearBuffer(77);
    BackBuffer[12345] = 78;
    DelayMs(3);  // somewhere between two retraces
    ShowBuffer(BackBuffer);
    times.push_back(pc.host.NowUs());
    const pc::Frame& screen = pc.machine.VgaCard().Memory();
    EXPECT_EQ(std::count(screen.begin(), screen.end(), 77), 63999);
    EXPECT_EQ(screen[12345], 78);
    EXPECT_EQ(BackBuffer[12345], 78);  // the frame is left as it was
    WaitRetrace();
    times.push_back(pc.host.NowUs());
  });
  ASSERT_EQ(times.size(), 2u);
  for (uint64_t t : times) {
    EXPECT_TRUE(pc::InRetraceAt(t)) << t;
    EXPECT_EQ(t, pc::RefreshStartUs(pc::RefreshIndexAt(t))) << t;
  }
  // Called during a retrace, the wait lets it end and returns at the next one.
  EXPECT_EQ(pc::RefreshIndexAt(times[1]), pc::RefreshIndexAt(times[0]) + 1);
}

}  // namespace
