// Drawing the fighters. Each cell is built from a pose (where the hips, feet, hands and blade
// are), a skeleton with fixed bone lengths (knees and elbows found by two-bone reach), and a
// costume that says which material covers which part. Parts are rasterised back to front,
// shaded from a light above, left and in front in three shades of their material, then given
// dark edges where a part lies over another and a dark outline around the whole figure.
#include "fighters.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "palettes.h"

namespace art {
namespace {

constexpr double G = 65.5;  // ankle height of a foot on the ground: the sole ends on row 67

// Where the body is in one cell, facing right. Angles in degrees.
struct Pose {
  Vec hip;       // centre of the pelvis
  double lean;   // torso from upright; positive leans forward (right), -90 lies on the back
  double tilt;   // head, positive nods forward
  Vec nearFoot;  // ankles
  Vec farFoot;
  Vec nearHand;  // sword hand (wrist)
  Vec farHand;
  double sword;        // blade direction: 0 forward, 90 up, 180 back
  double nearToe = 0;  // foot turned from flat; -90 points the toes up
  double farToe = 0;
  Vec swordHilt = {-1, -1};  // set when the sword has been dropped: where its grip lies
  bool swordBehind = false;  // blade passes behind the head and body (a wind-up)
  int farElbow = -1;         // which side the far elbow bends to
  int nearElbow = 1;
};

// The pose of every cell: idle 0; step forward 1-3; step back 4, 5; strike 6-12 (9 hits);
// guard 13, full guard 14; riposte 15; hurt 16-20; dying 21-26; recoil 27-29; re-guard 30.
// A step forward moves the fighter 12 on when it ends, a step back 10 back at its second
// frame, so those cells lead and trail the idle stance by about as much.
const std::array<Pose, kCellCount> kPoses = {{
    // 0 idle: on guard, blade raised toward the opponent
    {{14, 42}, 6, 0, {22, G}, {6, G}, {26, 40}, {5, 32}, 50},
    // 1-3 step forward
    {{17, 41}, 8, 0, {28, 62.5}, {6, G}, {29, 39}, {7, 31}, 48},
    {{20, 42}, 7, 0, {33, G}, {10, 63}, {32, 40}, {10, 32}, 50},
    {{23, 42}, 6, 0, {33, G}, {18, 62.5}, {35, 40}, {13, 32}, 50},
    // 4, 5 step back (5 is drawn 10 further back)
    {{11, 42}, 2, -4, {20, 63}, {4, G}, {23, 39}, {3, 32}, 56},
    {{16, 42}, 4, 0, {26, 62.5}, {7, G}, {28, 40}, {6, 32}, 52},
    // 6-12 strike: wind-up over the head, cut down into full reach at 9, recover
    {{12, 42}, -5, -5, {22, G}, {6, G}, {14, 22}, {5, 38}, 160, 0, 0, {-1, -1}, true},
    {{15, 41}, 4, 0, {25, G}, {6, G}, {20, 19}, {5, 37}, 100},
    {{19, 42}, 12, 5, {30, G}, {6, G}, {31, 26}, {3, 35}, 40},
    {{22, 44}, 17, 6, {36, G}, {4, G}, {43, 33}, {0, 31}, 1},
    {{21, 44}, 15, 6, {35, G}, {4, G}, {40, 38}, {1, 31}, -14},
    {{18, 43}, 10, 3, {30, G}, {5, G}, {33, 40}, {3, 32}, 12},
    {{15, 42}, 7, 0, {24, G}, {6, G}, {28, 40}, {4, 32}, 38},
    // 13 raising the guard, 14 full guard: blade upright in front of the body
    {{13, 42}, 3, 0, {22, G}, {6, G}, {25, 36}, {5, 33}, 75},
    {{12, 42}, 0, -3, {21, G}, {6, G}, {24, 33}, {6, 34}, 93},
    // 15 riposte: out of the guard into the raised blade of the strike
    {{14, 41}, 2, 0, {24, 63}, {6, G}, {21, 24}, {5, 36}, 110},
    // 16-20 hurt: struck, doubled over (drawn 7 on), staggering back (drawn 9 and 10 back)
    {{12, 43}, -12, -18, {21, G}, {6, G}, {26, 29}, {1, 31}, 122},
    {{9, 45}, 26, 18, {18, G}, {3, G}, {16, 47}, {10, 46}, -40},
    {{9, 46}, 30, 22, {17, G}, {3, G}, {15, 50}, {10, 47}, -62},
    {{17, 44}, -6, -6, {25, G}, {10, 62}, {26, 42}, {7, 35}, 20},
    {{15, 43}, 2, 0, {23, G}, {7, G}, {26, 41}, {5, 33}, 42},
    // 21-26 dying: arched back, knees give way, kneeling, falling, on the ground
    {{12, 42}, -15, -22, {21, G}, {6, G}, {24, 30}, {2, 28}, 130},
    {{14, 47}, -8, 12, {24, G}, {5, G}, {24, 48}, {6, 44}, -72},
    {{16, 54}, -4, 18, {27, G}, {8, G}, {27, 55}, {8, 50}, -86},
    {{20, 58}, -40, -10, {32, G}, {28, 63}, {10, 50}, {6, 48}, 165},
    {{25, 62}, -70, -8, {42, 62}, {38, 60}, {8, 58}, {14, 53}, 0, -40, -30, {43, 66}},
    {{30, 63}, -88, 0, {53, G}, {51, 63.5}, {6, 64}, {21, 61}, 2, -90, -80, {43, 66}},
    // 27-29 recoil: the blade thrown back by the opponent's guard
    {{11, 42}, -10, -10, {21, G}, {5, G}, {21, 26}, {0, 32}, 125},
    {{11, 42}, -6, -6, {21, G}, {5, G}, {22, 30}, {2, 33}, 105},
    {{12, 42}, -2, -2, {22, G}, {6, G}, {24, 35}, {4, 33}, 76},
    // 30 re-guard, on the way back into the full guard
    {{12, 42}, 1, 0, {21, G}, {6, G}, {24, 35}, {5, 33}, 86},
}};

// Bone lengths and thicknesses (radii), scaled by a costume's build.
struct Skeleton {
  double thigh = 13, shin = 12.5, torso = 17, upperArm = 10, foreArm = 10, headRadius = 4.6;
  double hipRadius = 4.2, chestRadius = 5.0, thighRadius = 3.0, shinRadius = 2.4,
         upperArmRadius = 2.2, foreArmRadius = 1.9;
};

// A band of a material along a part, from s0 to s1 of its length (0 at the joint nearest the
// body), optionally slanted across it.
struct Band {
  double s0, s1;
  Ramp ramp;
  double slant = 0;
};

struct Clothing {
  Ramp base;
  std::vector<Band> bands;
  Ramp At(double s, double across) const {
    for (const Band& b : bands) {
      double v = s + b.slant * across;
      if (v >= b.s0 && v <= b.s1) return b.ramp;
    }
    return base;
  }
};

enum class Headgear { kHeadband, kHat, kHorns, kHelmet };
enum class Blade { kBroad, kRapier, kCleaver, kDark };

struct Costume {
  double build = 1.0;      // thickness of the body
  double headScale = 1.0;  // size of the head
  Ramp skin, hair;
  Clothing torso, thigh, shin, upperArm, foreArm;
  Ramp hand, boot;
  Headgear headgear;
  Ramp gear, gearTrim;
  Blade blade;
  Ramp bladeRamp, guardRamp, gripRamp;
  std::optional<Ramp> cape;
  bool narrowCape = false;  // the intro's picture keeps the narrow cape it was first drawn with
  std::optional<Ramp> pauldron;
  bool beard = false;
};

Costume MakeCostume(int character, Look look) {
  const DuelColours& c = Duel();
  Costume k;
  switch (character) {
    case 0:  // Kelmor: red tunic, leather, brass
    case 1:  // Blue Kelmor: the same cut in blue
    {
      const bool blue = character == 1;
      const Ramp cloth = blue ? c.blue : c.red;
      const Ramp dark = blue ? c.navy : c.leather;
      k.skin = c.skin;
      k.hair = c.hairBrown;
      k.torso = {cloth, {{0.0, 0.16, c.leather}, {0.16, 0.23, c.gold}}};
      k.thigh = {dark, {}};
      k.shin = {dark, {{0.45, 1.0, c.leather}}};
      k.upperArm = {cloth, {}};
      k.foreArm = {c.skin, {{0.55, 1.0, c.leather}}};
      k.hand = c.skin;
      k.boot = c.leather;
      k.headgear = Headgear::kHeadband;
      k.gear = cloth;
      k.gearTrim = cloth;
      k.blade = Blade::kBroad;
      k.bladeRamp = c.steel;
      k.guardRamp = blue ? c.steel : c.gold;
      k.gripRamp = c.leather;
      k.beard = !blue;
      break;
    }
    case 2:  // Sword: a light, quick fencer in shirt, vest and feathered hat
      k.build = 0.86;
      k.skin = c.skin;
      k.hair = c.hairBlond;
      k.torso = {c.green, {{0.0, 0.12, c.tan}, {0.12, 0.2, c.leather}, {0.62, 1.0, c.cream, 0.25}}};
      k.thigh = {c.tan, {}};
      k.shin = {c.tan, {{0.3, 1.0, c.leather}}};
      k.upperArm = {c.cream, {}};
      k.foreArm = {c.cream, {{0.7, 1.0, c.cream}}};
      k.hand = c.skin;
      k.boot = c.leather;
      k.headgear = Headgear::kHat;
      k.gear = c.green;
      k.gearTrim = c.red;
      k.blade = Blade::kRapier;
      k.bladeRamp = c.steel;
      k.guardRamp = c.gold;
      k.gripRamp = c.hairBlack;
      break;
    case 3:  // Beast: a horned brute, bare-chested, fur and bone
      k.build = 1.3;
      k.headScale = 1.12;
      k.skin = c.beastSkin;
      k.hair = c.fur;
      k.torso = {c.beastSkin, {{0.0, 0.22, c.fur}, {0.2, 0.34, c.leather, -0.55}}};
      k.thigh = {c.fur, {{0.55, 1.0, c.beastSkin}}};
      k.shin = {c.beastSkin, {{0.55, 1.0, c.fur}}};
      k.upperArm = {c.beastSkin, {}};
      k.foreArm = {c.beastSkin, {{0.35, 0.75, c.bone}}};
      k.hand = c.beastSkin;
      k.boot = c.fur;
      k.headgear = Headgear::kHorns;
      k.gear = c.bone;
      k.gearTrim = c.bone;
      k.blade = Blade::kCleaver;
      k.bladeRamp = c.darkSteel;
      k.guardRamp = c.bone;
      k.gripRamp = c.leather;
      k.pauldron = c.fur;
      break;
    default:  // Bad boy: dark plate, purple cape, a visor that glows
      k.build = 1.1;
      k.skin = c.paleSkin;
      k.hair = c.hairBlack;
      k.torso = {c.armour,
                 {{0.0, 0.14, c.darkSteel}, {0.14, 0.2, c.glow}, {0.6, 0.75, c.darkSteel}}};
      k.thigh = {c.armour, {}};
      k.shin = {c.darkSteel, {{0.0, 0.2, c.armour}}};
      k.upperArm = {c.armour, {}};
      k.foreArm = {c.darkSteel, {}};
      k.hand = c.armour;
      k.boot = c.armour;
      k.headgear = Headgear::kHelmet;
      k.gear = c.darkSteel;
      k.gearTrim = c.glow;
      k.blade = Blade::kDark;
      k.bladeRamp = c.darkSteel;
      k.guardRamp = c.glow;
      k.gripRamp = c.armour;
      k.cape = c.purple;
      k.narrowCape = look == Look::kIntro;
      k.pauldron = c.darkSteel;
      break;
  }
  return k;
}

// ---- Rasterising -----------------------------------------------------------------------

struct Cell {
  static constexpr int W = kCellWidth, H = kCellHeight - 1;  // the last row is never drawn
  struct Px {
    int16_t colour = -1;
    int8_t group = -1;
    Ramp ramp{};
    int8_t shade = 0;
  };
  std::array<Px, size_t(W) * H> px{};
  Px* At(int x, int y) {
    return x >= 0 && y >= 0 && x < W && y < H ? &px[size_t(y) * W + x] : nullptr;
  }
};

// Light from above, a little to the left and in front.
double Lighting(double nx, double ny, double nz) {
  const double lx = -0.42, ly = -0.62, lz = 0.66;
  const double l = std::sqrt(lx * lx + ly * ly + lz * lz);
  return (nx * lx + ny * ly + nz * lz) / l;
}

int ShadeOf(double light, int darker) {
  int s = light > 0.82 ? 3 : light > 0.38 ? 2 : 1;
  return std::max(1, s - darker);
}

struct Painter {
  Cell& cell;
  int group = 0;
  int darker = 0;  // far limbs are one shade darker

