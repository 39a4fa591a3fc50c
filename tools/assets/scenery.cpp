// The fight scenery: a castle courtyard at dusk. "back.dat" is drawn over the sky with the key
// colour wherever the sky shows; "sky.dat" scrolls behind it and repeats every 180 columns so
// that the jump back of the scroll cannot be seen; "life.dat" is one life marker.
#include <algorithm>
#include <cmath>

#include "palettes.h"
#include "pictures.h"

namespace art {
namespace {

constexpr int kSkyPeriod = 180;
constexpr int kSkyWidth = 500;
constexpr int kSkyHeight = 136;  // the scenery keeps no key colour below this row
constexpr int kGroundLine = 185;
constexpr int kStripTop = 193;  // the calm strip under the life markers

// Smooth noise that repeats every `period` columns: value noise on a lattice whose size divides
// the period.
double PeriodicNoise(double x, double y, int cells, int period, uint32_t seed) {
  const double scale = double(cells) / period;
  const double fx = x * scale, fy = y * scale;
  const int ix = int(std::floor(fx)), iy = int(std::floor(fy));
  const double tx = fx - ix, ty = fy - iy;
  auto at = [&](int cx, int cy) {
    const int wrapped = ((cx % cells) + cells) % cells;
    return (Hash(uint32_t(wrapped), uint32_t(cy + 1000), seed) & 0xFFFF) / 65535.0;
  };
  const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
  const double top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * sx;
  const double bottom = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * sx;
  return top + (bottom - top) * sy;
}

// Sky colour band at a row, with two dithered rows at each band boundary.
uint8_t SkyGradient(int x, int y, int height) {
  const DuelColours& c = Duel();
  const double v = double(y) / height * 13.999;
  int band = int(v);
  const double frac = v - band;
  if (frac > 0.72 && ((x + y) & 1)) band = std::min(band + 1, 13);
  return c.sky[size_t(band)];
}

Picture MakeSkyTile() {
  const DuelColours& c = Duel();
  Picture tile(kSkyPeriod, kSkyHeight, 0);
  for (int y = 0; y < kSkyHeight; ++y)
    for (int x = 0; x < kSkyPeriod; ++x) {
      uint8_t colour = SkyGradient(x, y, kSkyHeight);
      // Long streaks of cloud, lit from below by the low sun.
      const double n = 0.6 * PeriodicNoise(x, y * 3.2, 5, kSkyPeriod, 11) +
                       0.3 * PeriodicNoise(x, y * 3.2, 10, kSkyPeriod, 12) +
                       0.1 * PeriodicNoise(x, y * 3.2, 20, kSkyPeriod, 13);
      const double band = std::exp(-std::pow((y - 92.0) / 22.0, 2));
      const double density = n * band;
      if (density > 0.44) {
        const double below = 0.6 * PeriodicNoise(x, (y - 2) * 3.2, 5, kSkyPeriod, 11) +
                             0.3 * PeriodicNoise(x, (y - 2) * 3.2, 10, kSkyPeriod, 12) +
                             0.1 * PeriodicNoise(x, (y - 2) * 3.2, 20, kSkyPeriod, 13);
        const bool litEdge = below * std::exp(-std::pow((y - 94.0) / 22.0, 2)) < 0.44;
        int shade = density > 0.58 ? 1 : density > 0.5 ? 0 : 0;
        if (litEdge) shade = y > 88 ? 3 : 2;
        else if (density > 0.5 && y > 98) shade = 2;
        colour = c.cloud[shade];
      } else if (y < 75 && density < 0.25) {
        // Stars where the sky is still dark and clear.
        const uint32_t h = Hash(uint32_t(x), uint32_t(y), 77);
        if (h % 211 == 0) colour = c.star;
        else if (h % 97 == 0 && y < 40) colour = c.grey[38];
      }
      tile.Set(x, y, colour);
    }
  return tile;
}

// Stone blocks with mortar; `ramp` gives the mortar (0) and three faces.
void StoneWall(Picture& pic, int x0, int y0, int x1, int y1, Ramp ramp, int blockW, int blockH,
               uint32_t seed, bool litLeft) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const int row = (y - y0) / blockH;
      const int offset = (row & 1) * (blockW / 2);
      const int bx = (x - x0 + offset) / blockW;
      const int inX = (x - x0 + offset) % blockW, inY = (y - y0) % blockH;
      uint8_t colour;
      if (inY == blockH - 1 || inX == blockW - 1) {
        colour = ramp[0];
      } else {
        int shade = 1 + HashBelow(2, uint32_t(bx), uint32_t(row), seed);
        if (inY == 0 || (litLeft ? inX == 0 : inX == blockW - 2)) shade = std::min(3, shade + 1);
        if (HashBelow(9, uint32_t(x), uint32_t(y), seed + 1) == 0) shade = std::max(1, shade - 1);
        colour = ramp[shade];
      }
      pic.Set(x, y, colour);
    }
}

