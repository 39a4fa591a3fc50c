// Where the window host puts the picture and how it enlarges it sharply.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "hosts/window/scaling.h"

namespace {

using pc::window::LayOutPicture;
using pc::window::PictureLayout;

// Checks where the picture is placed, then the scaler's pixels against independent references: a
// plain pixel lookup for whole multiples and a floating-point sample for other sizes. Pictures are
// built from formulas, so the tests need no files or display and repeat exactly. In the later
// tests the scaler judges itself: colours looked up beforehand judge indices, and a full scaling
// judges partial redraws. A layout goes to Prepare before the scaler runs, and the picture must
// have the source size that layout was made for.
TEST(WindowScaling, PictureKeepsItsShapeCentredWithBars) {
  struct Case {
    int width, height;
    bool square;
    PictureLayout expected;
  };
  // The scales are the box's size over the source size, rounded up: at 1920x1080 the box is
  // 1440x1080, so 1440/320 = 4.5 gives 5 and 1080/200 = 5.4 gives 6. An odd remainder rounds down:
  // in 100x40 the box is 53 wide, and (100 - 53) / 2 puts it at 23.
  const Case cases[] = {
      {960, 720, false, {0, 0, 960, 720, 3, 4}},        // 4:3 exactly: no bars
      {1920, 1080, false, {240, 0, 1440, 1080, 5, 6}},  // wide: bars left and right
      {480, 300, false, {40, 0, 400, 300, 2, 2}},
      {640, 1000, false, {0, 260, 640, 480, 2, 3}},  // tall: bars above and below
      {1280, 800, true, {0, 0, 1280, 800, 4, 4}},    // square pixels: 320:200
      {1280, 1024, true, {0, 112, 1280, 800, 4, 4}},
      {2880, 2160, false, {0, 0, 2880, 2160, 9, 11}},  // a high-density drawable
      {100, 40, false, {23, 0, 53, 40, 1, 1}},         // smaller than the picture
  };
  for (const Case& c : cases) {
    const PictureLayout got = LayOutPicture(c.width, c.height, c.square);
    EXPECT_EQ(got, c.expected) << c.width << "x" << c.height << " square " << c.square << ": got "
                               << got.x << "," << got.y << " " << got.width << "x" << got.height
                               << " from x" << got.scaleX << " y" << got.scaleY;
  }
  // The text screen's 720x400 picture: the same 4:3 box, or its own 9:5 shape in square pixels.
  EXPECT_EQ(LayOutPicture(960, 720, false, 720, 400),
            (PictureLayout{0, 0, 960, 720, 2, 2, 720, 400}));
  // Here 1440/720 is exactly 2, so the box is 800 high and the 100 rows left over make two bars of
  // 50.
  EXPECT_EQ(LayOutPicture(1440, 900, true, 720, 400),
            (PictureLayout{0, 50, 1440, 800, 2, 2, 720, 400}));
}

// The weight runs from 0 to 256, so both ends give back a colour unchanged. Between them the
// nearest value is taken: 255 * 128 / 256 = 127.5 becomes 0x80, and at weight 64 a rising
// component is 63.75, so 0x40, while a falling one is 191.25, so 0xBF.
TEST(WindowScaling, BlendRoundsEachComponent) {
  EXPECT_EQ(pc::window::BlendPixel(0xFF102030, 0xFFF0E0D0, 0), 0xFF102030u);
  EXPECT_EQ(pc::window::BlendPixel(0xFF102030, 0xFFF0E0D0, 256), 0xFFF0E0D0u);
  EXPECT_EQ(pc::window::BlendPixel(0xFF000000, 0xFFFFFFFF, 128), 0xFF808080u);
  EXPECT_EQ(pc::window::BlendPixel(0xFF00FF00, 0xFFFF00FF, 64), 0xFF40BF40u);
}

std::vector<uint32_t> TestPicture() {
  std::vector<uint32_t> p(64000);
  // Blue flips between 0 and 255 from one pixel to the next in both directions, so a sample taken
  // one column or row off shows as the largest possible error.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      p[y * 320 + x] = 0xFF000000u | uint32_t((x * 7 + y) & 0xFF) << 16 |
                       uint32_t((x ^ y) & 0xFF) << 8 | uint32_t((x + 3 * y) % 2 ? 255 : 0);
  return p;
}

std::vector<uint32_t> Scale(const PictureLayout& layout, const std::vector<uint32_t>& picture) {
  pc::window::SharpScaler scaler;
  scaler.Prepare(layout);
  std::vector<uint32_t> out(static_cast<std::size_t>(layout.width) * layout.height);
  // The output is packed without gaps, so its row pitch, counted in pixels, is the layout's width.
  scaler.Scale(picture.data(), out.data(), layout.width);
  return out;
}

TEST(WindowScaling, WholeMultiplesEnlargeWithoutSmoothing) {
  const auto picture = TestPicture();
  // Built by hand because 640x600 is not 4:3: it is exactly 320x200 enlarged 2 by 3, so no sample
  // falls between two enlarged pixels.
  const PictureLayout layout{0, 0, 640, 600, 2, 3};
  const auto out = Scale(layout, picture);
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 640; ++x)
      ASSERT_EQ(out[y * 640 + x], picture[(y / 3) * 320 + x / 2]) << x << "," << y;
}