  void Put(int x, int y, Ramp ramp, int shade) {
    shade = std::clamp(shade, 0, 3);
    if (Cell::Px* p = cell.At(x, y)) {
      p->colour = ramp[shade];
      p->group = int8_t(group);
      p->ramp = ramp;
      p->shade = int8_t(shade);
    }
  }

  // A rod from a to b, radius ra at a and rb at b, shaded as a cylinder; material by position.
  void Capsule(Vec a, Vec b, double ra, double rb,
               const std::function<Ramp(double s, double across)>& material) {
    const double r = std::max(ra, rb);
    const int x0 = int(std::floor(std::min(a.x, b.x) - r)),
              x1 = int(std::ceil(std::max(a.x, b.x) + r));
    const int y0 = int(std::floor(std::min(a.y, b.y) - r)),
              y1 = int(std::ceil(std::max(a.y, b.y) + r));
    const Vec ab = b - a;
    const double len2 = std::max(ab.Dot(ab), 1e-9);
    const Vec side = ab.Unit().Perp();
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const Vec p{x + 0.5, y + 0.5};
        const double s = std::clamp((p - a).Dot(ab) / len2, 0.0, 1.0);
        const Vec q = a + ab * s;
        const Vec o = p - q;
        const double d = o.Length();
        const double rad = ra + (rb - ra) * s;
        if (d > rad) continue;
        const double t = d / std::max(rad, 1e-9);
        const Vec n = d > 1e-9 ? o * (1.0 / d) : Vec{0, 0};
        const double nz = std::sqrt(std::max(0.0, 1 - t * t));
        const double across = o.Dot(side) / std::max(rad, 1e-9);
        Put(x, y, material(s, across), ShadeOf(Lighting(n.x * t, n.y * t, nz), darker));
      }
  }
  void Rod(Vec a, Vec b, double ra, double rb, Ramp ramp) {
    Capsule(a, b, ra, rb, [ramp](double, double) { return ramp; });
  }
  void Ball(Vec c, double r, const std::function<Ramp(double fx, double fy)>& material,
            Vec forward = {1, 0}) {
    const Vec up = Vec{forward.y, -forward.x};  // head frame: forward and up
    for (int y = int(std::floor(c.y - r)); y <= int(std::ceil(c.y + r)); ++y)
      for (int x = int(std::floor(c.x - r)); x <= int(std::ceil(c.x + r)); ++x) {
        const Vec o = Vec{x + 0.5, y + 0.5} - c;
        const double d = o.Length();
        if (d > r) continue;
        const double t = d / r;
        const Vec n = d > 1e-9 ? o * (1.0 / d) : Vec{0, 0};
        const double nz = std::sqrt(std::max(0.0, 1 - t * t));
        Put(x, y, material(o.Dot(forward) / r, o.Dot(up) / r),
            ShadeOf(Lighting(n.x * t, n.y * t, nz), darker));
      }
  }
  void Ball(Vec c, double r, Ramp ramp) {
    Ball(c, r, [ramp](double, double) { return ramp; });
  }
  // A filled polygon, shaded by a fixed light value.
  void Polygon(const std::vector<Vec>& points, Ramp ramp, int shade) {
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (Vec p : points) {
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y),
      y1 = std::max(y1, p.y);
    }
    for (int y = int(std::floor(y0)); y <= int(std::ceil(y1)); ++y)
      for (int x = int(std::floor(x0)); x <= int(std::ceil(x1)); ++x) {
        const Vec p{x + 0.5, y + 0.5};
        bool inside = false;
        for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
          const Vec a = points[i], b = points[j];
          if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
        }
        if (inside) Put(x, y, ramp, std::max(1, shade - darker));
      }
  }
  void Pixel(Vec p, Ramp ramp, int shade) {
    Put(int(std::floor(p.x)), int(std::floor(p.y)), ramp, shade);
  }
};

