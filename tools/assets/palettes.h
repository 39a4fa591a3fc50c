// The three colour tables of the game's pictures: the duel's (shared by the scenery, the sky,
// the life marker and all five sprite sheets), the intro's and the option screen's.
#pragma once

#include <array>

#include "art.h"

namespace art {

// Four shades of one material, darkest first: the dark edge, shadow, base and highlight.
struct Ramp {
  std::array<uint8_t, 4> shade;
  uint8_t operator[](int i) const { return shade[size_t(i < 0 ? 0 : i > 3 ? 3 : i)]; }
};

struct DuelColours {
  ColourTable table{};
  uint8_t black = 0;
  uint8_t key = 0;  // nearest to (64, 20, 20); used for nothing but transparency
  uint8_t outline = 0;
  std::array<uint8_t, 64> grey{};  // grey[v]: the entry nearest to (v, v, v)
  // Fighters.
  Ramp skin, paleSkin, hairBrown, hairBlack, hairBlond, red, leather, gold, steel, blue, navy,
      cream, green, tan, beastSkin, fur, bone, armour, glow, purple, darkSteel;
  // Scenery.
  std::array<uint8_t, 14> sky{};  // from the top of the sky down to the horizon
  Ramp cloud, mountain, hill, stone, warmStone, grass, earth, fire, wood;
  uint8_t moon = 0, moonShade = 0, star = 0;
  int used = 0;  // entries in use; the intro's table starts with the same ones
};

const DuelColours& Duel();

// The intro shows the fighters too, so its table begins with all the duel's colours (colour 0,
// black, is the dissolve's transparent colour) and adds its own night and title colours.
struct IntroColours {
  ColourTable table{};
  uint8_t clear = 0;                // colour 0: where a dissolving picture leaves the one beneath
  uint8_t black = 0;                // an opaque black for the pictures drawn over others
  std::array<uint8_t, 16> night{};  // sky from the top down
  Ramp hill, stone, title, titleRed, steel, cloud, fire, bolt, skin, cloth;
  uint8_t moon = 0, star = 0, window = 0;
};

const IntroColours& Intro();

struct WindowColours {
  ColourTable table{};
  // The option screen's widget colours, exactly as the screen looks them up.
  uint8_t dim = 0, text = 0, shadow = 0, buttonFrame = 0, buttonText = 0, buttonShadow = 0,
          rating = 0, ratingShadow = 0;
  Ramp panel, frame, wall, gold, steel, red;
  uint8_t black = 0;
};

const WindowColours& Window();

// The entry a colour lookup of the game finds: the smallest sum of absolute differences over
// all 256 entries, the lowest index on a tie.
uint8_t Nearest(const ColourTable& table, int r, int g, int b);

}  // namespace art
