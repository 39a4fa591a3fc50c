// The drawing the game does every frame, each beside a plain copy of one 64000-byte frame
// measured in the same run: the full-screen picture, a wide picture row by row, the keyed
// background, a mirrored fighter cell, a dissolve step, a line of text, the nearest-colour
// search and a fade.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "graphics/font.h"
#include "graphics/image.h"
#include "graphics/palette.h"
#include "graphics/screen.h"
#include "hosts/headless/headless_host.h"
#include "pc/machine.h"
#include "platform/runtime.h"

namespace {

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "pojedynek-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern);
  }();
  return folder;
}

void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream(Folder() / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// How much of a picture is colour 0, the key of the keyed draws and the dissolve.
enum class Keys {
  kEighth,  // about one pixel in eight, scattered
  kNone,    // none: a whole scene, like the intro's first picture
  kMost,    // all but a figure in the middle, a few runs a row, like its second and third
};

int PixelAt(int32_t c, int32_t r, Keys keys) {
  const int colour = 1 + (c + r) % 255;
  switch (keys) {
    case Keys::kEighth:
      return (c * 7 + r * 3) % 8 == 0 ? 0 : (c + r) % 256;
    case Keys::kNone:
      return colour;
    case Keys::kMost:
      // Two strokes of a figure across the middle of each row.
      return (c >= 140 + r % 9 && c < 160) || (c >= 170 && c < 185 - r % 5) ? colour : 0;
  }
  return 0;
}

// An 8-bit picture file with a pattern in which about one pixel in eight is colour 0, or as
// `keys` says.
void WritePicture(const std::string& name, int32_t width, int32_t height,
                  Keys keys = Keys::kEighth) {
  std::vector<uint8_t> f(1078, 0);
  auto put32 = [&](std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  f[28] = 8;
  for (unsigned i = 0; i < 256; ++i) f[54 + i * 4 + 2] = static_cast<uint8_t>(i);
  const int32_t filler = (4 - width % 4) % 4;
  for (int32_t r = height - 1; r >= 0; --r) {
    for (int32_t c = 0; c < width; ++c) f.push_back(static_cast<uint8_t>(PixelAt(c, r, keys)));
    f.insert(f.end(), static_cast<std::size_t>(filler), 0);
  }
  WriteFile(name, f);
}

// A font of glyphs with a few columns of ink each, like the game's.
void WriteFont(const std::string& name) {
  std::vector<uint8_t> f(kFontBytes, 0);
  for (unsigned c = 0; c < 256; ++c)
    for (unsigned r = 2; r < 14; ++r) f[c * 16 + r] = static_cast<uint8_t>((0x3C ^ (c * r)) & 0x7F);
  WriteFile(name, f);
}

// Runs `body` (which holds the benchmark loop) on a stand-in PC with the screen up.
void OnMachine(const std::function<void()>& body) { bench::OnScreen(Folder(), body); }

void WithPicture(benchmark::State& state, int32_t width, int32_t height,
                 const std::function<void(const Image&)>& draw, Keys keys = Keys::kEighth) {
  const std::string name = "p" + std::to_string(width) + "x" + std::to_string(height) + "k" +
                           std::to_string(static_cast<int>(keys)) + ".dat";
  WritePicture(name, width, height, keys);
  OnMachine([&] {
    Image image{};
    if (!LoadImage(name, image)) {
      state.SkipWithError("the picture did not load");
      return;
    }
    for (auto _ : state) {
      draw(image);
      benchmark::DoNotOptimize(BackBuffer);
      benchmark::ClobberMemory();
    }
    FreeImage(image);
  });
}

BENCHMARK(bench::Memcpy64000)->Name("BM_Memcpy64000");

void BM_DrawImageFullScreen(benchmark::State& state) {
  WithPicture(state, 320, 200, [](const Image& image) { DrawImage(0, 0, image); });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_DrawImageFullScreen);

void BM_DrawImage500WideRowByRow(benchmark::State& state) {
  WithPicture(state, 500, 200, [](const Image& image) { DrawImage(-180, 0, image); });
}
BENCHMARK(BM_DrawImage500WideRowByRow);

void BM_DrawImageKeyed320x200(benchmark::State& state) {
  WithPicture(state, 320, 200, [](const Image& image) { DrawImageKeyed(0, 0, 0, image); });
}
BENCHMARK(BM_DrawImageKeyed320x200);

// A fighter's cell: the whole width of an 80-pixel sheet, 69 rows, mirrored, key colour 0.
void BM_DrawImagePartMirrored80x69(benchmark::State& state) {
  WithPicture(state, 80, 690,
              [](const Image& image) { DrawImagePart(120, 100, 0, 138, 79, 206, true, 0, image); });
}
BENCHMARK(BM_DrawImagePartMirrored80x69);

// One step of the intro's dissolve: the whole screen, half of the pixels drawn; over a picture
// with one key pixel in eight, none, or all but a figure.
void BM_DissolveImagePart320x200(benchmark::State& state) {
  WithPicture(
      state, 320, 200,
      [](const Image& image) { DissolveImagePart(0, 0, 0, 0, 319, 199, 50, 0, image); },
      static_cast<Keys>(state.range(0)));
}
BENCHMARK(BM_DissolveImagePart320x200)
    ->ArgName("keys")
    ->Arg(static_cast<int>(Keys::kEighth))
    ->Arg(static_cast<int>(Keys::kNone))
    ->Arg(static_cast<int>(Keys::kMost));

void BM_DrawText50Characters(benchmark::State& state) {
  WriteFont("bench.fnt");
  OnMachine([&] {
    Font font{};
    LoadFont("bench.fnt", font);
    const std::string text = "Gracz 1 wygrywa! Nacisnij Esc, aby wyjsc z pojedyn";  // 50
    for (auto _ : state) {
      DrawText(10, 90, text, 15, 1, font);
      benchmark::ClobberMemory();
    }
    FreeFont(font);
  });
}
BENCHMARK(BM_DrawText50Characters);

void BM_NearestColour(benchmark::State& state) {
  OnMachine([&] {
    uint8_t r = 0;
    for (auto _ : state) {
      benchmark::DoNotOptimize(NearestColour(r, static_cast<uint8_t>(63 - r), 32));
      r = static_cast<uint8_t>((r + 1) & 63);
    }
  });
}
BENCHMARK(BM_NearestColour);

// FadeOut(0) is 64 passes over all 256 registers; the time per pass is the time per FadeOut
// divided by 64 (the "pass" counter). Black registers take the same port reads and writes
// as lit ones, so later iterations cost what the first does.
void BM_FadeOutPass(benchmark::State& state) {
  OnMachine([&] {
    for (auto _ : state) FadeOut(0);
  });
  state.counters["pass"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 64,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FadeOutPass);

}  // namespace
