/*
 * Fits the picture into the window and scales it in software. LayOutPicture gives the rectangle
 * and the whole multiples; Prepare turns these into taps, which name for an output column or row
 * its two source pixels and their weight. Both kinds of source then go through Run, which widens
 * source rows on demand and blends them in pairs. Prepare has to come before any scaling, and the
 * widened rows are shared state, so one scaler cannot serve two calls at once.
 */
#include "hosts/window/scaling.h"

#include <algorithm>
#include <cstdint>

namespace pc::window {

PictureLayout LayOutPicture(int drawableWidth, int drawableHeight, bool squarePixels,
                            int sourceWidth, int sourceHeight) {
  const int64_t shapeW = squarePixels ? sourceWidth : 4, shapeH = squarePixels ? sourceHeight : 3;
  const int64_t w = std::max(drawableWidth, 1), h = std::max(drawableHeight, 1);
  PictureLayout layout;
  // Compares w / h with shapeW / shapeH by cross-multiplying, without fractions. A 1920x1080
  // window at 4:3 has 5760 >= 4320, so the height stays 1080 and the width is (4320 + 1) / 3 =
  // 1440, with bars of 240.
  if (w * shapeH >= h * shapeW) {  // wider than the shape: bars left and right
    layout.height = static_cast<int>(h);
    layout.width = static_cast<int>(std::max<int64_t>(1, (h * shapeW + shapeH / 2) / shapeH));
  } else {  // taller: bars above and below
    layout.width = static_cast<int>(w);
    layout.height = static_cast<int>(std::max<int64_t>(1, (w * shapeH + shapeW / 2) / shapeW));
  }
  layout.x = static_cast<int>((w - layout.width) / 2);
  layout.y = static_cast<int>((h - layout.height) / 2);
  // The smallest whole multiples that reach the final size: the smooth step then only ever
  // shrinks, by less than half, and never blurs a pixel across more than its edge.
  layout.sourceWidth = sourceWidth;
  layout.sourceHeight = sourceHeight;
  // Rounded up: 1440 from 320 gives (1440 + 319) / 320 = 5, and 1080 from 200 gives 6.
  layout.scaleX = std::max(1, (layout.width + sourceWidth - 1) / sourceWidth);
  layout.scaleY = std::max(1, (layout.height + sourceHeight - 1) / sourceHeight);
  return layout;
}

}  // namespace pc::window

namespace pc::window {

namespace {

// Output pixel i of `outSize` samples the enlarged picture (`sourceSize` × `scale` texels) at
// its centre; the two texels around that point are source pixels `first` and `second`.
template <class Tap>
std::vector<Tap> Taps(int outSize, int sourceSize, int scale) {
  std::vector<Tap> taps(static_cast<std::size_t>(outSize));
  const int64_t wide = int64_t{sourceSize} * scale;
  for (int i = 0; i < outSize; ++i) {
    // Texel coordinate in 1/256ths: (i + 0.5) × wide / outSize − 0.5.
    const int64_t u256 = ((2 * int64_t{i} + 1) * wide * 256) / (2 * int64_t{outSize}) - 128;
    // Keeps both texels inside the picture even for a layout whose multiples do not reach its
    // size.
    const int64_t clamped = std::clamp<int64_t>(u256, 0, (wide - 1) * 256);
    const int64_t t0 = clamped / 256, t1 = std::min(t0 + 1, wide - 1);
    const auto s0 = static_cast<uint16_t>(t0 / scale), s1 = static_cast<uint16_t>(t1 / scale);
    // Two texels of one source pixel need no blend. With 320 columns enlarged 5 times and shrunk
    // to 1440, output column 3 has texels 3 and 4, both of source 0, so its weight is 0; column 4
    // falls at 1152 / 256, texels 4 and 5, and takes source 1 with weight 128.
    const auto w = static_cast<uint16_t>(s0 == s1 ? 0 : clamped % 256);
    taps[static_cast<std::size_t>(i)] = Tap{s0, s1, w};
  }
  return taps;
}

}  // namespace

void SharpScaler::Prepare(const PictureLayout& layout) {
  layout_ = layout;
  // At an exact multiple each column falls on a texel centre, so all column weights are 0 and
  // Widen can repeat pixels without reading the taps.
  exactColumns_ = layout.width == layout.sourceWidth * layout.scaleX;
  columns_ = Taps<Tap>(layout.width, layout.sourceWidth, layout.scaleX);
  rows_ = Taps<Tap>(layout.height, layout.sourceHeight, layout.scaleY);
  for (auto& wide : wide_) wide.assign(static_cast<std::size_t>(layout.width), 0);
  wideRow_[0] = wideRow_[1] = -1;
}

namespace {

// Written in blocks of eight so that the compiler turns them into vector instructions.
void BlendRow(const uint32_t* __restrict a, const uint32_t* __restrict b, uint32_t* __restrict out,
              std::size_t n, uint32_t weight) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8)
    for (std::size_t k = 0; k < 8; ++k) out[i + k] = BlendPixel(a[i + k], b[i + k], weight);
  // The rest of a width that is no multiple of eight: 6 pixels of 1366.
  for (; i < n; ++i) out[i] = BlendPixel(a[i], b[i], weight);
}

// Each source pixel `Scale` times, `Pixel(x)` giving source pixel x.
template <std::size_t Scale, class Pixel>
void Repeat(std::size_t n, uint32_t* __restrict wide, Pixel pixel) {
  for (std::size_t x = 0; x < n; ++x) {
    const uint32_t p = pixel(x);
    for (std::size_t k = 0; k < Scale; ++k) wide[x * Scale + k] = p;
  }
}