void Torch(Picture& pic, int x, int y) {
  const DuelColours& c = Duel();
  // Bracket and bowl.
  pic.FillRect(x - 1, y + 4, x + 1, y + 10, c.wood[1]);
  pic.Set(x, y + 4, c.wood[3]);
  pic.FillRect(x - 3, y + 2, x + 3, y + 4, c.darkSteel[1]);
  pic.FillRect(x - 2, y + 2, x + 2, y + 2, c.darkSteel[3]);
  // Flame, from the hot core outward.
  static const char* kFlame[] = {
      "...1...", "..121..", "..121..", ".12321.", ".23432.", "1234321", ".23432.",
  };
  for (int r = 0; r < 7; ++r)
    for (int k = 0; k < 7; ++k) {
      const char ch = kFlame[r][k];
      if (ch == '.') continue;
      pic.Set(x - 3 + k, y - 5 + r, c.fire[ch - '1']);
    }
}

void Banner(Picture& pic, int x0, int y0, int w, int h) {
  const DuelColours& c = Duel();
  pic.FillRect(x0 - 2, y0 - 2, x0 + w + 1, y0 - 1, c.wood[2]);
  pic.FillRect(x0 - 2, y0 - 2, x0 + w + 1, y0 - 2, c.wood[3]);
  for (int y = y0; y < y0 + h + w / 2; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      const int tail = y - (y0 + h);
      if (tail >= 0 && (tail > (x - x0) && tail > (x0 + w - 1 - x))) continue;  // swallow tail
      int shade = 2;
      if (x == x0 || x == x0 + w - 1) shade = 1;
      if ((x - x0) % 5 == 2) shade = 3;
      pic.Set(x, y, c.red[shade]);
    }
  // A golden sword device on the banner.
  const int cx = x0 + w / 2;
  for (int y = y0 + 5; y < y0 + h - 4; ++y) pic.Set(cx, y, c.gold[y < y0 + 9 ? 2 : 3]);
  pic.FillRect(cx - 2, y0 + 9, cx + 2, y0 + 9, c.gold[2]);
}

}  // namespace

Picture SkyPicture() {
  const Picture tile = MakeSkyTile();
  Picture sky(kSkyWidth, kSkyHeight, 0);
  for (int y = 0; y < kSkyHeight; ++y)
    for (int x = 0; x < kSkyWidth; ++x) sky.Set(x, y, tile.At(x % kSkyPeriod, y));
  return sky;
}

