// Arbitrary bytes as a picture file: the header test, the loader, and every draw mode of a
// picture that loaded, at positions and rectangles taken from the bytes.
#include "fuzz_machine.h"
#include "graphics/image.h"
#include "graphics/palette.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::WriteInput("pic.dat", data, size);
  fuzz::RunOnMachine([&] {
    fuzz::Parameters p(data, size);
    PictureHeader header{};
    ReadPictureHeader("pic.dat", header);
    Image image{};
    if (!LoadImage("pic.dat", image)) return;
    const auto w = static_cast<int>(image.width), h = static_cast<int>(image.height);
    DrawImage(p.Near(400), p.Near(300), image);
    DrawImageKeyed(p.Near(400), p.Near(300), p.Byte(), image);
    for (bool mirror : {false, true}) {
      const int16_t sx1 = p.Near(w + 2), sy1 = p.Near(h + 2);
      DrawImagePart(p.Near(400), p.Near(300), sx1, sy1, p.Near(w + 2), p.Near(h + 2), mirror,
                    p.Byte(), image);
      DrawImagePart(p.Near(400), p.Near(300), 0, 0, static_cast<int16_t>(w - 1),
                    static_cast<int16_t>(h - 1), mirror, p.Byte(), image);
    }
    DissolveImagePart(p.Near(400), p.Near(300), 0, 0, static_cast<int16_t>(w - 1),
                      static_cast<int16_t>(h - 1), p.Byte(), p.Byte(), image);
    DissolveImagePart(p.Near(400), p.Near(300), p.Near(w + 2), p.Near(h + 2), p.Near(w + 2),
                      p.Near(h + 2), p.Byte(), p.Byte(), image);
    // A second load into the loaded record frees the first picture.
    LoadImage("pic.dat", image);
    FreeImage(image);
    FreeImage(image);
  });
  return 0;
}
