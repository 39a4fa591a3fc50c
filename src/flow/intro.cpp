#include "flow/intro.h"

#include "platform/keyboard.h"

// Placeholder until the intro screen lands: the run goes straight on to the options screen.
void PlayIntro() {}

bool AnyKeyDown() {
  for (unsigned code = 0; code <= 128; ++code)
    if (KeyDown[code] != 0) return true;
  return false;
}
