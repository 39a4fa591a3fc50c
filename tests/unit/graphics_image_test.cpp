// Pictures in extended memory: the loader against ImageMagick's own decoding, the refusals,
// the block size, and the four ways of drawing with their clipping, keys, mirror and dissolve.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "graphics/image.h"
#include "graphics_test_support.h"
#include "platform/xms.h"

namespace {

using gfx_test::At;
using gfx_test::In;
using gfx_test::Pattern;
using gfx_test::PictureFile;
using gfx_test::RunWithScreen;
using gfx_test::TargetCopy;

// The fixtures are read from the source tree; tests copy them under the name the loader is given.
std::filesystem::path Fixtures() { return test::SourceDir() / "tests" / "fixtures" / "bmp"; }

// The block of a loaded picture, read back as it lies in extended memory.
std::vector<uint8_t> Block(const Image& image) {
  // Must be called inside a run and before FreeImage, while the handle is still valid.
  std::vector<uint8_t> bytes(static_cast<std::size_t>(image.size));
  // An unloaded or empty picture gives an empty vector, with no move of zero bytes from a vector
  // that has no storage. Handle 0 in the move stands for conventional memory, so the last address
  // is a real one and not an offset into a block.
  if (!bytes.empty())
    XmsMove(image.handle, 0, 0,
            ConventionalAddress(bytes.data(), static_cast<uint32_t>(bytes.size())),
            static_cast<uint32_t>(bytes.size()));
  return bytes;
}

// The reference decoding, in the same row order as the block in extended memory, so that the two
// can be compared directly.
struct Expected {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // top row first
};

// "WIDTH HEIGHT", then the palette index of each pixel, top row first.
Expected ReadExpected(const std::filesystem::path& path) {
  std::ifstream in(path);
  Expected e;
  in >> e.width >> e.height;
  // Read through an int because extraction into a uint8_t would take one character instead of a
  // number.
  int v = 0;
  while (in >> v) e.pixels.push_back(static_cast<uint8_t>(v));
  return e;
}

// BMP rows are stored bottom row first and filled up to a multiple of four bytes. Widths 1, 3, 4,
// 5 and 81 need 3, 1, 0, 3 and 3 filler bytes, so each possible remainder but 2 occurs. The block
// must hold the rows top first and without filler.
TEST(LoadImage, GivesExactlyTheIndicesImageMagickDecodes) {
  test::TempDir dir;
  for (const char* name : {"w1", "w3", "w4", "w5", "w81"})
    std::filesystem::copy_file(Fixtures() / (std::string(name) + ".bmp"),
                               dir.path / (std::string(name) + ".dat"));
  for (const char* name : {"w1", "w3", "w4", "w5", "w81"}) {
    const Expected expected = ReadExpected(Fixtures() / (std::string(name) + ".txt"));
    // Checks the fixture itself, so that a damaged text file is not taken for a loader error.
    ASSERT_EQ(expected.pixels.size(),
              static_cast<std::size_t>(expected.width) * static_cast<std::size_t>(expected.height))
        << name;
    test::TestPc pc(In(dir));
    Image image{};
    std::vector<uint8_t> block;
    uint32_t freeBeforeKb = 0, freeAfterKb = 0;
    const pc::RunReport report = RunWithScreen(pc, [&] {
      freeBeforeKb = XmsFreeKb();
      EXPECT_TRUE(LoadImage(std::string(name) + ".dat", image)) << name;
      freeAfterKb = XmsFreeKb();
      // The copy has to be made before FreeImage gives the block back; the comparison can then
      // wait until the run is over.
      block = Block(image);
      FreeImage(image);
    });
    EXPECT_EQ(report.exitStatus, 0) << name;
    EXPECT_EQ(report.xmsBlocksLeft, 0u) << name;
    EXPECT_EQ(report.filesLeftOpen, 0u) << name;
    EXPECT_EQ(block, expected.pixels) << name;
    // (size div 1024) + 1 kilobytes.
    const auto size = static_cast<uint32_t>(expected.width * expected.height);
    // The free memory is measured while the picture is held, so the difference is the size of its
    // block alone.
    EXPECT_EQ(freeBeforeKb - freeAfterKb, size / 1024 + 1) << name;
  }
}

// Goes through DrawImage instead of reading the block: source pixel (c, r) must show at (10 + c,
// 20 + r).
TEST(LoadImage, ShowsThePictureTopRowFirstWhenDrawn) {
  test::TempDir dir;
  std::filesystem::copy_file(Fixtures() / "w81.bmp", dir.path / "w81.dat");
  const Expected expected = ReadExpected(Fixtures() / "w81.txt");
  test::TestPc pc(In(dir));
  std::vector<uint8_t> frame;
  RunWithScreen(pc, [&] {
    Image image{};
    LoadImage("w81.dat", image);
    DrawImage(10, 20, image);
    frame = TargetCopy();
    FreeImage(image);
  });
  for (int r = 0; r < expected.height; ++r)
    for (int c = 0; c < expected.width; ++c)
      ASSERT_EQ(At(frame, 10 + c, 20 + r),
                expected.pixels[static_cast<std::size_t>(r * expected.width + c)])
          << c << ", " << r;
}

// Refusals: what ReadPictureHeader says, what LoadImage says, and what becomes of a picture
// that the record held before.
TEST(LoadImage, RefusesWhatItCannotLoadAsItsHeaderSays) {
  // The old picture is freed between the header check and the later refusal. A file that fails the
  // header check leaves the record as it was; one that passes it but cannot be loaded costs the
  // caller the old picture.
  test::TempDir dir;
  for (const char* name : {"bits4", "bits24", "rle8"})
    std::filesystem::copy_file(Fixtures() / (std::string(name) + ".bmp"),
                               dir.path / (std::string(name) + ".dat"));
  dir.Write("old.dat", PictureFile(4, 2, Pattern(4, 2)));
  struct Case {
    const char* file;
    // Says what ReadPictureHeader returns, not whether the file loads: all three are refused by
    // LoadImage, but the 4-bit and 24-bit files pass the header check first.
    bool headerAccepted;
  } const cases[] = {{"bits4.dat", true}, {"bits24.dat", true}, {"rle8.dat", false}};
  for (const Case& c : cases) {
    test::TestPc pc(In(dir));
    Image image{};
    // Both flags start at the opposite of what most cases expect, so a body that did not run would
    // not pass unnoticed.
    bool header = false, loaded = true;
    std::vector<uint8_t> block;
    const pc::RunReport report = RunWithScreen(pc, [&] {
      PictureHeader h{};
      header = ReadPictureHeader(c.file, h);
      EXPECT_TRUE(LoadImage("old.dat", image));
      loaded = LoadImage(c.file, image);
      // A surviving picture is read back here, inside the run, to show that its pixels survived
      // along with its record.
      if (image.loaded != 0) block = Block(image);
    });
    EXPECT_EQ(report.exitStatus, 0) << c.file;
    EXPECT_EQ(header, c.headerAccepted) << c.file;
    EXPECT_FALSE(loaded) << c.file;
    if (c.headerAccepted) {
      // Past the header check the old picture is gone.
      EXPECT_EQ(image.loaded, 0) << c.file;
      // Nothing in the body frees the picture, so a count of zero means that LoadImage gave the
      // old block back itself.
      EXPECT_EQ(report.xmsBlocksLeft, 0u) << c.file;
    } else {
      EXPECT_EQ(image.loaded, 1) << c.file;
      EXPECT_EQ(image.width, 4) << c.file;
      EXPECT_EQ(image.height, 2) << c.file;
      EXPECT_EQ(block, Pattern(4, 2)) << c.file;
    }
  }
}

TEST(LoadImage, RefusesSizesThatDoNotMakeAPictureOrDoNotFit) {
  // Two negative sides have a positive product, 20 here, so the sides must be checked one by one.
  // 960 x 2386092 is 2290648320, above the signed 32-bit limit of 2147483647. 960 x 70000 needs
  // 65626 kilobytes, which a 16-bit count would wrap to a harmless-looking 90.
  struct Case {
    const char* what;
    int32_t width, height;
    bool loads;
  } const cases[] = {
      {"as wide as the load row buffer", 960, 2, true},
      {"wider than the load row buffer", 961, 2, false},
      {"much wider", 100000, 1, false},
      {"zero width", 0, 5, false},
      {"zero height", 5, 0, false},
      {"negative width", -4, 5, false},
      {"negative height (rows top-down)", 4, -5, false},
      {"both negative", -4, -5, false},
      {"width x height beyond 32 bits", 960, 0x7FFFFFFF / 900, false},
      {"larger than any block", 960, 70000, false},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    // Only the header: a loader that went on to read rows would stop the program.
    dir.Write("pic.dat", PictureFile(c.width, c.height, {}));
    // Replaces the header-only file, and only for sizes that load, so Pattern is not asked for
    // zero or negative sides.
    if (c.loads) dir.Write("pic.dat", PictureFile(c.width, c.height, Pattern(c.width, c.height)));
    test::TestPc pc(In(dir));
    Image image{};
    // Starts as the wrong answer, so the check below fails if the body did not get as far as the
    // load.
    bool loaded = !c.loads;
    uint16_t freeBeforeKb = 0, freeAfterKb = 0;
    const pc::RunReport report = RunWithScreen(pc, [&] {
      freeBeforeKb = XmsFreeKb();
      loaded = LoadImage("pic.dat", image);
      freeAfterKb = XmsFreeKb();
      if (loaded) {
        EXPECT_EQ(Block(image), Pattern(c.width, c.height)) << c.what;
      }
    });
    EXPECT_EQ(report.exitStatus, 0) << c.what;
    EXPECT_EQ(loaded, c.loads) << c.what;
    EXPECT_EQ(image.loaded, c.loads ? 1 : 0) << c.what;
    if (!c.loads) {
      // A refusal must not keep any extended memory.
      EXPECT_EQ(freeAfterKb, freeBeforeKb) << c.what;
    }
  }
}

// A picture takes (width x height div 1024) + 1 kilobytes: a whole kilobyte more when the size
// is a multiple of 1024, never the size rounded up.
TEST(LoadImage, NeedsTheWholeBlockFree) {
  struct Case {
    int32_t width, height;
    uint32_t neededKb;
  } const cases[] = {
      {320, 200, 63},  // 64000 bytes: 62 whole kilobytes and one more
      {32, 32, 2},     // exactly 1024 bytes
      {64, 32, 3},     // exactly 2048 bytes
      {31, 33, 1},     // 1023 bytes
      {1, 1, 1},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    dir.Write("pic.dat", PictureFile(c.width, c.height, Pattern(c.width, c.height)));
    // One kilobyte too few, exactly enough, and five to spare. For the pictures that need a single
    // kilobyte the first machine has no extended memory at all.
    for (uint32_t xmsKb : {c.neededKb - 1, c.neededKb, c.neededKb + 5}) {
      pc::MachineSettings s = In(dir);
      s.xmsKb = xmsKb;
      test::TestPc pc(s);
      bool loaded = false;
      uint16_t freeAfterKb = 0;
      RunWithScreen(pc, [&] {
        Image image{};
        loaded = LoadImage("pic.dat", image);
        // Read before FreeImage, while the block is still taken.
        freeAfterKb = XmsFreeKb();
        // Also runs after a refused load, where it has nothing to do.
        FreeImage(image);
      });
      SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " in " +
                   std::to_string(xmsKb) + " KB");
      EXPECT_EQ(loaded, xmsKb >= c.neededKb);
      if (loaded) {
        // With 63 kilobytes needed, a machine of 63 is left with 0 and one of 68 with 5.
        EXPECT_EQ(freeAfterKb, xmsKb - c.neededKb) << "the block's size";
      }
    }
  }
}

