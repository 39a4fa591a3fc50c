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
  int x = 0, y = 0, width = 0, height = 0;  // on the drawable, in pixels
  int scaleX = 1, scaleY = 1;               // the sharp enlargement of the picture
  int sourceWidth = 320, sourceHeight = 200;  // the picture's own size
  friend bool operator==(const PictureLayout&, const PictureLayout&) = default;
};

// `squarePixels` false: the 4:3 shape of the old monitor (pixels 1.2 times taller than wide
// in graphics mode); true: the picture's own shape, one square pixel each.
PictureLayout LayOutPicture(int drawableWidth, int drawableHeight, bool squarePixels,
                            int sourceWidth = 320, int sourceHeight = 200);

// The same sharp picture computed on the processor, for desktops without a graphics card
// (and for the tests): the picture enlarged by the layout's whole multiples and then
// smoothed to the layout's size, in one pass over the output. Texel centres are sampled the
// way a graphics card samples a texture with linear filtering.
class SharpScaler {
 public:
  void Prepare(const PictureLayout& layout);
  const PictureLayout& Layout() const { return layout_; }
  // `picture`: the layout's source size in pixels 0xAARRGGBB; `out`: layout.width x layout.height pixels with
  // `outPitch` pixels from one row to the next.
  void Scale(const uint32_t* picture, uint32_t* out, int outPitch);
  // The same for a picture that changed only in its rows `firstRow` to `lastRow` since the
  // last call with this layout: writes only the output rows drawn from them, and returns the
  // first of those and how many there are.
  struct Rows {
    int first = 0, count = 0;
  };
  Rows ScaleRows(const uint32_t* picture, uint32_t* out, int outPitch, int firstRow, int lastRow);

 private:
  struct Tap {
    uint16_t first, second;  // source column or row
    uint16_t weight;         // of `second`, 0 to 256
  };
  PictureLayout layout_;
  std::vector<Tap> columns_, rows_;
  std::vector<uint32_t> wideRows_;  // every source row, smoothed to the output width
};

// One pixel's blend of two 0xAARRGGBB colours, `weight` of 256 towards `b`.
constexpr uint32_t BlendPixel(uint32_t a, uint32_t b, uint32_t weight) {
  const uint32_t keep = 256 - weight;
  const uint32_t rb = ((a & 0xFF00FFu) * keep + (b & 0xFF00FFu) * weight + 0x800080u) >> 8;
  const uint32_t g = ((a & 0xFF00u) * keep + (b & 0xFF00u) * weight + 0x8000u) >> 8;
  return 0xFF000000u | (rb & 0xFF00FFu) | (g & 0xFF00u);
}

}  // namespace pc::window