Picture BackPicture() {
  const DuelColours& c = Duel();
  Picture back(320, 200, c.key);

  // Far mountains against the glow, their ridges catching the last light.
  for (int x = 0; x < 320; ++x) {
    const double ridge = 104 + 10 * std::sin(x * 0.021 + 1.3) + 6 * std::sin(x * 0.057 + 0.4) +
                         3 * std::sin(x * 0.13);
    for (int y = int(ridge); y < 200; ++y) {
      int shade = 1;
      if (y - ridge < 1.5) shade = 3;
      else if (y - ridge < 4 && ((x + y) & 1)) shade = 2;
      back.Set(x, y, c.mountain[shade]);
    }
  }
  // The keep on the far hill, windows lit.
  const int keepX = 214;
  back.FillRect(keepX, 92, keepX + 13, 120, c.mountain[0]);
  back.FillRect(keepX - 8, 104, keepX + 24, 120, c.mountain[0]);
  for (int k = 0; k < 4; ++k)
    back.FillRect(keepX + k * 4, 89, keepX + k * 4 + 1, 91, c.mountain[0]);
  for (int k = 0; k < 5; ++k)
    back.FillRect(keepX - 8 + k * 7, 101, keepX - 8 + k * 7 + 2, 103, c.mountain[0]);
  back.Set(keepX + 5, 97, c.fire[2]);
  back.Set(keepX + 5, 98, c.fire[1]);
  back.Set(keepX + 9, 108, c.fire[2]);
  back.Set(keepX - 3, 110, c.fire[1]);
  back.Set(keepX + 18, 110, c.fire[2]);
  // Nearer hills.
  for (int x = 0; x < 320; ++x) {
    const double ridge = 124 + 6 * std::sin(x * 0.03 + 2.0) + 3 * std::sin(x * 0.09 + 1.0);
    for (int y = int(ridge); y < 200; ++y) {
      int shade = y - ridge < 1.2 ? 2 : 1;
      if (shade == 1 && HashBelow(7, uint32_t(x), uint32_t(y), 5) == 0) shade = 0;
      back.Set(x, y, c.hill[shade]);
    }
  }
  // The courtyard floor: flagstones running back toward the hills.
  constexpr int kFloorTop = 142;
  for (int y = kFloorTop; y < kGroundLine; ++y) {
    const double d = y - 112.0;      // distance below the vanishing line
    const double depth = 900.0 / d;  // how far back this row lies
    const int row = int(depth / 4.0);
    const double rowFrac = depth / 4.0 - row;
    for (int x = 0; x < 320; ++x) {
      const double worldX = (x - 160.0) / d * 7.0 + row * 0.5;
      const int col = int(std::floor(worldX));
      const double colFrac = worldX - col;
      const double joint = 7.0 / d;  // about one pixel, in stone units
      uint8_t colour;
      if (rowFrac < 225.0 / (d * d) || colFrac < joint) {
        colour = c.warmStone[0];
      } else {
        int shade = 1 + HashBelow(2, uint32_t(col + 100), uint32_t(row), 9);
        if (y > 168 && HashBelow(3, uint32_t(col + 100), uint32_t(row), 10) == 0) shade = 2;
        if (colFrac < joint * 2.2) shade = std::min(3, shade + 1);
        if (HashBelow(11, uint32_t(x), uint32_t(y), 3) == 0) shade = std::max(1, shade - 1);
        colour = y < kFloorTop + 6 ? c.stone[shade] : c.warmStone[shade];
      }
      back.Set(x, y, colour);
    }
  }
  // Where the floor meets the hills: a low wall.
  StoneWall(back, 0, kFloorTop - 6, 319, kFloorTop - 1, c.stone, 9, 3, 21, true);
  for (int x = 0; x < 320; ++x) back.Set(x, kFloorTop - 7, c.stone[3]);
  // Tufts of grass in the joints near the front.
  for (int k = 0; k < 40; ++k) {
    const int x = HashBelow(316, uint32_t(k), 1, 31) + 2;
    const int y = 160 + HashBelow(23, uint32_t(k), 2, 31);
    back.Set(x, y, c.grass[2]);
    back.Set(x - 1, y, c.grass[1]);
    back.Set(x, y - 1, c.grass[3]);
  }
  // The ground line under the fighters: the lit front edge of the floor.
  for (int x = 0; x < 320; ++x) {
    back.Set(x, kGroundLine, c.warmStone[3]);
    back.Set(x, kGroundLine - 1, (x & 3) == 0 ? c.warmStone[2] : back.At(x, kGroundLine - 1));
  }
  // The front face of the platform, then the calm strip for the life markers.
  StoneWall(back, 0, kGroundLine + 1, 319, kStripTop - 1, c.stone, 16, 4, 41, true);
  back.FillRect(0, kStripTop, 319, 199, c.stone[0]);

  // Towers framing the courtyard, with torches and banners.
  StoneWall(back, 0, 0, 25, kGroundLine, c.stone, 8, 4, 51, false);
  StoneWall(back, 294, 0, 319, kGroundLine, c.stone, 8, 4, 52, true);
  for (int y = 0; y <= kGroundLine; ++y) {
    back.Set(26, y, c.stone[0]);
    back.Set(25, y, c.stone[3]);
    back.Set(293, y, c.stone[0]);
    back.Set(294, y, c.stone[3]);
  }
  // The banners hang above row 50, so that the quit hint the duel writes across rows 50 to 66
  // runs over plain stone.
  Banner(back, 6, 8, 13, 34);
  Banner(back, 300, 8, 13, 34);
  Torch(back, 22, 86);
  Torch(back, 297, 86);
  return back;
}

// One life marker: a red heart on the colour of the strip it stands on.
Picture LifePicture() {
  const DuelColours& c = Duel();
  static const char* kHeart[] = {
      "........", ".ab.ab..", "abccbcb.", "bcccccb.", ".bcccb..", "..bcb...", "...b....",
  };
  Picture life(8, 7, c.stone[0]);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 8; ++x) {
      switch (kHeart[y][x]) {
        case 'a':
          life.Set(x, y, c.glow[3]);
          break;
        case 'b':
          life.Set(x, y, c.red[1]);
          break;
        case 'c':
          life.Set(x, y, c.red[2]);
          break;
        default:
          break;
      }
    }
  life.Set(1, 2, c.glow[2]);
  return life;
}

}  // namespace art
