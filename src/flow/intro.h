// The intro: five pictures stacked in "intro.dat", with fades, random-pixel dissolves and a
// flash by palette inversion. Any held key cuts it short.
#pragma once

#include "graphics/image.h"
#include "graphics/palette.h"

extern Image IntroImage;
extern Palette IntroPalette;

void PlayIntro();
// True if any entry of KeyDown, 0 to 128, is set.
bool AnyKeyDown();
