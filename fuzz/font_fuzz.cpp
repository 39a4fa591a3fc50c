// Arbitrary bytes as a font file, then text in it: its width and its drawing with and
// without a shadow, at positions taken from the bytes, with the bytes as the text.
#include <string_view>

#include "fuzz_machine.h"
#include "graphics/font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::WriteInput("font.fnt", data, size);
  fuzz::RunOnMachine([&] {
    fuzz::Parameters p(data, size);
    Font font{};
    LoadFont("font.fnt", font);
    const std::string_view text(reinterpret_cast<const char*>(data), size < 255 ? size : 255);
    TextWidth(text, font);
    DrawText(p.Near(400), p.Near(300), text, p.Byte(), p.Byte(), font);
    DrawText(p.Near(400), p.Near(300), text, 7, 7, font);
    for (unsigned code = 0; code < 256; ++code) GlyphWidth(static_cast<uint8_t>(code), font);
    FreeFont(font);
    TextWidth(text, font);
    DrawText(0, 0, text, 1, 2, font);
  });
  return 0;
}
