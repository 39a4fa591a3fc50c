#include "pc/sdl/scaling.h"

#include <algorithm>
#include <cstdint>

namespace pc::window {

PictureLayout LayOutPicture(int drawableWidth, int drawableHeight, bool squarePixels) {
  const int64_t shapeW = squarePixels ? 8 : 4, shapeH = squarePixels ? 5 : 3;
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
  layout.scaleX = std::max(1, (layout.width + 319) / 320);
  layout.scaleY = std::max(1, (layout.height + 199) / 200);
  return layout;
}

}  // namespace pc::window
