#include "flow/intro.h"

#include "graphics/image.h"
#include "graphics/palette.h"
#include "graphics/screen.h"
#include "pc/pc.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"

Image IntroImage;
Palette IntroPalette;

namespace {
const int zeroIntro = ZeroAtStart(IntroImage) + ZeroAtStart(IntroPalette);

constexpr int16_t kPictureRows = 200;
constexpr uint8_t kTransparent = 0;
constexpr int kDissolveSteps = 100;
constexpr uint8_t kFadeDelayMs = 50;
constexpr int kFlashes = 20;

int16_t FirstRow(int picture) { return static_cast<int16_t>((picture - 1) * kPictureRows); }

// Dissolves a picture in over what the screen shows, one step a frame; false when a held key
// cut the intro short (tested only after each step's wait).
bool Dissolve(int picture, uint16_t waitMs) {
  const int16_t top = FirstRow(picture);
  for (int d = 1; d <= kDissolveSteps; ++d) {
    DissolveImagePart(0, 0, 0, top, 319, static_cast<int16_t>(top + kPictureRows - 1),
                      static_cast<uint8_t>(d), kTransparent, IntroImage);
    ShowBuffer(BackBuffer);
    DelayMs(waitMs);
    if (AnyKeyDown()) return false;
  }
  return true;
}

// The sequence up to the last fade; false when it was skipped.
bool PlaySequence() {
  FadeIn(IntroPalette, kFadeDelayMs);
  if (!Dissolve(2, 5)) return false;
  DelayMs(500);
  if (!Dissolve(1, 2)) return false;
  if (!Dissolve(3, 5)) return false;
  DelayMs(500);
  if (!Dissolve(1, 2)) return false;
  DrawImagePart(0, 0, 0, FirstRow(4), 319, static_cast<int16_t>(FirstRow(4) + kPictureRows - 1),
                false, kTransparent, IntroImage);
  ShowBuffer(BackBuffer);
  for (int i = 0; i < kFlashes; ++i) InvertPalette();
  DelayMs(3000);
  if (!Dissolve(1, 2)) return false;
  if (!Dissolve(5, 5)) return false;
  DelayMs(3000);
  return Dissolve(1, 2);
}
}  // namespace

void PlayIntro() {
  LoadImage("intro.dat", IntroImage);
  LoadPalette("intro.dat");
  SavePalette(IntroPalette);
  try {
    FadeOut(0);
    DrawImage(0, 0, IntroImage);
    ShowBuffer(BackBuffer);
    if (PlaySequence()) FadeOut(kFadeDelayMs);
  } catch (const pc::CloseRequest&) {
    FreeImage(IntroImage);
    throw;
  }
  FreeImage(IntroImage);
}
