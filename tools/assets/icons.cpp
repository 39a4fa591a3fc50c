// The game's icon: Kelmor and the bad boy crossing swords on the battlement under the night
// sky, cut from the duel as the game draws it. One picture of 64x64 at the game's own pixels;
// 128 and 256 are it enlarged two and four times, the smaller sizes its colours averaged over
// each smaller pixel's area, so that every size keeps the same picture.
#include "icons.h"

#include <filesystem>
#include <string>

#include "fighters.h"
#include "palettes.h"
#include "pictures.h"

namespace art {
namespace {

constexpr int kIconSide = 64;
// Both on guard, facing each other close enough for the blades to cross in the middle; the
// corners of their cells against the icon's, feet on its bottom rows.
constexpr int kIconCell = 0;
constexpr int kKelmorX = -5, kBadBoyX = -12, kFightersY = -6;

// Cell k of a sheet with its top left corner at (x, y), keyed, mirrored on request.
void DrawCell(Picture& pic, const Picture& sheet, int cell, int x, int y, bool mirror,
              uint8_t key) {
  for (int r = 0; r < kCellHeight - 1; ++r)
    for (int c = 0; c < kCellWidth; ++c) {
      const uint8_t p = sheet.At(c, cell * kCellHeight + r);
      if (p == key) continue;
      pic.Set(mirror ? x + kCellWidth - 1 - c : x + c, y + r, p);
    }
}

Picture IconPicture() {
  const DuelColours& d = Duel();
  const uint8_t key = Nearest(d.table, 64, 20, 20);
  // The duel's screen around the fighters, then the square cut out of it.
  Picture screen(320, 200, d.black);
  screen.Blit(SkyPicture(), -120, 0);
  screen.BlitKeyed(BackPicture(), 0, 0, key);
  const int left = 128, top = 124;
  DrawCell(screen, RenderSheet(0), kIconCell, left + kKelmorX, top + kFightersY, false, key);
  DrawCell(screen, RenderSheet(4), kIconCell, left + kBadBoyX, top + kFightersY, true, key);
  Picture icon(kIconSide, kIconSide, 0);
  for (int y = 0; y < kIconSide; ++y)
    for (int x = 0; x < kIconSide; ++x) icon.Set(x, y, screen.At(left + x, top + y));
  return icon;
}

struct Rgb {
  double r = 0, g = 0, b = 0;
};

// The icon at `side` pixels, RGBA row by row.
std::vector<uint8_t> IconPixels(const Picture& icon, const ColourTable& colours, int side) {
  std::vector<uint8_t> out(size_t(side) * side * 4);
  // Each target pixel averages the source area it covers; with side a multiple of the source
  // this is plain enlargement.
  const double step = double(kIconSide) / side;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      Rgb sum;
      double weight = 0;
      const double x0 = x * step, x1 = x0 + step, y0 = y * step, y1 = y0 + step;
      for (int sy = int(y0); sy < kIconSide && sy < y1; ++sy)
        for (int sx = int(x0); sx < kIconSide && sx < x1; ++sx) {
          const double w = (std::min(x1, sx + 1.0) - std::max(x0, double(sx))) *
                           (std::min(y1, sy + 1.0) - std::max(y0, double(sy)));
          if (w <= 0) continue;
          const Rgb6 c = colours[icon.At(sx, sy)];
          sum.r += w * Component8(c.r);
          sum.g += w * Component8(c.g);
          sum.b += w * Component8(c.b);
          weight += w;
        }
      uint8_t* p = &out[(size_t(y) * side + x) * 4];
      p[0] = uint8_t(sum.r / weight + 0.5);
      p[1] = uint8_t(sum.g / weight + 0.5);
      p[2] = uint8_t(sum.b / weight + 0.5);
      p[3] = 255;
    }
  return out;
}

}  // namespace

bool WriteIcons(const std::string& dir) {
  const Picture icon = IconPicture();
  const ColourTable& colours = Duel().table;
  for (const int side : kIconSizes) {
    const std::string folder =
        dir + "/" + std::to_string(side) + "x" + std::to_string(side) + "/apps";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The icon is opaque: the PNG keeps its colours only.
    const std::vector<uint8_t> pixels = IconPixels(icon, colours, side);
    const bool written =
        WriteRgbPng(folder + "/pojedynek.png", side, side, [&](int y, uint8_t* row) {
          for (int x = 0; x < side; ++x)
            for (int k = 0; k < 3; ++k)
              row[size_t(x) * 3 + k] = pixels[(size_t(y) * side + x) * 4 + k];
        });
    if (!written) return false;
  }
  // The window's own icon, as bytes for the window program to build in.
  std::string inc;
  const std::vector<uint8_t> pixels = IconPixels(icon, colours, kWindowIconSide);
  for (size_t i = 0; i < pixels.size(); ++i)
    inc += std::to_string(unsigned(pixels[i])) + (i % 16 == 15 ? ",\n" : ",");
  inc += "\n";
  return WriteFile(dir + "/window_icon.inc", std::vector<uint8_t>(inc.begin(), inc.end()));
}

}  // namespace art