// The first picture takes the only handle, so the second fails at the allocation although the free
// memory would suffice. Its file must still be closed, its record must stay unloaded, and the
// first picture must keep its pixels.
TEST(LoadImage, AnAllocationRefusedDespiteFreeMemoryFailsCleanly) {
  test::TempDir dir;
  dir.Write("a.dat", PictureFile(3, 3, Pattern(3, 3)));
  dir.Write("b.dat", PictureFile(5, 2, Pattern(5, 2)));
  pc::MachineSettings s = In(dir);
  s.xmsHandles = 1;  // memory enough, but only one handle
  test::TestPc pc(s);
  // Declared outside the body so that both records can be looked at after the run.
  Image a{}, b{};
  bool loadedB = true;
  std::vector<uint8_t> blockA;
  const pc::RunReport report = RunWithScreen(pc, [&] {
    EXPECT_TRUE(LoadImage("a.dat", a));
    loadedB = LoadImage("b.dat", b);
    blockA = Block(a);
    DrawImage(0, 0, b);  // draws nothing
  });
  EXPECT_EQ(report.exitStatus, 0);
  EXPECT_EQ(report.filesLeftOpen, 0u);
  EXPECT_FALSE(loadedB);
  EXPECT_EQ(b.loaded, 0);
  EXPECT_EQ(blockA, Pattern(3, 3));
}

