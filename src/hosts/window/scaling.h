// Where the picture goes in the window (320x200 in graphics mode, 720x400 for the text
// screen): the largest rectangle of the monitor's shape that fits the drawable area, centred,
// with black bars around it, and the whole multiples by which the picture is first enlarged
// without smoothing (before one smooth step to the final size, so that the picture stays sharp
// at any window size).
#pragma once

#include <cstdint>
#include <vector>

namespace pc::window {

struct PictureLayout {
  int x = 0, y = 0, width = 0, height = 0;    // on the drawable, in pixels
  int scaleX = 1, scaleY = 1;                 // the sharp enlargement of the picture
  int sourceWidth = 320, sourceHeight = 200;  // the picture's own size
  friend bool operator==(const PictureLayout&, const PictureLayout&) = default;
};

// `squarePixels` false: the 4:3 shape of the old monitor (pixels 1.2 times taller than wide
// in graphics mode); true: the picture's own shape, one square pixel each.
PictureLayout LayOutPicture(int drawableWidth, int drawableHeight, bool squarePixels,
                            int sourceWidth = 320, int sourceHeight = 200);

// The same sharp picture computed on the processor, for desktops without a graphics card
// (and for the tests): the source picture (320x200 in the graphics mode, 720x400 for the text
// screen, any size up to 65535 either way) enlarged by the layout's whole multiples and then
// smoothed to the layout's size, in one pass over the output. Texel centres are sampled the
// way a graphics card samples a texture with linear filtering. The source is either pixels
// 0xAARRGGBB or colour indices through a table of 256 such pixels; each source row is
// converted and widened once, and only the output rows that depend on the source rows asked
// for are written.
class SharpScaler {
 public:
  // The source picture is `layout.sourceWidth` x `layout.sourceHeight`, enlarged by
  // `layout.scaleX` and `layout.scaleY`.
  void Prepare(const PictureLayout& layout);
  const PictureLayout& Layout() const { return layout_; }

  // Output rows [first, end) of the layout's rectangle.
  struct Rows {
    int first = 0, end = 0;
  };

  // `picture`: the layout's source size in pixels 0xAARRGGBB; `out`: layout.width x
  // layout.height pixels with `outPitch` pixels from one row to the next.
  void Scale(const uint32_t* picture, uint32_t* out, int outPitch);
  // Colour indices through `colours` (256 pixels 0xAARRGGBB), all of the picture.
  void Scale(const uint8_t* picture, const uint32_t* colours, uint32_t* out, int outPitch);
  // Only the output rows that depend on source rows [firstRow, endRow): the rows written.
  Rows ScaleRows(const uint8_t* picture, const uint32_t* colours, int firstRow, int endRow,
                 uint32_t* out, int outPitch);
  Rows ScaleRows(const uint32_t* picture, int firstRow, int endRow, uint32_t* out, int outPitch);

 private:
  struct Tap {
    uint16_t first, second;  // source column or row
    uint16_t weight;         // of `second`, 0 to 256
  };
  template <class Widen>
  Rows Run(int firstRow, int endRow, uint32_t* out, int outPitch, Widen widen);
  const uint32_t* Wide(int row, int keep, auto& widen);
  void Widen(const uint8_t* source, const uint32_t* colours, uint32_t* wide) const;
  void Widen(const uint32_t* source, uint32_t* wide) const;

  PictureLayout layout_;
  bool exactColumns_ = false;  // the width is a whole multiple: no smoothing across
  std::vector<Tap> columns_, rows_;
  // Two source rows widened to the output width (the two an output row blends), and which.
  std::vector<uint32_t> wide_[2];
  int wideRow_[2] = {-1, -1};
};

// One pixel's blend of two 0xAARRGGBB colours, `weight` of 256 towards `b`.
constexpr uint32_t BlendPixel(uint32_t a, uint32_t b, uint32_t weight) {
  const uint32_t keep = 256 - weight;
  const uint32_t rb = ((a & 0xFF00FFu) * keep + (b & 0xFF00FFu) * weight + 0x800080u) >> 8;
  const uint32_t g = ((a & 0xFF00u) * keep + (b & 0xFF00u) * weight + 0x8000u) >> 8;
  return 0xFF000000u | (rb & 0xFF00FFu) | (g & 0xFF00u);
}

}  // namespace pc::window