// Each output pixel samples, at its centre, the picture enlarged by whole multiples, between
// the two nearest enlarged pixels: worked out here in floating point. The host works in
// 1/256ths and rounds after each direction, so it may differ by a little over one.
double Expected(const std::vector<uint32_t>& picture, const PictureLayout& l, int x, int y,
                int shift) {
  // Finds the two source pixels and the second one's weight along one axis. For 200 rows at scale
  // 4 shown in 720, output row 3 lies at 3.5 * 800 / 720 - 0.5 = 3.39: enlarged rows 3 and 4,
  // source rows 0 and 1, weight 0.39.
  auto axis = [](int i, int out, int source, int scale, int& s0, int& s1) {
    const double wide = double(source) * scale;
    const double u = std::clamp((i + 0.5) * wide / out - 0.5, 0.0, wide - 1);
    // The limit on t1 matters at the far edge: at 960 columns and scale 3 the last u is 959, and
    // t1 = 960 would name source column 320, past the row's end.
    const int t0 = int(std::floor(u)), t1 = std::min(t0 + 1, int(wide) - 1);
    s0 = t0 / scale;
    s1 = t1 / scale;
    // Two enlarged pixels from the same source pixel need no blend, which keeps the inside of a
    // pixel flat.
    return s0 == s1 ? 0.0 : u - t0;
  };
  int c0, c1, r0, r1;
  const double wx = axis(x, l.width, 320, l.scaleX, c0, c1);
  const double wy = axis(y, l.height, 200, l.scaleY, r0, r1);
  auto at = [&](int r, int c) { return double(picture[r * 320 + c] >> shift & 0xFF); };
  return (at(r0, c0) * (1 - wx) + at(r0, c1) * wx) * (1 - wy) +
         (at(r1, c0) * (1 - wx) + at(r1, c1) * wx) * wy;
}

TEST(WindowScaling, SmoothStepBlendsOnlyAcrossPixelEdges) {
  const auto picture = TestPicture();
  for (const PictureLayout& layout :
       {LayOutPicture(960, 720, false), LayOutPicture(400, 300, false),
        LayOutPicture(1440, 1080, false), LayOutPicture(200, 150, false)}) {
    const auto out = Scale(layout, picture);
    double worst = 0;
    for (int y = 0; y < layout.height; ++y)
      for (int x = 0; x < layout.width; ++x)
        for (int shift : {0, 8, 16})
          worst = std::max(worst, std::abs(double(out[y * layout.width + x] >> shift & 0xFF) -
                                           Expected(picture, layout, x, y, shift)));
    EXPECT_LE(worst, 1.5) << layout.width << "x" << layout.height;
  }
}

// A picture of colour indices and its table of 256 colours; `seed` changes the picture.
struct IndexedPicture {
  int width, height;
  std::vector<uint8_t> indices;
  std::vector<uint32_t> colours;
  std::vector<uint32_t> Rgb() const {
    std::vector<uint32_t> rgb(indices.size());
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = colours[indices[i]];
    return rgb;
  }
};