TEST(LoadImage, ShortFilesAreTheErrorStopAndMissingOnesAreRefused) {
  test::TempDir dir;
  // Rows of 4 pixels need no filler, so the byte dropped from the end is a pixel that the loader
  // has to read.
  std::vector<uint8_t> shortRows = PictureFile(4, 3, Pattern(4, 3));
  shortRows.resize(shortRows.size() - 1);
  dir.Write("rows.dat", shortRows);
  // The two BMP headers take 14 + 40 = 54 bytes; this file is one short.
  dir.Write("header.dat", std::vector<uint8_t>(53, 0));
  // A row of 3 pixels has one filler byte, so removing the last byte of the file loses no pixel.
  std::vector<uint8_t> noLastFiller = PictureFile(3, 2, Pattern(3, 2));
  noLastFiller.pop_back();  // the filler after the last row is skipped, not read
  dir.Write("filler.dat", noLastFiller);
  struct Case {
    const char* file;
    int status;
  } const cases[] = {{"rows.dat", 100}, {"header.dat", 100}, {"filler.dat", 0}, {"none.dat", 0}};
  for (const Case& c : cases) {
    test::TestPc pc(In(dir));
    const pc::RunReport report = RunWithScreen(
        pc,
        [&] {
          Image image{};
          const bool loaded = LoadImage(c.file, image);
          // Reached only where no error stop is expected: the file without its last filler loads,
          // and the missing one is refused.
          EXPECT_EQ(loaded, std::string(c.file) == "filler.dat") << c.file;
        },
        c.status == 0 ? test::TestPc::BodyEnd() : test::TestPc::ErrorStop(c.status));
    EXPECT_EQ(report.exitStatus, c.status) << c.file;
    if (c.status == 100) {
      EXPECT_NE(pc.host.ConsoleText().find("Runtime error 100"), std::string::npos) << c.file;
    }
  }
}