// v turned by the given degrees, clockwise on the screen (up turns toward forward).
Vec Rotate(Vec v, double degrees) {
  const double a = degrees * 3.14159265358979323846 / 180.0;
  return {v.x * std::cos(a) - v.y * std::sin(a), v.x * std::sin(a) + v.y * std::cos(a)};
}

// The middle joint of a two-bone limb from root to end; bend picks the side.
Vec Reach(Vec root, Vec& end, double l1, double l2, int bend) {
  Vec d = end - root;
  double dist = d.Length();
  const double maxLen = l1 + l2 - 0.01;
  if (dist > maxLen) {
    end = root + d.Unit() * maxLen;
    d = end - root;
    dist = maxLen;
  }
  dist = std::max(dist, std::abs(l1 - l2) + 0.01);
  const double a = (l1 * l1 - l2 * l2 + dist * dist) / (2 * dist);
  const double h = std::sqrt(std::max(0.0, l1 * l1 - a * a));
  const Vec u = d.Unit();
  return root + u * a + u.Perp() * (h * bend);
}

// ---- One fighter in one pose --------------------------------------------------------------

// Back to front. The horns have groups of their own so that a dark edge parts them from the
// head: the far horn's where the head lies over its root, the head's where the near horn lies
// over it.
enum Group : int8_t {
  kCape,
  kFarArm,
  kFarLeg,
  kTorso,
  kNearLeg,
  kFarHorn,
  kHead,
  kNearHorn,
  kSword,
  kNearArm
};

