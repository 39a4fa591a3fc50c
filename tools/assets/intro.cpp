// The intro: five pictures of 320x200 stacked in one file. Picture 1 is a castle under the moon,
// the scene the intro keeps returning to; pictures 2 to 4 are drawn over it and are colour 0
// (transparent) wherever it should show: the title, two fighters facing each other, and a
// lightning strike that the game flashes by inverting the palette. Picture 5 covers the whole
// screen: the title card that stays three seconds.
#include <cmath>

#include "fighters.h"
#include "palettes.h"
#include "pictures.h"
#include "text.h"

namespace art {
namespace {

constexpr int kW = 320, kH = 200;

double Ridge(double x, double base, double a1, double f1, double a2, double f2, double phase) {
  return base + a1 * std::sin(x * f1 + phase) + a2 * std::sin(x * f2 + phase * 1.7);
}

// The castle on its crag, seen from the hill: towers, walls and lit windows.
void Castle(Picture& pic, int x0, int ground) {
  const IntroColours& c = Intro();
  struct Tower {
    int x, w, top;
  };
  const Tower towers[] = {{0, 12, 58}, {14, 28, 78}, {44, 14, 44}, {60, 26, 82}, {88, 11, 64}};
  for (const Tower& t : towers) {
    for (int y = t.top; y < ground; ++y)
      for (int x = x0 + t.x; x < x0 + t.x + t.w; ++x)
        pic.Set(x, y, x == x0 + t.x ? c.stone[2] : c.stone[1]);
    // Battlements or a pointed roof.
    if (t.w < 16) {
      for (int k = 0; k <= t.w / 2 + 2; ++k)
        for (int x = x0 + t.x - 1 + k; x <= x0 + t.x + t.w - k; ++x)
          pic.Set(x, t.top - 1 - k, c.stone[k < 2 ? 1 : 0]);
    } else {
      for (int x = x0 + t.x; x < x0 + t.x + t.w; x += 4)
        pic.FillRect(x, t.top - 3, x + 1, t.top - 1, c.stone[1]);
    }
    // Windows.
    for (int y = t.top + 6; y < ground - 6; y += 11)
      for (int x = x0 + t.x + 3; x < x0 + t.x + t.w - 3; x += 6)
        if (HashBelow(3, uint32_t(x), uint32_t(y), 17) != 0) {
          pic.FillRect(x, y, x + 1, y + 2, c.window);
          pic.Set(x, y, c.fire[3]);
        }
  }
}

void Moon(Picture& pic, int cx, int cy, int r) {
  const IntroColours& c = Intro();
  for (int y = cy - r - 6; y <= cy + r + 6; ++y)
    for (int x = cx - r - 6; x <= cx + r + 6; ++x) {
      const double d = std::hypot(x - cx + 0.5, y - cy + 0.5);
      if (d <= r) {
        const double spot = std::sin(x * 0.9) * std::sin(y * 0.7);
        pic.Set(x, y, spot > 0.75 ? c.steel[3] : c.moon);
      } else if (d <= r + 5 && ((x + y) & 1) && d <= r + 2 + Bayer4(x, y) / 5.0) {
        pic.Set(x, y, c.night[15]);
      }
    }
}

Picture BaseScene() {
  const IntroColours& c = Intro();
  Picture pic(kW, kH, c.black);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const double v = y / 150.0 * 15.0 + (Bayer4(x, y) - 7.5) / 16.0;
      pic.Set(x, y, c.night[size_t(std::clamp(int(v), 0, 15))]);
    }
  for (int k = 0; k < 160; ++k) {
    const int x = HashBelow(kW, uint32_t(k), 1, 5), y = HashBelow(110, uint32_t(k), 2, 5);
    pic.Set(x, y, k % 9 == 0 ? c.moon : c.star);
    if (k % 23 == 0) {
      pic.Set(x - 1, y, c.night[12]);
      pic.Set(x + 1, y, c.night[12]);
      pic.Set(x, y - 1, c.night[12]);
      pic.Set(x, y + 1, c.night[12]);
    }
  }
  Moon(pic, 250, 40, 15);
  // Thin clouds across the moon and the sky.
  for (int y = 20; y < 110; ++y)
    for (int x = 0; x < kW; ++x) {
      const double n = std::sin(x * 0.031 + y * 0.11) * std::sin(x * 0.013 - y * 0.05 + 1.0) +
                       0.25 * std::sin(x * 0.11 + y * 0.3);
      const double band = std::exp(-std::pow((y - 58.0) / 18.0, 2));
      const double v = n * band;
      if (v > 0.5) pic.Set(x, y, v > 0.7 ? c.cloud[3] : c.cloud[2]);
      else if (v > 0.38 && ((x + y) & 1)) pic.Set(x, y, c.cloud[1]);
    }
  // Mountains, then the crag with the castle, then the near hill the fighters stand on.
  for (int x = 0; x < kW; ++x) {
    const int top = int(Ridge(x, 118, 12, 0.025, 6, 0.07, 0.3));
    for (int y = top; y < kH; ++y) pic.Set(x, y, y - top < 2 ? c.hill[3] : c.hill[2]);
  }
  Castle(pic, 190, 128);
  for (int x = 170; x < 310; ++x) {
    const int top = int(126 + std::pow(std::abs(x - 240) / 70.0, 2) * 14);
    for (int y = top; y < kH; ++y) pic.Set(x, y, y - top < 1 ? c.stone[2] : c.hill[1]);
  }
  for (int x = 0; x < kW; ++x) {
    const int top = int(Ridge(x, 160, 6, 0.018, 2, 0.09, 2.0));
    for (int y = top; y < kH; ++y) {
      int shade = y - top < 1 ? 2 : y - top < 3 && ((x + y) & 1) ? 1 : 0;
      pic.Set(x, y, c.hill[shade]);
    }
  }
  // A dead tree on the left of the hill.
  auto branch = [&](double x, double y, double angle, double length, double width, int depth,
                    auto& self) -> void {
    const double ex = x + std::cos(angle) * length, ey = y - std::sin(angle) * length;
    const int steps = int(length * 2) + 1;
    for (int i = 0; i <= steps; ++i) {
      const double t = double(i) / steps;
      const double px = x + (ex - x) * t, py = y + (ey - y) * t;
      const double w = width * (1 - 0.4 * t);
      for (int dy = -int(w); dy <= int(w); ++dy)
        for (int dx = -int(w); dx <= int(w); ++dx)
          if (dx * dx + dy * dy <= w * w + 0.3) pic.Set(int(px) + dx, int(py) + dy, c.black);
    }
    if (depth == 0) return;
    self(ex, ey, angle + 0.5, length * 0.68, width * 0.6, depth - 1, self);
    self(ex, ey, angle - 0.45, length * 0.72, width * 0.6, depth - 1, self);
  };
  branch(46, 168, 1.62, 22, 2.4, 4, branch);
  return pic;
}

// Big letters: each glyph pixel of the big font becomes a 3x3 block, shaded from gold at the
// top to copper at the bottom, with a dark rim and a drop shadow.
void Title(Picture& pic, const Glyphs& font, std::string_view text, int cy, int scale, Ramp ramp) {
  const IntroColours& c = Intro();
  const int width = font.TextWidth(text) * scale;
  const int x0 = (kW - width) / 2;
  Picture mask(kW, kH, 0);
  int x = x0;
  int top = 16, bottom = 0;
  for (char ch : text)
    for (int r = 0; r < 16; ++r)
      for (int k = 0; k < 8; ++k)
        if (font.Ink(uint8_t(ch), r, k)) top = std::min(top, r), bottom = std::max(bottom, r);
  const int y0 = cy - (bottom - top + 1) * scale / 2 - top * scale;
  for (char ch : text) {
    const uint8_t code = uint8_t(ch);
    for (int r = 0; r < 16; ++r)
      for (int k = 0; k < 8; ++k)
        if (font.Ink(code, r, k))
          mask.FillRect(x + k * scale, y0 + r * scale, x + k * scale + scale - 1,
                        y0 + r * scale + scale - 1, 1);
    if (ch == ' ') x += 2 * scale;
    x += (font.Width(code) + 1) * scale;
  }
  const int inkTop = y0 + top * scale, inkHeight = (bottom - top + 1) * scale;
  // Shadow and rim first, then the letters.
  for (int y = 0; y < kH; ++y)
    for (int xx = 0; xx < kW; ++xx) {
      if (mask.At(xx, y)) continue;
      bool rim = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (mask.Inside(xx + dx, y + dy) && mask.At(xx + dx, y + dy)) rim = true;
      if (rim) pic.Set(xx, y, ramp[0]);
      else if (mask.Inside(xx - 2, y - 2) && mask.At(xx - 2, y - 2)) pic.Set(xx, y, c.black);
    }
  for (int y = 0; y < kH; ++y)
    for (int xx = 0; xx < kW; ++xx) {
      if (!mask.At(xx, y)) continue;
      const double t = double(y - inkTop) / inkHeight + (Bayer4(xx, y) - 7.5) / 48.0;
      int shade = t < 0.3 ? 3 : t < 0.62 ? 2 : 1;
      if (y > 0 && !mask.At(xx, y - 1)) shade = 3;
      pic.Set(xx, y, ramp[shade]);
    }
}

// A fighter's cell at twice its size, facing right or mirrored, with its feet on row `feet`.
void BigFighter(Picture& pic, int character, int cell, int x0, int feet, bool mirror) {
  const Picture sheet = RenderSheet(character, Look::kIntro);
  const uint8_t key = Duel().key;
  for (int r = 0; r < kCellHeight - 1; ++r)
    for (int col = 0; col < kCellWidth; ++col) {
      const uint8_t p = sheet.At(col, cell * kCellHeight + r);
      if (p == key) continue;
      const int x = x0 + 2 * (mirror ? kCellWidth - 1 - col : col), y = feet - 2 * (68 - r);
      pic.FillRect(x, y, x + 1, y + 1, p);
    }
}

Picture TitleOverlay(const Glyphs& big) {
  const IntroColours& c = Intro();
  Picture pic(kW, kH, c.clear);
  Title(pic, big, "POJEDYNEK", 44, 4, c.title);
  const int w = big.TextWidth("Dwoch wojownikow, jeden honor");
  big.Draw(pic, (kW - w) / 2, 72, "Dwoch wojownikow, jeden honor", c.steel[3], c.black);
  return pic;
}

Picture FightersOverlay(const Glyphs& big) {
  const IntroColours& c = Intro();
  Picture pic(kW, kH, c.clear);
  // Kelmor on the left, facing the dark one across the hill; their blades cross between them.
  BigFighter(pic, 0, 0, 40, 170, false);
  BigFighter(pic, 4, 0, 120, 170, true);
  const char* line = "Tylko jeden zwyciezy";
  big.Draw(pic, (kW - big.TextWidth(line)) / 2, 180, line, c.title[3], c.black);
  return pic;
}

// A forked bolt from the top of the sky down to the tallest tower.
Picture LightningOverlay() {
  const IntroColours& c = Intro();
  Picture pic(kW, kH, c.clear);
  auto bolt = [&](double x, double y, double ty, double tx, int seed, double width, auto& self,
                  int depth) -> void {
    Sequence seq{uint32_t(seed)};
    while (y < ty) {
      const double nx = x + (tx - x) * 0.12 + (seq.Unit() - 0.5) * 12;
      const double ny = y + 4 + seq.Unit() * 5;
      const int steps = int(std::hypot(nx - x, ny - y) * 2) + 1;
      for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        const int px = int(x + (nx - x) * t), py = int(y + (ny - y) * t);
        for (int dx = -2; dx <= 2; ++dx)
          if (std::abs(dx) <= width + 1 &&
              pic.At(std::clamp(px + dx, 0, kW - 1), std::clamp(py, 0, kH - 1)) == c.clear)
            pic.Set(px + dx, py, std::abs(dx) > width ? c.bolt[0] : c.bolt[3]);
        if (width >= 1) pic.Set(px, py, c.bolt[3]);
      }
      if (depth > 0 && seq.Below(5) == 0) {
        // One draw a statement: the order of a call's arguments is the compiler's to choose
        // (g++ and clang++ differ), and the released picture took the sideways one first.
        const double sideways = (seq.Unit() - 0.5) * 60;
        const double down = 30 + seq.Below(20);
        self(nx, ny, ny + down, nx + sideways, seed * 7 + int(ny), 0, self, depth - 1);
      }
      x = nx, y = ny;
    }
  };
  bolt(150, 0, 46, 266, 5, 1, bolt, 2);
  // The strike lights the tower it hits.
  for (int y = 40; y < 60; ++y)
    for (int x = 254; x < 280; ++x)
      if (pic.At(x, y) == c.clear && ((x + y) & 1) && std::hypot(x - 266, y - 46) < 9)
        pic.Set(x, y, c.bolt[1]);
  return pic;
}