// ---- Drawing -------------------------------------------------------------------------------

// Loads pictures of the given sizes (with Pattern pixels) and runs `body` with them.
void WithPictures(const std::vector<std::pair<int32_t, int32_t>>& sizes,
                  const std::function<void(std::vector<Image>&)>& body) {
  // The pictures are freed after `body`, so a body must not keep copies of the records for later
  // use. The drawing tests also get the checks for a clean exit and for blocks left behind from
  // here.
  test::TempDir dir;
  for (std::size_t i = 0; i < sizes.size(); ++i)
    dir.Write(
        "p" + std::to_string(i) + ".dat",
        PictureFile(sizes[i].first, sizes[i].second, Pattern(sizes[i].first, sizes[i].second)));
  test::TestPc pc(In(dir));
  const pc::RunReport report = RunWithScreen(pc, [&] {
    std::vector<Image> images(sizes.size());
    // A failed ASSERT leaves just the lambda: `body` is skipped, and the test goes on to the
    // checks after the run.
    for (std::size_t i = 0; i < sizes.size(); ++i)
      ASSERT_TRUE(LoadImage("p" + std::to_string(i) + ".dat", images[i]));
    body(images);
    for (Image& image : images) FreeImage(image);
  });
  EXPECT_EQ(report.exitStatus, 0);
  EXPECT_EQ(report.xmsBlocksLeft, 0u);
}

// Builds the pattern down to row r and takes the pixel from its last row. This relies on a pixel's
// value not depending on the picture's height. Each call builds r + 1 rows, so large pictures are
// better sampled than compared in full.
uint8_t PatternAt(int32_t width, int32_t c, int32_t r) {
  return Pattern(width, r + 1)[static_cast<std::size_t>(r * width + c)];
}

// A picture of exactly 320 x 200 ignores the position: asked for at (50, 50), it still fills the
// frame from the corner. At 321 columns the position counts again and the picture is clipped.
TEST(DrawImage, FullScreenPicturesCoverTheFrameWhereverTheyAreAsked) {
  WithPictures({{320, 200}, {321, 200}}, [](std::vector<Image>& images) {
    DrawImage(50, 50, images[0]);
    EXPECT_EQ(TargetCopy(), Pattern(320, 200));
    ClearBuffer(0);
    DrawImage(0, 0, images[0]);
    EXPECT_EQ(TargetCopy(), Pattern(320, 200));
    // One column more: row by row, the last column falls off the frame.
    ClearBuffer(0);
    DrawImage(0, 0, images[1]);
    const std::vector<uint8_t> frame = TargetCopy();
    for (int r = 0; r < 200; r += 13)
      for (int c = 0; c < 320; c += 7) ASSERT_EQ(At(frame, c, r), PatternAt(321, c, r));
  });
}