void DrawLeg(Painter& p, const Costume& k, const Skeleton& s, Vec hip, Vec foot, double toe) {
  const Vec knee = Reach(hip, foot, s.thigh, s.shin, -1);
  p.Capsule(hip, knee, s.thighRadius, s.thighRadius * 0.85,
            [&](double t, double a) { return k.thigh.At(t, a); });
  p.Capsule(knee, foot, s.shinRadius, s.shinRadius * 0.85,
            [&](double t, double a) { return k.shin.At(t, a); });
  // The boot: heel behind the ankle, toe forward, sole flat on the ground.
  const Vec fwd = FromDegrees(-toe);
  const Vec down = fwd.Perp();
  const Vec heel = foot + fwd * -1.2 + down * 0.6;
  const Vec tip = foot + fwd * 4.4 + down * 0.9;
  p.Rod(heel, tip, 1.75 * std::max(1.0, k.build * 0.95), 1.6, k.boot);
  p.Rod(foot, foot + down * 0.5, s.shinRadius * 0.95, 1.8, k.boot);
}

void DrawArm(Painter& p, const Costume& k, const Skeleton& s, Vec shoulder, Vec hand, int bend) {
  const Vec elbow = Reach(shoulder, hand, s.upperArm, s.foreArm, bend);
  p.Capsule(shoulder, elbow, s.upperArmRadius, s.upperArmRadius * 0.9,
            [&](double t, double a) { return k.upperArm.At(t, a); });
  p.Capsule(elbow, hand, s.foreArmRadius, s.foreArmRadius * 0.9,
            [&](double t, double a) { return k.foreArm.At(t, a); });
  p.Ball(hand + (hand - elbow).Unit() * 0.8, 1.9 * std::max(1.0, k.build * 0.9), k.hand);
}