Picture TitleCard(const Glyphs& big, const Glyphs& normal) {
  const IntroColours& c = Intro();
  Picture pic(kW, kH, c.black);
  // A deep red glow behind the title, darkening toward the edges.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const double d =
          std::hypot((x - 160) / 160.0, (y - 80) / 110.0) + (Bayer4(x, y) - 7.5) / 40.0;
      uint8_t colour = c.black;
      if (d < 0.45) colour = c.titleRed[1];
      else if (d < 0.75) colour = c.titleRed[0];
      else if (d < 1.0) colour = c.night[0];
      pic.Set(x, y, colour);
    }
  // Two blades crossed behind the title.
  for (int side = 0; side < 2; ++side) {
    const double dir = side == 0 ? 1 : -1;
    const double hx = 160 - dir * 70, hy = 150;
    for (int i = 0; i < 130; ++i) {
      const double x = hx + dir * i * 0.8, y = hy - i * 0.75;
      const Ramp s = c.steel;
      pic.Set(int(x), int(y), s[3]);
      pic.Set(int(x) + 1, int(y), s[2]);
      pic.Set(int(x), int(y) + 1, s[1]);
    }
    for (int k = -7; k <= 7; ++k) {
      const int x = int(hx + dir * 8 + k * 0.75), y = int(hy - 8 * 0.75 + k * 0.8 * dir);
      pic.FillRect(x, y, x + 1, y + 1, c.title[k < 0 ? 3 : 2]);
    }
    for (int i = 1; i < 9; ++i)
      pic.FillRect(int(hx - dir * i * 0.8), int(hy + i * 0.75), int(hx - dir * i * 0.8) + 1,
                   int(hy + i * 0.75), c.cloth[1]);
    pic.FillRect(int(hx - dir * 8), int(hy + 7), int(hx - dir * 8) + 2, int(hy + 9), c.title[2]);
  }
  Title(pic, big, "POJEDYNEK", 78, 4, c.title);
  const char* line = "Przygotuj sie do walki!";
  big.Draw(pic, (kW - big.TextWidth(line)) / 2, 118, line, c.title[3], c.black);
  const char* foot = "Dla jednego lub dwoch graczy";
  normal.Draw(pic, (kW - normal.TextWidth(foot)) / 2, 186, foot, c.steel[2], c.black);
  return pic;
}

}  // namespace

Picture IntroPicture(const std::string& sources) {
  const Glyphs big = Glyphs::Load(sources + "/fonts/big.txt");
  const Glyphs normal = Glyphs::Load(sources + "/fonts/normal.txt");
  Picture intro(kW, 5 * kH, Intro().clear);
  intro.Blit(BaseScene(), 0, 0);
  intro.Blit(TitleOverlay(big), 0, kH);
  intro.Blit(FightersOverlay(big), 0, 2 * kH);
  intro.Blit(LightningOverlay(), 0, 3 * kH);
  intro.Blit(TitleCard(big, normal), 0, 4 * kH);
  return intro;
}

}  // namespace art