// At x = -180 the 500-wide picture covers the whole screen width with columns 180 to 499, while
// the 30-wide one is off the screen. At -500 the wide one ends at column -1, just outside. At
// (300, 190) its first 20 columns show, and at y = 195 its first 5 rows.
TEST(DrawImage, RowByRowClipsAtAllFourEdgesAndWritesEveryColour) {
  struct Case {
    int16_t x, y;
  } const cases[] = {{-180, 0}, {-3, -2}, {300, 190}, {0, 195}, {-500, 0}, {320, 0}, {0, -200}};
  WithPictures({{500, 10}, {30, 12}}, [&](std::vector<Image>& images) {
    for (const Image& image : images)
      for (const Case& k : cases) {
        ClearBuffer(0);
        DrawImage(k.x, k.y, image);
        const std::vector<uint8_t> frame = TargetCopy();
        for (int y = 0; y < 200; ++y)
          for (int x = 0; x < 320; ++x) {
            // Turns the frame position back into a picture position; where that falls outside the
            // picture, the cleared 0 must remain.
            const int c = x - k.x, r = y - k.y;
            const bool inside = c >= 0 && c < image.width && r >= 0 && r < image.height;
            ASSERT_EQ(At(frame, x, y), inside ? PatternAt(image.width, c, r) : 0)
                << image.width << " wide at " << k.x << "," << k.y << ": " << x << "," << y;
          }
      }
  });
}

TEST(DrawImageKeyed, LeavesKeyPixelsAndDrawsOnlyTheFirst320ColumnsOfWiderPictures) {
  WithPictures({{40, 5}, {400, 3}}, [](std::vector<Image>& images) {
    // The key is taken from the picture, so at least one pixel is left out, as the count confirms.
    const uint8_t key = PatternAt(40, 3, 1);
    ClearBuffer(0xFE);
    DrawImageKeyed(5, 6, key, images[0]);
    std::vector<uint8_t> frame = TargetCopy();
    int keyed = 0;
    for (int r = 0; r < 5; ++r)
      for (int c = 0; c < 40; ++c) {
        const uint8_t p = PatternAt(40, c, r);
        keyed += p == key;
        ASSERT_EQ(At(frame, 5 + c, 6 + r), p == key ? 0xFE : p) << c << "," << r;
      }
    EXPECT_GT(keyed, 0);
    // 400 wide at x = -50: columns 50 to 319 show at 0 to 269, nothing beyond.
    ClearBuffer(0);
    // Columns from 320 on are not drawn even where they would be on the screen: without that
    // limit, columns 320 to 369 would fill x = 270 to 319. A pixel equal to the key 0 needs no
    // special case, because the cleared buffer holds 0 too.
    DrawImageKeyed(-50, 0, 0, images[1]);
    frame = TargetCopy();
    for (int r = 0; r < 3; ++r)
      for (int x = 0; x < 320; ++x)
        ASSERT_EQ(At(frame, x, r), x < 270 ? PatternAt(400, x + 50, r) : 0) << x << "," << r;
  });
}

