// The intro: five pictures stacked in "intro.dat", with fades, random-pixel dissolves and a
// flash by palette inversion. Any held key cuts it short.
#pragma once

#include "graphics/image.h"
#include "graphics/palette.h"

extern Image IntroImage;
extern Palette IntroPalette;

void PlayIntro();