void DrawSword(Painter& p, const Costume& k, Vec hand, double degrees) {
  const Vec d = FromDegrees(degrees);
  const Vec side = d.Perp();
  constexpr double kBlade = 27;
  switch (k.blade) {
    case Blade::kBroad:
    case Blade::kDark:
      p.Rod(hand - d * 3.0, hand + d * 1.5, 0.8, 0.8, k.gripRamp);
      p.Ball(hand - d * 3.6, 1.2, k.guardRamp);
      p.Rod(hand + d * 2.2 - side * 3.6, hand + d * 2.2 + side * 3.6, 0.9, 0.9, k.guardRamp);
      p.Capsule(hand + d * 2.6, hand + d * (2.6 + kBlade), 1.25, 0.55, [&](double s, double a) {
        if (k.blade == Blade::kDark && a > 0.3 && s > 0.1) return Duel().glow;
        return k.bladeRamp;
      });
      break;
    case Blade::kRapier:
      p.Rod(hand - d * 3.0, hand + d * 1.0, 0.7, 0.7, k.gripRamp);
      p.Ball(hand - d * 3.4, 1.0, k.guardRamp);
      p.Ball(hand + d * 1.8, 2.2, k.guardRamp);  // the cup
      p.Rod(hand + d * 2.2 - side * 2.8, hand + d * 2.2 + side * 2.8, 0.6, 0.6, k.guardRamp);
      p.Rod(hand + d * 3.0, hand + d * (3.0 + kBlade + 1), 0.75, 0.45, k.bladeRamp);
      break;
    case Blade::kCleaver:
      p.Rod(hand - d * 3.2, hand + d * 1.5, 0.9, 0.9, k.gripRamp);
      p.Ball(hand - d * 3.8, 1.3, k.guardRamp);
      p.Rod(hand + d * 2.2 - side * 3.0, hand + d * 2.2 + side * 3.0, 1.1, 1.1, k.guardRamp);
      p.Capsule(hand + d * 2.6, hand + d * (2.6 + kBlade - 1), 1.5, 2.1, [&](double s, double a) {
        return a < -0.55 && s > 0.05 ? Duel().steel : k.bladeRamp;  // a bright cutting edge
      });
      break;
  }
}

