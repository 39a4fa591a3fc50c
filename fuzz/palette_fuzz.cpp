// Arbitrary bytes as the colour table of a picture file, then everything the palette does
// with the registers it set.
#include "fuzz_machine.h"
#include "graphics/palette.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::WriteInput("pal.dat", data, size);
  fuzz::RunOnMachine([&] {
    fuzz::Parameters p(data, size);
    LoadPalette("pal.dat");
    Palette saved{};
    SavePalette(saved);
    NearestColour(p.Byte(), p.Byte(), p.Byte());
    InvertPalette();
    FadeOut(0);
    FadeIn(saved, 0);
    NearestColour(p.Byte(), p.Byte(), p.Byte());
  });
  return 0;
}
