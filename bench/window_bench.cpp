// The window's picture on the processor: one new 320x200 picture of colour indices turned into
// window pixels, 960x720 (three times as wide, smoothed down from four times as tall) and
// 1067x800 (smoothed down from four times as wide), beside a plain copy of the output's size
// measured in the same run. "NewColours" also builds the table of 256 pixels from the colour
// registers, as after a change of the palette; "SameColours" reuses it, as in a duel.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "hosts/window/scaling.h"
#include "pc/vga.h"

namespace {

struct Picture {
  pc::Frame screen{};
  pc::DacRegisters dac{};
  Picture() {
    for (std::size_t i = 0; i < screen.size(); ++i)
      screen[i] = static_cast<uint8_t>((i % 320 / 7 + i / 320 / 5) * 13 + (i % 3 == 0 ? 128 : 0));
    for (std::size_t i = 0; i < dac.size(); ++i) dac[i] = static_cast<uint8_t>(i * 29 % 64);
  }
};

void Colours(const pc::DacRegisters& dac, uint32_t* colours) {
  const pc::RgbColours rgb = pc::DacToRgb(dac);
  for (std::size_t i = 0; i < rgb.size(); ++i) colours[i] = rgb[i] | 0xFF000000u;
}

void Frame(benchmark::State& state, bool newColours) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const Picture picture;
  const pc::window::PictureLayout layout = pc::window::LayOutPicture(width, height, false);
  pc::window::SharpScaler scaler;
  scaler.Prepare(layout);
  std::vector<uint32_t> colours(256), out(static_cast<std::size_t>(width) * height);
  Colours(picture.dac, colours.data());
  for (auto _ : state) {
    if (newColours) Colours(picture.dac, colours.data());
    scaler.Scale(picture.screen.data(), colours.data(), out.data(), width);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::to_string(layout.width) + "x" + std::to_string(layout.height));
}

void BM_NewColours(benchmark::State& state) { Frame(state, true); }
void BM_SameColours(benchmark::State& state) { Frame(state, false); }

// Writing the output once, for scale.
void BM_CopyOfTheOutput(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0) * state.range(1));
  std::vector<uint32_t> from(n, 0xFF102030u), to(n);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), n * 4);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_NewColours)->Args({960, 720})->Args({1067, 800});
BENCHMARK(BM_SameColours)->Args({960, 720})->Args({1067, 800});
BENCHMARK(BM_CopyOfTheOutput)->Args({960, 720})->Args({1067, 800});

}  // namespace