// With seeds 0 and 5 every index differs, since adding 5 changes any remainder modulo 40 and the
// checkerboard's 100 stays the same. The largest index is 39 + 100 = 139, so it fits a byte.
IndexedPicture MakeIndexed(int width, int height, int seed) {
  IndexedPicture p{width, height, std::vector<uint8_t>(std::size_t(width) * height),
                   std::vector<uint32_t>(256)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p.indices[std::size_t(y) * width + x] =
          uint8_t(((x / 3 + y / 2) * 11 + seed) % 40 + ((x + y) % 2) * 100);
  // The multipliers are odd, so each component takes 256 different values over the table and two
  // different indices cannot share a colour.
  for (uint32_t i = 0; i < 256; ++i)
    p.colours[i] = 0xFF000000u | (i * 37 % 256) << 16 | (i * 91 % 256) << 8 | (i * 53 + 7) % 256;
  return p;
}

struct SourceCase {
  int width, height;
  PictureLayout layout;
};
// The graphics mode's picture at sizes that do and do not need the smooth step, and the text
// screen's 720x400 picture in the 4:3 box (smoothed) and at twice its size.
const SourceCase kSources[] = {
    {320, 200, LayOutPicture(960, 720, false)},
    {320, 200, LayOutPicture(1067, 800, false)},
    {320, 200, LayOutPicture(480, 300, false)},
    {320, 200, LayOutPicture(1280, 800, true)},
    {320, 200, LayOutPicture(200, 150, false)},
    {720, 400, LayOutPicture(960, 720, false, 720, 400)},
    {720, 400, LayOutPicture(1440, 800, true, 720, 400)},
};

TEST(WindowScaling, ColourIndicesScaleAsTheirColours) {
  for (const SourceCase& c : kSources) {
    const IndexedPicture picture = MakeIndexed(c.width, c.height, 0);
    pc::window::SharpScaler scaler;
    scaler.Prepare(c.layout);
    const std::size_t size = std::size_t(c.layout.width) * c.layout.height;
    std::vector<uint32_t> fromIndices(size), fromRgb(size);
    scaler.Scale(picture.indices.data(), picture.colours.data(), fromIndices.data(),
                 c.layout.width);
    // The temporary from Rgb() lives until the call returns, so its data pointer stays valid while
    // Scale reads it.
    scaler.Scale(picture.Rgb().data(), fromRgb.data(), c.layout.width);
    EXPECT_EQ(fromIndices, fromRgb)
        << c.width << "x" << c.height << " to " << c.layout.width << "x" << c.layout.height;
  }
}

// Scaling only the rows that changed, over the last picture's output, gives the new picture's
// output; the rows reported as written are the ones that differ or lie between them.
TEST(WindowScaling, ChangedRowsRedrawExactlyWhatDependsOnThem) {
  struct Band {
    int first, end;
  };
  // Bands count in 200ths of the height, end excluded: {10, 30} is rows 20 to 59 of a 400-row
  // picture. They cover the first and last rows, distant bands, the whole picture and two bands
  // that touch.
  const std::vector<std::vector<Band>> changes = {
      {{0, 1}}, {{199, 200}}, {{10, 30}, {150, 151}}, {{0, 200}}, {{57, 58}, {58, 90}}};
  for (const SourceCase& c : kSources) {
    const IndexedPicture before = MakeIndexed(c.width, c.height, 0);
    for (const auto& bands : changes) {
      IndexedPicture after = before;
      const IndexedPicture other = MakeIndexed(c.width, c.height, 5);
      for (const Band& b : bands)
        for (int y = b.first * c.height / 200; y < b.end * c.height / 200; ++y)
          std::copy_n(other.indices.begin() + std::ptrdiff_t(y) * c.width, c.width,
                      after.indices.begin() + std::ptrdiff_t(y) * c.width);
      pc::window::SharpScaler scaler;
      scaler.Prepare(c.layout);
      const std::size_t size = std::size_t(c.layout.width) * c.layout.height;
      std::vector<uint32_t> out(size), expected(size), old(size);
      // `out` must hold the old picture before any ScaleRows call, because rows outside the bands
      // are kept from it. The copy in `old` later shows which rows really had to change.
      scaler.Scale(before.indices.data(), before.colours.data(), out.data(), c.layout.width);
      old = out;
      scaler.Scale(after.indices.data(), after.colours.data(), expected.data(), c.layout.width);
      std::vector<bool> reported(std::size_t(c.layout.height), false);
      for (const Band& b : bands) {
        // `after` already has all its bands changed, so a row blended across two touching bands
        // comes out right whichever call draws it.
        const auto rows =
            scaler.ScaleRows(after.indices.data(), after.colours.data(), b.first * c.height / 200,
                             b.end * c.height / 200, out.data(), c.layout.width);
        // Even a single source row must reach some output, also at 200x150, where the picture
        // shrinks.
        EXPECT_LT(rows.first, rows.end);
        for (int y = rows.first; y < rows.end; ++y) reported[std::size_t(y)] = true;
      }
      // For y one past the last row this gives the vector's end, which closes the range of the
      // last row below.
      const auto row = [&](const std::vector<uint32_t>& v, int y) {
        return v.begin() + std::ptrdiff_t(y) * c.layout.width;
      };
      // Only one direction is checked: a changed row must be reported, but a reported row may be
      // unchanged.
      for (int y = 0; y < c.layout.height; ++y)
        if (!std::equal(row(old, y), row(old, y + 1), row(expected, y))) {
          EXPECT_TRUE(reported[std::size_t(y)]) << "row " << y << " changed, not reported";
        }
      EXPECT_EQ(out, expected) << c.width << "x" << c.height << " to " << c.layout.width << "x"
                               << c.layout.height << ", " << bands.size() << " bands from row "
                               << bands[0].first;
    }
  }
}

}  // namespace