// A bull's horn: out of the top of the head, sideways (forward for the near horn, back for the
// far one), then sweeping up to a point, tapering all the way; bone in its two lightest shades.
// The far horn is a shade darker and lies behind the head.
void DrawHorn(Painter& p, const Costume& k, Vec centre, Vec u, Vec f, double r, bool far) {
  const int group = p.group, darker = p.darker;
  p.group = far ? kFarHorn : kNearHorn;
  p.darker = far ? 0 : -1;
  const double side = far ? -1 : 1;  // the near horn sweeps forward, the far one back
  const Vec root = centre + u * (r * 0.68) + f * (r * (far ? -0.3 : 0.05));
  const Vec bend = root + f * (side * 4.6) + u * 0.6;
  const Vec tip = root + f * (side * 4.4) + u * 6.4;
  constexpr int kSteps = 10;
  Vec a = root;
  for (int i = 1; i <= kSteps; ++i) {
    const double t = double(i) / kSteps, t0 = double(i - 1) / kSteps;
    const Vec b = root * ((1 - t) * (1 - t)) + bend * (2 * t * (1 - t)) + tip * (t * t);
    p.Rod(a, b, 1.9 - 1.5 * t0, 1.9 - 1.5 * t, k.gear);
    a = b;
  }
  p.group = group;
  p.darker = darker;
}

void DrawHead(Painter& p, const Costume& k, const Skeleton& s, Vec centre, Vec up, double tilt,
              bool behind) {
  const DuelColours& c = Duel();
  const Vec u = Rotate(up, tilt);
  const Vec f = u.Perp();  // forward: the face side
  const double r = s.headRadius;
  (void)behind;
  // What sits behind the head: hair, a ponytail, headband tails, a hat's feather.
  switch (k.headgear) {
    case Headgear::kHeadband:
      p.Rod(centre - f * (r * 0.7) + u * (r * 0.1), centre - f * (r * 1.8) - u * (r * 0.5), 1.2,
            0.9, k.hair);
      p.Rod(centre - f * (r * 0.8) + u * (r * 0.3), centre - f * (r * 1.9) + u * (r * 0.05), 0.7,
            0.6, k.gear);
      break;
    case Headgear::kHat:
      p.Rod(centre - f * (r * 0.6) - u * (r * 0.1), centre - f * (r * 1.1) - u * (r * 0.7), 1.1,
            0.9, k.hair);
      break;
    case Headgear::kHorns:
      DrawHorn(p, k, centre, u, f, r, true);
      break;
    case Headgear::kHelmet:
      break;
  }
  p.Ball(
      centre, r,
      [&](double fx, double fy) -> Ramp {
        switch (k.headgear) {
          case Headgear::kHeadband:
            if (fy > 0.12 && fy < 0.42) return k.gear;
            if (fy > 0.42 - 0.4 * fx || fx < -0.35) return k.hair;
            if (k.beard && fy < -0.3 && fx > -0.4) return k.hair;
            return k.skin;
          case Headgear::kHat:
            if (fy > 0.3 - 0.3 * fx || fx < -0.45) return k.hair;
            return k.skin;
          case Headgear::kHorns:
            if (fy > 0.45 - 0.3 * fx || fx < -0.5) return k.hair;
            return k.skin;
          case Headgear::kHelmet:
            if (fx > 0.2 && fy > -0.05 && fy < 0.18) return c.glow;  // the visor slit
            if (fy > 0.55) return k.gear;
            return c.armour;
        }
        return k.skin;
      },
      f);
  // The face side: nose, jaw, eye.
  if (k.headgear != Headgear::kHelmet) {
    p.Ball(centre + f * (r * 0.92) - u * (r * 0.05), 1.0, k.skin);
    if (k.headgear == Headgear::kHorns) {
      p.Ball(centre + f * (r * 0.55) - u * (r * 0.65), 2.3, k.skin);  // heavy jaw
      p.Pixel(centre + f * (r * 0.95) - u * (r * 0.72), c.bone, 3);   // tusk
    }
    p.Pixel(centre + f * (r * 0.45) + u * (r * 0.05),
            {{c.outline, c.outline, c.outline, c.outline}}, 0);
  } else {
    p.Pixel(centre + f * (r * 0.55) + u * (r * 0.02), c.glow, 3);
  }
  // On top of the head.
  switch (k.headgear) {
    case Headgear::kHeadband:
      break;
    case Headgear::kHat: {
      p.Rod(centre - f * (r * 1.3) + u * (r * 0.45), centre + f * (r * 1.3) + u * (r * 0.45), 0.9,
            0.9,
            k.gear);  // brim
      p.Capsule(centre + u * (r * 0.6) - f * (r * 0.3), centre + u * (r * 1.15) - f * (r * 0.1),
                r * 0.75, r * 0.55, [&](double, double) { return k.gear; });
      p.Rod(centre + u * (r * 1.0) - f * (r * 0.5), centre + u * (r * 2.1) - f * (r * 2.0), 0.8,
            0.4,
            c.red);  // feather
      break;
    }
    case Headgear::kHorns:
      DrawHorn(p, k, centre, u, f, r, false);
      break;
    case Headgear::kHelmet:
      p.Polygon({centre + u * (r * 0.8) - f * 1.0, centre + u * (r * 0.8) + f * 1.0,
                 centre + u * (r * 1.9) - f * 0.2},
                k.gear, 3);  // crest spike
      p.Rod(centre + u * (r * 0.9) - f * (r * 0.2), centre + u * (r * 0.3) - f * (r * 2.0), 0.9,
            0.6,
            k.gearTrim);  // plume
      break;
  }
}