// Both corners belong to the rectangle, so 79 and 9 are the last valid column and row of the 80 x
// 10 picture. A rectangle that sticks out by one is refused whole, not clipped, and so is one with
// swapped corners.
TEST(DrawImagePart, DrawsOnlyRectanglesInsideThePicture) {
  struct Case {
    int16_t sx1, sy1, sx2, sy2;
    bool draws;
  } const cases[] = {
      {0, 0, 79, 9, true},  {0, 9, 79, 9, true},   {0, 0, 79, 10, false},
      {0, 0, 80, 9, false}, {-1, 0, 10, 9, false}, {0, -1, 10, 9, false},
      {5, 5, 4, 9, false},  {5, 5, 9, 4, false},   {79, 9, 79, 9, true},
  };
  WithPictures({{80, 10}}, [&](std::vector<Image>& images) {
    for (const Case& c : cases)
      for (bool mirror : {false, true}) {
        ClearBuffer(0);
        DrawImagePart(100, 100, c.sx1, c.sy1, c.sx2, c.sy2, mirror, 0, images[0]);
        const std::vector<uint8_t> frame = TargetCopy();
        // Nonzero bytes count as written because both the background and the key are 0. The full
        // rectangle must give 80 x 10 = 800, so the pattern may hold no 0 there.
        const auto written = std::count_if(frame.begin(), frame.end(), [](uint8_t b) { return b; });
        EXPECT_EQ(written > 0, c.draws) << c.sx1 << "," << c.sy1 << " " << c.sx2 << "," << c.sy2;
        if (c.draws) {
          EXPECT_EQ(written, (c.sx2 - c.sx1 + 1) * (c.sy2 - c.sy1 + 1))
              << c.sx1 << "," << c.sy1 << " " << c.sx2 << "," << c.sy2;
        }
      }
  });
}

// A mirrored column c lands at width - 1 - c - sx1. For columns 10 to 19 of 80, column 10 goes to
// 79 - 10 - 10 = 59 and column 19 to 50, so the part shows at x + 50 to x + 59 and not at x.
// Unmirrored, c lands at c - sx1.
TEST(DrawImagePart, MirrorsAboutTheWholePictureWidth) {
  struct Case {
    int16_t sx1, sx2;
    bool mirror;
    int column, landsAt;  // source column, frame column relative to x
  } const cases[] = {
      {10, 19, true, 10, 59}, {10, 19, true, 19, 50}, {10, 19, false, 10, 0},
      {10, 19, false, 19, 9}, {0, 79, true, 0, 79},   {0, 79, true, 79, 0},
      {0, 79, false, 0, 0},   {0, 79, false, 79, 79}, {0, 79, true, 30, 49},
  };
  WithPictures({{80, 69}}, [&](std::vector<Image>& images) {
    const int16_t x = 120, y = 40;
    for (const Case& c : cases) {
      ClearBuffer(0);
      // Source row 2 is the first drawn and appears at y, hence the r - 2 in the check.
      DrawImagePart(x, y, c.sx1, 2, c.sx2, 4, c.mirror, 0, images[0]);
      const std::vector<uint8_t> frame = TargetCopy();
      for (int r = 2; r <= 4; ++r)
        EXPECT_EQ(At(frame, x + c.landsAt, y + r - 2), PatternAt(80, c.column, r))
            << c.sx1 << "-" << c.sx2 << (c.mirror ? " mirrored" : "") << " column " << c.column;
    }
  });
}

// Returns the scripted values in turn and notes every bound it was asked for.
class ScriptedDraws : public RandomScript {
 public:
  explicit ScriptedDraws(std::function<uint16_t(std::size_t)> value) : value_(std::move(value)) {}
  uint16_t Next(uint16_t bound) override {
    // The bound is noted before the value is asked for, so the first draw has index 0. The bound
    // does not limit the value; the script has to stay within it.
    bounds.push_back(bound);
    return value_(bounds.size() - 1);
  }
  std::vector<uint16_t> bounds;

 private:
  std::function<uint16_t(std::size_t)> value_;
};

