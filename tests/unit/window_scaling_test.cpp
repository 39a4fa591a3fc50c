// Where the window host puts the picture and how it enlarges it sharply.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "pc/sdl/scaling.h"

namespace {

using pc::window::LayOutPicture;
using pc::window::PictureLayout;

TEST(WindowScaling, PictureKeepsItsShapeCentredWithBars) {
  struct Case {
    int width, height;
    bool square;
    PictureLayout expected;
  };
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
}

TEST(WindowScaling, BlendRoundsEachComponent) {
  EXPECT_EQ(pc::window::BlendPixel(0xFF102030, 0xFFF0E0D0, 0), 0xFF102030u);
  EXPECT_EQ(pc::window::BlendPixel(0xFF102030, 0xFFF0E0D0, 256), 0xFFF0E0D0u);
  EXPECT_EQ(pc::window::BlendPixel(0xFF000000, 0xFFFFFFFF, 128), 0xFF808080u);
  EXPECT_EQ(pc::window::BlendPixel(0xFF00FF00, 0xFFFF00FF, 64), 0xFF40BF40u);
}

std::vector<uint32_t> TestPicture() {
  std::vector<uint32_t> p(64000);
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
  scaler.Scale(picture.data(), out.data(), layout.width);
  return out;
}

TEST(WindowScaling, WholeMultiplesEnlargeWithoutSmoothing) {
  const auto picture = TestPicture();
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
  auto axis = [](int i, int out, int source, int scale, int& s0, int& s1) {
    const double wide = double(source) * scale;
    const double u = std::clamp((i + 0.5) * wide / out - 0.5, 0.0, wide - 1);
    const int t0 = int(std::floor(u)), t1 = std::min(t0 + 1, int(wide) - 1);
    s0 = t0 / scale;
    s1 = t1 / scale;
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

}  // namespace
