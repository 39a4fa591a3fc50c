// Colour tables. Every value is on the colour registers' 6-bit scale.
#include "palettes.h"

#include <cstdlib>
#include <stdexcept>

namespace art {
namespace {

// Collects colours in the order they are added and gives back each one's index, which the drawing
// code then stores as a pixel value. The makers below add all their colours and call Finish last.
// The order of the Add calls therefore fixes the indices, and next is both the count so far and
// the next free index.
struct Builder {
  ColourTable table{};
  int next = 0;
  uint8_t Add(int r, int g, int b) {
    // next is an int so that it can reach 256 and be caught here; as a byte it would wrap to 0 and
    // overwrite the first colours.
    if (next > 255) throw std::runtime_error("colour table full");
    table[size_t(next)] = Rgb6{uint8_t(r), uint8_t(g), uint8_t(b)};
    return uint8_t(next++);
  }
  // The four shades get consecutive indices; the tables below list them from dark to light, so
  // shade 0 is the darkest.
  Ramp AddRamp(std::array<Rgb6, 4> shades) {
    Ramp ramp{};
    for (size_t i = 0; i < 4; ++i) ramp.shade[i] = Add(shades[i].r, shades[i].g, shades[i].b);
    return ramp;
  }
  // Unused entries repeat black: a lookup never lands on them, since the lowest index wins.
  ColourTable Finish() {
    while (next <= 255) Add(0, 0, 0);
    // By now next is 256, so a later Add throws.
    return table;
  }
};

DuelColours MakeDuel() {
  DuelColours c;
  Builder b;
  c.black = b.Add(0, 0, 0);
  // The grey ramp holds every grey the duel asks for: the message (44 on 22), the pause
  // shadow (24) and the lightning (30 to 34).
  for (int v : {4, 8, 12, 16, 19, 22, 24, 27, 30, 31, 32, 33, 34, 38, 44, 50, 56, 63})
    b.Add(v, v, v);
  c.outline = b.Add(5, 3, 6);
  c.skin = b.AddRamp({{{24, 11, 7}, {40, 23, 14}, {52, 34, 23}, {60, 45, 33}}});
  c.paleSkin = b.AddRamp({{{21, 15, 15}, {35, 27, 27}, {46, 39, 38}, {55, 49, 47}}});
  c.hairBrown = b.AddRamp({{{9, 4, 2}, {17, 9, 4}, {26, 15, 7}, {36, 22, 10}}});
  c.hairBlack = b.AddRamp({{{3, 3, 5}, {7, 7, 10}, {12, 11, 16}, {19, 18, 25}}});
  c.hairBlond = b.AddRamp({{{27, 17, 5}, {41, 29, 9}, {53, 42, 16}, {61, 54, 28}}});
  c.red = b.AddRamp({{{17, 2, 3}, {31, 5, 5}, {45, 10, 7}, {56, 21, 12}}});
  c.leather = b.AddRamp({{{12, 6, 3}, {20, 11, 5}, {29, 17, 8}, {38, 25, 13}}});
  c.gold = b.AddRamp({{{22, 12, 2}, {37, 24, 4}, {51, 38, 9}, {61, 54, 25}}});
  c.steel = b.AddRamp({{{13, 15, 20}, {25, 28, 35}, {41, 44, 51}, {57, 59, 63}}});
  c.blue = b.AddRamp({{{3, 4, 17}, {5, 10, 31}, {10, 19, 45}, {21, 33, 57}}});
  c.navy = b.AddRamp({{{2, 3, 9}, {5, 7, 17}, {9, 12, 26}, {15, 19, 36}}});
  c.cream = b.AddRamp({{{25, 21, 15}, {41, 37, 28}, {54, 51, 42}, {62, 61, 55}}});
  c.green = b.AddRamp({{{3, 11, 6}, {7, 20, 11}, {13, 30, 16}, {23, 41, 24}}});
  c.tan = b.AddRamp({{{17, 13, 7}, {29, 22, 13}, {40, 32, 20}, {50, 43, 29}}});
  c.beastSkin = b.AddRamp({{{8, 13, 5}, {15, 22, 9}, {24, 32, 13}, {35, 43, 20}}});
  c.fur = b.AddRamp({{{11, 7, 4}, {19, 13, 7}, {28, 20, 11}, {39, 29, 17}}});
  c.bone = b.AddRamp({{{24, 20, 13}, {38, 34, 23}, {50, 47, 35}, {60, 58, 49}}});
  c.armour = b.AddRamp({{{4, 3, 7}, {9, 7, 14}, {15, 12, 22}, {24, 21, 33}}});
  c.glow = b.AddRamp({{{36, 2, 2}, {52, 7, 4}, {63, 33, 9}, {63, 54, 30}}});
  c.purple = b.AddRamp({{{9, 2, 11}, {17, 5, 20}, {26, 9, 29}, {36, 15, 39}}});
  c.darkSteel = b.AddRamp({{{6, 6, 9}, {13, 13, 18}, {22, 22, 29}, {36, 37, 45}}});
  // A dusk sky: deep blue-violet at the top, a warm glow at the horizon.
  const int sky[14][3] = {{4, 4, 14},   {5, 5, 17},   {7, 6, 20},   {9, 7, 23},   {12, 8, 26},
                          {15, 10, 28}, {19, 11, 29}, {24, 13, 29}, {29, 15, 28}, {35, 18, 26},
                          {41, 21, 23}, {47, 25, 20}, {53, 31, 18}, {58, 39, 19}};
  for (size_t i = 0; i < 14; ++i) c.sky[i] = b.Add(sky[i][0], sky[i][1], sky[i][2]);
  c.cloud = b.AddRamp({{{11, 7, 18}, {19, 11, 23}, {31, 16, 25}, {46, 26, 27}}});
  c.mountain = b.AddRamp({{{7, 6, 16}, {10, 8, 20}, {14, 10, 23}, {19, 13, 25}}});
  c.hill = b.AddRamp({{{4, 5, 9}, {6, 8, 12}, {9, 11, 14}, {13, 15, 17}}});
  c.stone = b.AddRamp({{{8, 7, 10}, {14, 13, 16}, {21, 19, 22}, {28, 26, 28}}});
  c.warmStone = b.AddRamp({{{17, 13, 12}, {25, 20, 17}, {36, 29, 24}, {45, 38, 31}}});
  c.grass = b.AddRamp({{{5, 10, 5}, {9, 16, 7}, {14, 23, 9}, {21, 31, 13}}});
  c.earth = b.AddRamp({{{9, 5, 3}, {15, 9, 5}, {21, 14, 8}, {28, 19, 11}}});
  c.fire = b.AddRamp({{{37, 11, 2}, {54, 25, 3}, {63, 43, 10}, {63, 59, 36}}});
  c.wood = b.AddRamp({{{11, 6, 3}, {18, 10, 5}, {25, 15, 7}, {33, 21, 11}}});
  c.moon = b.Add(61, 59, 50);
  c.moonShade = b.Add(47, 44, 42);
  c.star = b.Add(52, 52, 60);
  // IconPicture finds this entry by colour, asking for (64, 20, 20): it is 1 away, while the
  // runner-up, the lightest red (56, 21, 12), is 8 + 1 + 8 = 17 away. The same colour added
  // earlier would be found in its place and no longer match c.key.
  c.key = b.Add(63, 20, 20);
  // Taken before Finish, which moves next to 256. MakeIntro copies this many entries, 158 at
  // present, and would have no room for its own if the padding were counted.
  c.used = b.next;
  c.table = b.Finish();
  // Needs the finished table. A level without its own grey takes whatever is closest, even a
  // tinted colour: 2 goes to the darkest black hair (3, 3, 5) at distance 5, as black and grey 4
  // are both 6 away.
  for (int v = 0; v < 64; ++v) c.grey[size_t(v)] = Nearest(c.table, v, v, v);
  return c;
}

// The duel's colours come first, at their own indices, so that sheet pixels and the duel's key
// mean the same here. With them the table holds 218 entries, so the duel can grow by 38 before
// this one overflows.
IntroColours MakeIntro() {
  IntroColours c;
  Builder b;
  const DuelColours& duel = Duel();
  for (int i = 0; i < duel.used; ++i)
    b.Add(duel.table[size_t(i)].r, duel.table[size_t(i)].g, duel.table[size_t(i)].b);
  // Index 0 is the duel's black, given up here to mean transparent in the overlays.
  c.clear = 0;
  // A near black with an index of its own, so that shadows and outlines drawn in it stay opaque
  // over the castle scene.
  c.black = b.Add(1, 1, 2);
  const int night[16][3] = {{2, 2, 8},    {3, 3, 10},   {4, 4, 12},   {5, 5, 14},
                            {6, 6, 16},   {7, 7, 18},   {9, 8, 20},   {11, 9, 22},
                            {13, 10, 24}, {16, 11, 25}, {19, 12, 26}, {23, 14, 26},
                            {28, 16, 26}, {33, 18, 25}, {39, 21, 23}, {45, 25, 21}};
  // Ordered from the dark top of the sky to the glow low down; BaseScene moves on one shade every
  // 10 rows and clamps to 0 to 15.
  for (size_t i = 0; i < 16; ++i) c.night[i] = b.Add(night[i][0], night[i][1], night[i][2]);
  c.hill = b.AddRamp({{{2, 3, 6}, {4, 5, 9}, {6, 8, 12}, {9, 11, 15}}});
  c.stone = b.AddRamp({{{5, 5, 8}, {10, 9, 13}, {16, 15, 19}, {24, 22, 26}}});
  c.title = b.AddRamp({{{24, 11, 2}, {42, 25, 4}, {56, 41, 10}, {63, 58, 32}}});
  c.titleRed = b.AddRamp({{{16, 1, 2}, {30, 3, 4}, {45, 8, 6}, {58, 20, 12}}});
  c.steel = b.AddRamp({{{12, 14, 19}, {24, 27, 34}, {40, 43, 50}, {57, 59, 63}}});
  c.cloud = b.AddRamp({{{6, 5, 12}, {10, 8, 17}, {16, 11, 21}, {24, 16, 24}}});
  // Repeats the duel's fire, as skin and cloth below repeat its skin and red. Add does not merge
  // equal colours, so a lookup by colour returns the duel's lower index.
  c.fire = b.AddRamp({{{37, 11, 2}, {54, 25, 3}, {63, 43, 10}, {63, 59, 36}}});
  c.bolt = b.AddRamp({{{30, 32, 50}, {42, 45, 60}, {54, 57, 63}, {63, 63, 63}}});
  c.skin = b.AddRamp({{{24, 11, 7}, {40, 23, 14}, {52, 34, 23}, {60, 45, 33}}});
  c.cloth = b.AddRamp({{{17, 2, 3}, {31, 5, 5}, {45, 10, 7}, {56, 21, 12}}});
  c.moon = b.Add(61, 59, 50);
  c.star = b.Add(50, 50, 58);
  c.window = b.Add(63, 50, 20);
  c.table = b.Finish();
  return c;
}

WindowColours MakeWindow() {
  WindowColours c;
  Builder b;
  c.black = b.Add(0, 0, 0);
  // The widget colours first, so that each lookup finds exactly its own entry (64 on the
  // lookup side is one above the scale: 63 is its nearest).
  c.dim = b.Add(44, 16, 8);
  c.text = b.Add(63, 60, 40);
  c.shadow = b.Add(52, 16, 8);
  c.buttonFrame = b.Add(52, 38, 16);
  c.buttonText = b.Add(28, 2, 8);
  c.buttonShadow = b.Add(48, 30, 8);
  c.rating = b.Add(40, 40, 40);
  c.ratingShadow = b.Add(20, 20, 20);
  // Coming after the widget colours, a ramp shade loses every tie with them, but one that is
  // strictly nearer would still win.
  c.panel = b.AddRamp({{{5, 2, 2}, {8, 3, 3}, {11, 5, 4}, {14, 7, 5}}});
  c.frame = b.AddRamp({{{12, 6, 2}, {22, 12, 4}, {33, 20, 7}, {45, 31, 12}}});
  c.wall = b.AddRamp({{{4, 3, 5}, {7, 6, 8}, {10, 9, 11}, {14, 12, 14}}});
  c.gold = b.AddRamp({{{22, 12, 2}, {37, 24, 4}, {51, 38, 9}, {61, 54, 25}}});
  c.steel = b.AddRamp({{{13, 15, 20}, {25, 28, 35}, {41, 44, 51}, {57, 59, 63}}});
  c.red = b.AddRamp({{{15, 2, 3}, {26, 4, 5}, {38, 8, 7}, {48, 15, 10}}});
  c.table = b.Finish();
  return c;
}

}  // namespace

// Sums the differences of the three components and keeps the first entry with the smallest sum, so
// ties go to the lowest index.
uint8_t Nearest(const ColourTable& table, int r, int g, int b) {
  // Above any possible distance on the 6-bit scale (3 x 63 = 189), so entry 0 is always accepted
  // first.
  int best = 1000;
  uint8_t result = 0;
  for (int i = 0; i < 256; ++i) {
    const Rgb6& e = table[size_t(i)];
    int d = std::abs(r - e.r) + std::abs(g - e.g) + std::abs(b - e.b);
    if (d < best) {
      best = d;
      result = uint8_t(i);
    }
  }
  return result;
}

// Built on the first call and shared from then on, so references to it stay valid until the
// program ends. MakeIntro calls this, so MakeDuel must not call Intro in turn.
const DuelColours& Duel() {
  static const DuelColours colours = MakeDuel();
  return colours;
}
const IntroColours& Intro() {
  static const IntroColours colours = MakeIntro();
  return colours;
}
const WindowColours& Window() {
  static const WindowColours colours = MakeWindow();
  return colours;
}

}  // namespace art