// A pixel is drawn when its draw is below the density: at 50 a draw of 49 draws and 50 does not.
// Density 0 therefore draws nothing even for a draw of 0, and 100 or more draws each pixel that is
// not the key, since draws end at 99.
TEST(DissolveImagePart, OneDrawPerPixelThatIsNotKeyInDrawingOrder) {
  WithPictures({{20, 6}}, [](std::vector<Image>& images) {
    const uint8_t key = PatternAt(20, 4, 2);
    const int16_t sx1 = 2, sy1 = 1, sx2 = 17, sy2 = 4;
    std::vector<std::pair<int, int>> notKey;  // in drawing order
    for (int r = sy1; r <= sy2; ++r)
      for (int c = sx1; c <= sx2; ++c)
        if (PatternAt(20, c, r) != key) notKey.emplace_back(c, r);
    // The key comes from pixel (4, 2), which lies inside the rectangle, so the 64 pixels must
    // include at least one key.
    ASSERT_LT(notKey.size(), static_cast<std::size_t>((sx2 - sx1 + 1) * (sy2 - sy1 + 1)));

    struct Case {
      const char* what;
      uint8_t density;
      std::function<uint16_t(std::size_t)> value;
      std::function<bool(std::size_t)> drawn;  // by position in drawing order
    };
    const std::vector<Case> cases = {
        {"density 0", 0, [](std::size_t) -> uint16_t { return 0; },
         [](std::size_t) { return false; }},
        {"density 100", 100, [](std::size_t) -> uint16_t { return 99; },
         [](std::size_t) { return true; }},
        {"density 200", 200, [](std::size_t) -> uint16_t { return 99; },
         [](std::size_t) { return true; }},
        {"density 50, every other draw below it", 50,
         [](std::size_t i) -> uint16_t { return i % 2 == 0 ? 49 : 50; },
         [](std::size_t i) { return i % 2 == 0; }},
        {"density 30, every third draw below it", 30,
         [](std::size_t i) -> uint16_t { return i % 3 == 1 ? 0 : 30; },
         [](std::size_t i) { return i % 3 == 1; }},
    };
    for (const Case& c : cases) {
      ScriptedDraws script(c.value);
      SetRandomScript(&script);
      ClearBuffer(0);
      DissolveImagePart(7, 9, sx1, sy1, sx2, sy2, c.density, key, images[0]);
      // The script is a local of this loop, so it is taken out before it goes away and before the
      // later draws that use the generator.
      SetRandomScript(nullptr);
      // Checks the number of draws and their bound together: one entry of 100 for each pixel that
      // is not the key.
      EXPECT_EQ(script.bounds, std::vector<uint16_t>(notKey.size(), 100)) << c.what;
      const std::vector<uint8_t> frame = TargetCopy();
      for (std::size_t i = 0; i < notKey.size(); ++i) {
        const auto [col, row] = notKey[i];
        EXPECT_EQ(At(frame, 7 + col - sx1, 9 + row - sy1), c.drawn(i) ? PatternAt(20, col, row) : 0)
            << c.what << ": pixel " << i;
      }
      // Key pixels stay untouched whatever the draws say.
      for (int r = sy1; r <= sy2; ++r)
        for (int col = sx1; col <= sx2; ++col)
          if (PatternAt(20, col, r) == key) {
            EXPECT_EQ(At(frame, 7 + col - sx1, 9 + r - sy1), 0);
          }
    }
    // Density 100 draws what the unmirrored part draws, with the generator too.
    ClearBuffer(0);
    DrawImagePart(7, 9, sx1, sy1, sx2, sy2, false, key, images[0]);
    const std::vector<uint8_t> part = TargetCopy();
    ClearBuffer(0);
    // Without a script the draws come from the generator, and its counter takes the place of the
    // recorded bounds.
    const uint64_t before = RandomDrawCount();
    DissolveImagePart(7, 9, sx1, sy1, sx2, sy2, 100, key, images[0]);
    EXPECT_EQ(RandomDrawCount() - before, notKey.size());
    EXPECT_EQ(TargetCopy(), part);
    // Outside the picture, or with the corners the wrong way round: no draws, nothing drawn.
    ClearBuffer(0);
    const uint64_t outside = RandomDrawCount();
    // Column 20 is one past the last column of the 20-wide picture. The next two calls have their
    // corners swapped.
    DissolveImagePart(7, 9, sx1, sy1, 20, sy2, 100, key, images[0]);
    DissolveImagePart(7, 9, sx2, sy1, sx1, sy2, 100, key, images[0]);
    DissolveImagePart(7, 9, 19, sy1, 0, sy2, 100, key, images[0]);
    EXPECT_EQ(RandomDrawCount(), outside);
    EXPECT_EQ(TargetCopy(), std::vector<uint8_t>(kFrameBytes, 0));
  });
}