template <class Pixel>
void RepeatBy(std::size_t scale, std::size_t n, uint32_t* __restrict wide, Pixel pixel) {
  // The small multiples get a loop of constant length; larger ones are filled by count.
  switch (scale) {
    case 1:
      return Repeat<1>(n, wide, pixel);
    case 2:
      return Repeat<2>(n, wide, pixel);
    case 3:
      return Repeat<3>(n, wide, pixel);
    case 4:
      return Repeat<4>(n, wide, pixel);
    default:
      for (std::size_t x = 0; x < n; ++x) std::fill_n(wide + x * scale, scale, pixel(x));
  }
}

}  // namespace

void SharpScaler::Widen(const uint8_t* source, const uint32_t* colours, uint32_t* wide) const {
  if (exactColumns_) {
    RepeatBy(static_cast<std::size_t>(layout_.scaleX),
             static_cast<std::size_t>(layout_.sourceWidth), wide,
             [&](std::size_t x) { return colours[source[x]]; });
    return;
  }
  for (std::size_t x = 0; x < columns_.size(); ++x) {
    const Tap& c = columns_[x];
    // The colours are looked up before the blend, since a mean of two register numbers would name
    // an unrelated colour.
    const uint32_t a = colours[source[c.first]];
    wide[x] = c.weight == 0 ? a : BlendPixel(a, colours[source[c.second]], c.weight);
  }
}

void SharpScaler::Widen(const uint32_t* source, uint32_t* wide) const {
  if (exactColumns_) {
    RepeatBy(static_cast<std::size_t>(layout_.scaleX),
             static_cast<std::size_t>(layout_.sourceWidth), wide,
             [&](std::size_t x) { return source[x]; });
    return;
  }
  for (std::size_t x = 0; x < columns_.size(); ++x) {
    const Tap& c = columns_[x];
    wide[x] =
        c.weight == 0 ? source[c.first] : BlendPixel(source[c.first], source[c.second], c.weight);
  }
}

// Source row `row` widened, in whichever of the two buffers does not hold row `keep`.
const uint32_t* SharpScaler::Wide(int row, int keep, auto& widen) {
  for (int i = 0; i < 2; ++i)
    if (wideRow_[i] == row) return wide_[i].data();
  // The caller may still hold a pointer to row `keep`, so its buffer must not be overwritten. From
  // empty buffers, row 0 goes to slot 1 and row 1 to slot 0; when rows 1 and 2 are blended next,
  // row 1 is found and row 2 replaces row 0.
  const int slot = wideRow_[0] == keep ? 1 : 0;
  widen(row, wide_[slot].data());
  wideRow_[slot] = row;
  return wide_[slot].data();
}

template <class WidenRow>
SharpScaler::Rows SharpScaler::Run(int firstRow, int endRow, uint32_t* out, int outPitch,
                                   WidenRow widen) {
  wideRow_[0] = wideRow_[1] = -1;  // the picture may have changed since the last call
  const auto width = static_cast<std::size_t>(layout_.width);
  Rows written{0, 0};
  bool any = false;
  for (std::size_t y = 0; y < rows_.size(); ++y) {
    const Tap& r = rows_[y];
    // The second row counts only where it has weight, as it is not read otherwise. For 200 rows
    // enlarged 6 times and shrunk to 1080, source rows [10, 11) give output rows [54, 60), the
    // last of them blended with row 11.
    const bool needed = (r.first >= firstRow && r.first < endRow) ||
                        (r.weight != 0 && r.second >= firstRow && r.second < endRow);
    if (!needed) continue;
    // The taps' source rows never decrease down the output, so the rows written form one unbroken
    // range; when none is needed it stays {0, 0}.
    if (!any) written.first = static_cast<int>(y);
    any = true;
    written.end = static_cast<int>(y) + 1;
    uint32_t* line = out + y * static_cast<std::size_t>(outPitch);
    const uint32_t* a = Wide(r.first, -1, widen);
    if (r.weight == 0) {
      std::copy(a, a + width, line);
    } else {
      BlendRow(a, Wide(r.second, r.first, widen), line, width, r.weight);
    }
  }
  return written;
}

void SharpScaler::Scale(const uint32_t* picture, uint32_t* out, int outPitch) {
  ScaleRows(picture, 0, layout_.sourceHeight, out, outPitch);
}

void SharpScaler::Scale(const uint8_t* picture, const uint32_t* colours, uint32_t* out,
                        int outPitch) {
  ScaleRows(picture, colours, 0, layout_.sourceHeight, out, outPitch);
}

SharpScaler::Rows SharpScaler::ScaleRows(const uint32_t* picture, int firstRow, int endRow,
                                         uint32_t* out, int outPitch) {
  const auto pitch = static_cast<std::size_t>(layout_.sourceWidth);
  return Run(firstRow, endRow, out, outPitch, [&](int row, uint32_t* wide) {
    Widen(picture + static_cast<std::size_t>(row) * pitch, wide);
  });
}

SharpScaler::Rows SharpScaler::ScaleRows(const uint8_t* picture, const uint32_t* colours,
                                         int firstRow, int endRow, uint32_t* out, int outPitch) {
  const auto pitch = static_cast<std::size_t>(layout_.sourceWidth);
  return Run(firstRow, endRow, out, outPitch, [&](int row, uint32_t* wide) {
    Widen(picture + static_cast<std::size_t>(row) * pitch, colours, wide);
  });
}

}  // namespace pc::window