void DrawFighter(Cell& cell, const Costume& k, const Pose& pose) {
  Skeleton s;
  s.hipRadius *= k.build;
  s.chestRadius *= k.build;
  s.thighRadius *= k.build;
  s.shinRadius *= k.build;
  s.upperArmRadius *= k.build;
  s.foreArmRadius *= k.build;
  s.headRadius *= k.headScale;

  const Vec up = FromDegrees(90 - pose.lean);  // along the torso
  const Vec f = up.Perp();                     // the chest side
  // A foot on the ground stays there: where the legs cannot reach it, the hips sink.
  Vec hip = pose.hip;
  for (const auto& [foot, side] : {std::pair{pose.nearFoot, 1.0}, std::pair{pose.farFoot, -1.0}}) {
    if (foot.y < G - 0.01) continue;
    const double reach = s.thigh + s.shin - 0.05;
    const Vec joint = hip + f * side;
    const double dx = foot.x - joint.x;
    if (std::abs(dx) >= reach) continue;
    const double lowest = foot.y - std::sqrt(reach * reach - dx * dx);
    if (joint.y < lowest) hip.y += lowest - joint.y;
  }
  const Vec neck = hip + up * s.torso;
  const Vec shoulder = hip + up * (s.torso - 2.6);
  const Vec headCentre = neck + up * (s.headRadius - 0.2);
  Vec nearFoot = pose.nearFoot, farFoot = pose.farFoot;
  Vec nearHand = pose.nearHand, farHand = pose.farHand;

  Painter p{cell};
  const DuelColours& c = Duel();

  if (k.cape && k.narrowCape) {
    p.group = kCape;
    const Vec top = neck - f * 1.5;
    const Vec hang = FromDegrees(-90 - pose.lean * 0.5);  // the cape hangs, it does not lean
    p.Polygon({top + f * 1.0, top - f * 3.0, top - f * 6.5 + hang * 22, top - f * 1.0 + hang * 23.5,
               top + f * 1.5 + hang * 6},
              *k.cape, 2);
    p.Polygon({top - f * 4.0 + hang * 12, top - f * 6.5 + hang * 22, top - f * 4.5 + hang * 22.5},
              *k.cape, 1);
  } else if (k.cape) {
    // From the shoulders down behind the back to the knees, flaring out behind: dark purple
    // with a deep fold down the middle and its back edge catching the light. It keeps a column
    // clear at the left edge of the cell for its outline.
    p.group = kCape;
    const Vec top = neck - f * 0.5;
    const Vec hang = FromDegrees(-90 - pose.lean * 0.5);
    const Ramp cape = *k.cape;
    const double flare = 10.5 + 0.45 * std::max(0.0, pose.lean - 6);  // it trails a lunge
    auto at = [&](double back, double down) {
      const Vec v = top - f * back + hang * down;
      return Vec{std::max(v.x, 1.0), v.y};
    };
    p.Polygon({at(-1.0, 0), at(3.5, -0.5), at(6.5, 6), at(flare, 28.5), at(flare * 0.52, 30),
               at(0.5, 27.5), at(-1.5, 8)},
              cape, 2);
    p.Polygon({at(3.5, -0.5), at(6.5, 6), at(flare, 28.5), at(flare - 1.5, 29), at(5.0, 6)}, cape,
              3);
    p.Polygon({at(4.5, 9), at(flare * 0.69, 29.2), at(flare * 0.53, 29.6)}, cape, 1);
  }
  p.group = kFarArm;
  p.darker = 1;
  DrawArm(p, k, s, shoulder - f * 1.6, farHand, pose.farElbow);
  p.group = kFarLeg;
  DrawLeg(p, k, s, hip - f * 1.0, farFoot, pose.farToe);
  p.darker = 0;

  if (pose.swordBehind) {
    p.group = kSword;
    DrawSword(p, k, nearHand + (nearHand - shoulder).Unit() * 0.6, pose.sword);
  }
  p.group = kTorso;
  p.Capsule(hip, shoulder + f * 0.6, s.hipRadius, s.chestRadius,
            [&](double t, double a) { return k.torso.At(t, a); });
  p.Rod(shoulder, neck + up * 0.5, 1.6 * k.build, 1.5 * k.build, k.skin);  // neck
  p.group = kNearLeg;
  DrawLeg(p, k, s, hip + f * 1.0, nearFoot, pose.nearToe);
  p.group = kHead;
  DrawHead(p, k, s, headCentre, up, pose.tilt, pose.swordBehind);
  if (!pose.swordBehind) {
    p.group = kSword;
    if (pose.swordHilt.x >= 0) {
      DrawSword(p, k, pose.swordHilt, pose.sword);
    } else {
      // Reach first, so that the sword sits in the hand where the arm can get to.
      Vec hand = nearHand;
      Reach(shoulder + f * 1.0, hand, s.upperArm, s.foreArm, pose.nearElbow);
      DrawSword(p, k, hand, pose.sword);
    }
  }
  p.group = kNearArm;
  DrawArm(p, k, s, shoulder + f * 1.0, nearHand, pose.nearElbow);
  if (k.pauldron) p.Ball(shoulder + f * 0.6 + up * 0.6, 3.4 * k.build, *k.pauldron);
  (void)c;
}