// Rows of every shape of key runs (none, all, long runs across eight-column words, single
// pixels, a key first or last) against the pixel-by-pixel rule, on the screen and across its
// edges: the n-th pixel that is not the key takes the n-th draw, wherever it lands.
TEST(DissolveImagePart, RunsOfKeyPixelsAnywhereInTheRowAndAcrossTheScreenEdges) {
  // The other pixels have values from 1 to 200, so they meet neither the key 0 nor the background
  // 0xEE, and each written pixel can be told from an untouched one.
  constexpr int32_t kWidth = 40, kHeight = 6;
  constexpr uint8_t kKey = 0, kUnder = 0xEE;
  std::vector<uint8_t> pixels;
  // The key runs are placed against eight-column words: row 2 begins with 11 keys and so ends
  // inside the second word, and row 4 has keys in exactly the second and third words.
  const auto isKey = [](int32_t c, int32_t r) {
    switch (r) {
      case 0:
        return true;
      case 1:
        return false;
      case 2:
        return c < 11 || c == kWidth - 1;
      case 3:
        return c % 2 == 1;
      case 4:
        return c >= 8 && c < 24;
      default:
        return c == kWidth - 1;
    }
  };
  for (int32_t r = 0; r < kHeight; ++r)
    for (int32_t c = 0; c < kWidth; ++c)
      pixels.push_back(isKey(c, r) ? kKey : static_cast<uint8_t>(1 + (c * 5 + r) % 200));
  test::TempDir dir;
  dir.Write("runs.dat", PictureFile(kWidth, kHeight, pixels));
  test::TestPc pc(In(dir));
  const pc::RunReport report = RunWithScreen(pc, [&] {
    Image image{};
    ASSERT_TRUE(LoadImage("runs.dat", image));
    constexpr uint8_t kDensity = 37;
    struct Place {
      // In turn: the corner, the open screen, 13 columns off the left, 23 columns left at the
      // right edge, 4 rows left at the bottom, and wholly off the left, where the last column
      // falls at -2.
      int16_t x, y;
    } const places[] = {{0, 0}, {100, 50}, {-13, 10}, {297, 60}, {5, 196}, {-41, 0}};
    for (const Place& at : places) {
      // Steps of 7 modulo 100 pass through each value once in 100 draws. They start 0, 7, 14 up to
      // 35, so the first six pixels are drawn at density 37, and the seventh, with 42, is not.
      ScriptedDraws script([](std::size_t i) { return static_cast<uint16_t>(i * 7 % 100); });
      SetRandomScript(&script);
      ClearBuffer(kUnder);
      DissolveImagePart(at.x, at.y, 0, 0, kWidth - 1, kHeight - 1, kDensity, kKey, image);
      SetRandomScript(nullptr);
      std::vector<uint8_t> expected(kFrameBytes, kUnder);
      std::size_t n = 0;
      for (int32_t r = 0; r < kHeight; ++r)
        for (int32_t c = 0; c < kWidth; ++c) {
          // A key pixel takes no draw, so n stands still; a pixel off the screen does take one, so
          // n moves on before the position is tested.
          if (isKey(c, r)) continue;
          const bool drawn = n * 7 % 100 < kDensity;
          ++n;
          const int32_t x = at.x + c, y = at.y + r;
          if (drawn && x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight)
            expected[static_cast<std::size_t>(y * kScreenWidth + x)] =
                pixels[static_cast<std::size_t>(r * kWidth + c)];
        }
      // The six rows hold 151 pixels that are not the key, and the number of draws must be the
      // same at each place, even with the picture wholly off the screen.
      EXPECT_EQ(script.bounds.size(), n) << "at " << at.x << ", " << at.y;
      EXPECT_EQ(TargetCopy(), expected) << "at " << at.x << ", " << at.y;
    }
    FreeImage(image);
  });
  EXPECT_EQ(report.exitStatus, 0);
}

TEST(DrawingUnloadedPictures, DoesNothing) {
  test::TestPc pc;
  const pc::RunReport report = RunWithScreen(pc, [] {
    // The other fields describe a plausible full-screen picture with a handle, so `loaded`, still
    // 0, is the one thing that can stop the calls below.
    Image image{};
    image.width = 320;
    image.height = 200;
    image.size = 64000;
    image.handle = 1;
    ClearBuffer(4);
    const uint64_t draws = RandomDrawCount();
    DrawImage(0, 0, image);
    DrawImageKeyed(0, 0, 0, image);
    // The rectangle fits the stated size, so the bounds check would let it through.
    DrawImagePart(0, 0, 0, 0, 9, 9, true, 0, image);
    DissolveImagePart(0, 0, 0, 0, 9, 9, 100, 0, image);
    FreeImage(image);
    EXPECT_EQ(RandomDrawCount(), draws);
    EXPECT_EQ(std::count(DrawTarget, DrawTarget + kFrameBytes, 4), 64000);
    EXPECT_EQ(image.width, 320);  // FreeImage leaves an unloaded record alone
  });
  EXPECT_EQ(report.exitStatus, 0);
}

}  // namespace
