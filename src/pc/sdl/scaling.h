// Where the 320x200 picture goes in the window: the largest rectangle of the monitor's shape
// that fits the drawable area, centred, with black bars around it, and the whole multiples by
// which the picture is first enlarged without smoothing (before one smooth step to the final
// size, so that the picture stays sharp at any window size).
#pragma once

namespace pc::window {

struct PictureLayout {
  int x = 0, y = 0, width = 0, height = 0;  // on the drawable, in pixels
  int scaleX = 1, scaleY = 1;               // the sharp enlargement of the 320x200 picture
};

// `squarePixels` false: the 4:3 shape of the old monitor (pixels 1.2 times taller than wide);
// true: 320:200, one square pixel each.
PictureLayout LayOutPicture(int drawableWidth, int drawableHeight, bool squarePixels);

}  // namespace pc::window
