// The option screen's background: a dark panel in a gilded frame on a stone wall. The panel is
// one flat colour wherever a text or widget stands, so everything drawn on it stays readable.
#include <cmath>

#include "palettes.h"
#include "pictures.h"

namespace art {
namespace {

// A gilded frame four pixels wide around the rectangle, lit from the top left.
void GildedFrame(Picture& pic, int x0, int y0, int x1, int y1) {
  const WindowColours& c = Window();
  for (int i = 0; i < 4; ++i) {
    const int shadeTop = i == 0 ? 3 : i == 1 ? 2 : i == 2 ? 1 : 0;
    const int shadeBottom = i == 0 ? 1 : i == 1 ? 2 : i == 2 ? 3 : 0;
    for (int x = x0 + i; x <= x1 - i; ++x) {
      pic.Set(x, y0 + i, c.gold[shadeTop]);
      pic.Set(x, y1 - i, c.gold[shadeBottom]);
    }
    for (int y = y0 + i; y <= y1 - i; ++y) {
      pic.Set(x0 + i, y, c.gold[shadeTop]);
      pic.Set(x1 - i, y, c.gold[shadeBottom]);
    }
  }
  // Rivets in the corners.
  for (int cx : {x0 + 1, x1 - 2})
    for (int cy : {y0 + 1, y1 - 2}) {
      pic.FillRect(cx, cy, cx + 1, cy + 1, c.frame[1]);
      pic.Set(cx, cy, c.gold[3]);
    }
}

void Sword(Picture& pic, int x0, int y0, int dx, int length) {
  const WindowColours& c = Window();
  // A blade on the diagonal (dx = +1 or -1), hilt at the bottom.
  for (int i = 0; i < length; ++i) {
    const int x = x0 + dx * i, y = y0 - i;
    pic.Set(x, y, c.steel[3]);
    pic.Set(x + dx, y, c.steel[2]);
    pic.Set(x, y + 1, c.steel[1]);
  }
  pic.Set(x0 + dx * length, y0 - length, c.steel[3]);
  // Crossguard across the blade, grip and pommel below it.
  for (int k = -4; k <= 4; ++k) pic.Set(x0 + dx * 2 + k * dx, y0 - 2 + k, c.gold[k < 0 ? 3 : 1]);
  for (int i = 1; i <= 4; ++i) pic.Set(x0 - dx * i, y0 + i, c.frame[2]);
  pic.FillRect(x0 - dx * 5 - 1, y0 + 5, x0 - dx * 5, y0 + 6, c.gold[2]);
}

}  // namespace

Picture WindowPicture() {
  const WindowColours& c = Window();
  Picture pic(320, 200, c.wall[1]);
  // The wall: dark blocks.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const int row = y / 10, off = (row & 1) * 12;
      const int inX = (x + off) % 24, inY = y % 10;
      uint8_t colour = c.wall[1 + HashBelow(2, uint32_t((x + off) / 24), uint32_t(row), 3)];
      if (inY == 9 || inX == 23) colour = c.wall[0];
      else if (inY == 0) colour = c.wall[3];
      pic.Set(x, y, colour);
    }
  // The panel: flat where texts and widgets stand, a soft vignette only at its rim.
  const int x0 = 8, y0 = 6, x1 = 311, y1 = 163;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const int rim = std::min(std::min(x - x0, x1 - x), std::min(y - y0, y1 - y));
      uint8_t colour = c.panel[1];
      if (rim < 7) colour = (rim < 3 || ((x + y) & 1)) ? c.panel[0] : c.panel[1];
      pic.Set(x, y, colour);
    }
  GildedFrame(pic, x0 - 4, y0 - 4, x1 + 4, y1 + 4);
  // A thin rule under the heading and between the players' columns.
  for (int x = 60; x <= 260; ++x) pic.Set(x, 31, (x & 1) ? c.frame[1] : c.frame[2]);
  for (int y = 36; y <= 132; ++y) pic.Set(166, y, (y & 1) ? c.frame[1] : c.frame[2]);
  // Below the panel: two crossed swords on the wall, under a red shield.
  const int cx = 160, cy = 196;
  Sword(pic, cx - 16, cy - 4, 1, 24);
  Sword(pic, cx + 16, cy - 4, -1, 24);
  for (int y = 172; y <= 192; ++y) {
    const int half = y < 184 ? 9 : 9 - (y - 184);
    for (int x = cx - half; x <= cx + half; ++x) {
      int shade = 2;
      if (x == cx - half || y == 172) shade = 3;
      if (x == cx + half || half <= 1) shade = 0;
      pic.Set(x, y, c.red[shade]);
    }
  }
  for (int y = 175; y <= 188; ++y) pic.Set(cx, y, c.gold[2]);
  for (int x = cx - 4; x <= cx + 4; ++x) pic.Set(x, 179, c.gold[3]);
  return pic;
}

}  // namespace art