// Dark edges inside the figure where a part lies over one further back, then the outline.
Picture Finish(Cell& cell, uint8_t key) {
  const DuelColours& c = Duel();
  Picture out(Cell::W, kCellHeight, key);
  std::array<int16_t, size_t(Cell::W) * Cell::H> colours{};
  for (int y = 0; y < Cell::H; ++y)
    for (int x = 0; x < Cell::W; ++x) {
      Cell::Px* p = cell.At(x, y);
      int16_t colour = p->colour;
      if (colour >= 0) {
        static constexpr int kN[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto& n : kN) {
          Cell::Px* q = cell.At(x + n[0], y + n[1]);
          if (q && q->colour >= 0 && q->group > p->group) {
            colour = p->ramp[0];
            break;
          }
        }
      }
      colours[size_t(y) * Cell::W + x] = colour;
    }
  for (int y = 0; y < Cell::H; ++y)
    for (int x = 0; x < Cell::W; ++x) {
      int16_t colour = colours[size_t(y) * Cell::W + x];
      if (colour >= 0) {
        out.Set(x, y, uint8_t(colour));
        continue;
      }
      static constexpr int kN[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
      for (const auto& n : kN) {
        int nx = x + n[0], ny = y + n[1];
        if (nx >= 0 && ny >= 0 && nx < Cell::W && ny < Cell::H &&
            colours[size_t(ny) * Cell::W + nx] >= 0) {
          out.Set(x, y, c.outline);
          break;
        }
      }
    }
  return out;
}

}  // namespace

const std::array<Character, 5>& Characters() {
  static const std::array<Character, 5> kCharacters = {{
      {"kelmor.dat", "Kelmor"},
      {"bluekelm.dat", "Blue Kelmor"},
      {"sword.dat", "Sword"},
      {"beast.dat", "Beast"},
      {"badboy.dat", "Bad boy"},
  }};
  return kCharacters;
}

Picture RenderSheet(int character, Look look) {
  const uint8_t key = Duel().key;
  const Costume costume = MakeCostume(character, look);
  Picture sheet(kCellWidth, kCellHeight * kCellCount, key);
  for (int i = 0; i < kCellCount; ++i) {
    auto cell = std::make_unique<Cell>();
    DrawFighter(*cell, costume, kPoses[size_t(i)]);
    sheet.Blit(Finish(*cell, key), 0, i * kCellHeight);
  }
  return sheet;
}

}  // namespace art
