#include "pc/sdl/scaling.h"

#include <algorithm>
#include <cstdint>

namespace pc::window {

PictureLayout LayOutPicture(int drawableWidth, int drawableHeight, bool squarePixels,
                            int sourceWidth, int sourceHeight) {
  const int64_t shapeW = squarePixels ? sourceWidth : 4, shapeH = squarePixels ? sourceHeight : 3;
  const int64_t w = std::max(drawableWidth, 1), h = std::max(drawableHeight, 1);
  PictureLayout layout;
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
    const int64_t clamped = std::clamp<int64_t>(u256, 0, (wide - 1) * 256);
    const int64_t t0 = clamped / 256, t1 = std::min(t0 + 1, wide - 1);
    const auto s0 = static_cast<uint16_t>(t0 / scale), s1 = static_cast<uint16_t>(t1 / scale);
    const auto w = static_cast<uint16_t>(s0 == s1 ? 0 : clamped % 256);
    taps[static_cast<std::size_t>(i)] = Tap{s0, s1, w};
  }
  return taps;
}

}  // namespace

void SharpScaler::Prepare(const PictureLayout& layout) {
  layout_ = layout;
  columns_ = Taps<Tap>(layout.width, layout.sourceWidth, layout.scaleX);
  rows_ = Taps<Tap>(layout.height, layout.sourceHeight, layout.scaleY);
  wideRows_.assign(static_cast<std::size_t>(layout.width) * layout.sourceHeight, 0);
}

namespace {

// Written in blocks of eight so that the compiler turns them into vector instructions.
void BlendRow(const uint32_t* __restrict a, const uint32_t* __restrict b, uint32_t* __restrict out,
              std::size_t n, uint32_t weight) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8)
    for (std::size_t k = 0; k < 8; ++k) out[i + k] = BlendPixel(a[i + k], b[i + k], weight);
  for (; i < n; ++i) out[i] = BlendPixel(a[i], b[i], weight);
}

}  // namespace

void SharpScaler::Scale(const uint32_t* picture, uint32_t* out, int outPitch) {
  ScaleRows(picture, out, outPitch, 0, layout_.sourceHeight - 1);
}

SharpScaler::Rows SharpScaler::ScaleRows(const uint32_t* picture, uint32_t* out, int outPitch,
                                         int firstRow, int lastRow) {
  const auto width = static_cast<std::size_t>(layout_.width);
  const auto sourceWidth = static_cast<std::size_t>(layout_.sourceWidth);
  const auto sourceHeight = static_cast<std::size_t>(layout_.sourceHeight);
  const bool exactColumns = layout_.width == layout_.sourceWidth * layout_.scaleX;  // no smoothing
  const auto first = static_cast<std::size_t>(std::max(firstRow, 0));
  const std::size_t last = std::min(static_cast<std::size_t>(std::max(lastRow, 0)), sourceHeight - 1);
  for (std::size_t y = first; y <= last; ++y) {
    const uint32_t* source = picture + y * sourceWidth;
    uint32_t* wide = wideRows_.data() + y * width;
    if (exactColumns) {
      const auto scale = static_cast<std::size_t>(layout_.scaleX);
      for (std::size_t x = 0; x < sourceWidth; ++x)
        for (std::size_t k = 0; k < scale; ++k) wide[x * scale + k] = source[x];
      continue;
    }
    for (std::size_t x = 0; x < width; ++x) {
      const Tap& c = columns_[x];
      wide[x] =
          c.weight == 0 ? source[c.first] : BlendPixel(source[c.first], source[c.second], c.weight);
    }
  }
  Rows written{-1, 0};
  for (std::size_t y = 0; y < rows_.size(); ++y) {
    const Tap& r = rows_[y];
    if ((r.first < first || r.first > last) && (r.second < first || r.second > last)) continue;
    if (written.first < 0) written.first = static_cast<int>(y);
    written.count = static_cast<int>(y) + 1 - written.first;
    uint32_t* line = out + y * static_cast<std::size_t>(outPitch);
    const uint32_t* a = wideRows_.data() + r.first * width;
    if (r.weight == 0) {
      std::copy(a, a + width, line);
    } else {
      BlendRow(a, wideRows_.data() + r.second * width, line, width, r.weight);
    }
  }
  if (written.first < 0) written.first = 0;
  return written;
}

}  // namespace pc::window
