// One whole duel frame and one whole options frame drawn into the back buffer from the
// released data files, each beside a plain copy of one 64000-byte frame in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <vector>

#include "bench_support.h"
#include "duel/duel_drawing.h"
#include "duel/fight_screen.h"
#include "duel/records.h"
#include "flow/game.h"
#include "graphics/font.h"
#include "graphics/image.h"
#include "graphics/palette.h"
#include "graphics/screen.h"
#include "hosts/headless/headless_host.h"
#include "options/options_screen.h"
#include "options/rating.h"
#include "options/widgets.h"
#include "pc/machine.h"
#include "platform/runtime.h"

namespace {

// Runs `body` (which holds the benchmark loop) on a stand-in PC with the screen up, the fonts
// and the character sheets loaded from data/, as start-up leaves them.
void OnMachine(benchmark::State& state, const std::function<void()>& body) {
  bench::OnScreen(std::filesystem::path(POJEDYNEK_SOURCE_DIR) / "data", [&] {
    LoadFont("fontn.fnt", NormalFont);
    LoadFont("fontb.fnt", BigFont);
    for (uint8_t c = 1; c <= 5; ++c) LoadCharacterSheet(c, CharacterSheets[c]);
    if (CharacterSheets[1].loaded == 0 || BigFont.loaded == 0)
      state.SkipWithError("data/ lacks the released files");
    else body();
    for (uint8_t c = 1; c <= 5; ++c) FreeCharacterSheet(CharacterSheets[c]);
    FreeFont(NormalFont);
    FreeFont(BigFont);
  });
}

BENCHMARK(bench::Memcpy64000)->Name("BM_Memcpy64000");

// One whole duel frame as the fight screen plays it (PlayDuelFrame): clear, sky, keyed
// background, the rules for two computer fighters, both fighters, their lives and the quit
// hint; without the copy to the screen or the frame wait. The fighters have ten lives; a fresh
// duel starts whenever one of them lies dead.
void BM_DuelFrame(benchmark::State& state) {
  OnMachine(state, [&] {
    LoadImage("back.dat", BackImage);
    LoadImage("life.dat", LifeImage);
    LoadImage("sky.dat", SkyImage);
    LoadPalette("kelmor.dat");
    SeedRandom(2024);
    for (int i = 1; i <= 2; ++i)
      Players[i] = {static_cast<uint8_t>(i), ctlComputer, 10, 50, 50, 50};
    SetUpFighters();
    for (auto _ : state) {
      SetMessage(kQuitHint, kHintFrames);
      PlayDuelFrame();
      if (SomeoneLiesDead()) SetUpFighters();
      benchmark::DoNotOptimize(BackBuffer);
      benchmark::ClobberMemory();
    }
    FreeImage(LifeImage);
    FreeImage(BackImage);
    FreeImage(SkyImage);
  });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_DuelFrame);

// The background, the titles, both columns of labels and widgets (player 2 human, so its lower
// rows drawn disabled), the rating lines and both buttons: one options frame, no key held.
void BM_OptionsFrame(benchmark::State& state) {
  OnMachine(state, [&] {
    Image window{};
    LoadImage("window.dat", window);
    LoadPalette("window.dat");
    BuildMenuColours();
    Players[1] = {1, ctlComputer, 5, 40, 60, 20};
    Players[2] = {3, ctlHuman, 7, 80, 10, 90};
    const MenuColourSet& c = MenuColours;
    const char* labels[] = {"Kontrola", "Wyglad", "Zycia", "Atak", "Obrona", "Podchodzenie"};
    for (auto _ : state) {
      DrawImage(0, 0, window);
      DrawText(static_cast<int16_t>((320 - TextWidth("Opcje", BigFont)) / 2), 15, "Opcje",
               c.colText, c.colShadow, BigFont);
      for (uint8_t col = 1; col <= 2; ++col) {
        PlayerSettings& p = Players[col];
        const int16_t lx = col == 1 ? 20 : 180, wx = col == 1 ? 80 : 240;
        const bool computer = p.control == ctlComputer;
        const WidgetMode lower = computer ? wmNormal : wmDisabled;
        DrawText(lx, 35, col == 1 ? "Gracz 1" : "Gracz 2", c.colText, c.colShadow, BigFont);
        for (int row = 0; row < 6; ++row)
          DrawText(lx, static_cast<int16_t>(50 + 10 * row), labels[row],
                   row < 3 || computer ? c.colText : c.colShadow,
                   row < 3 || computer ? c.colShadow : c.colDim, NormalFont);
        ChoiceWidget(wx, 50, computer ? "Komputer" : "Czlowiek", 200, wmNormal);
        ChoiceWidget(wx, 60, CharacterTable[p.look].name, 200, wmNormal);
        CounterWidget(wx, 70, p.lives, 1, 19, col == 1 ? wmSelected : wmNormal);
        SliderWidget(wx, 80, p.attack, lower);
        SliderWidget(wx, 90, p.defence, lower);
        SliderWidget(wx, 100, p.approach, lower);
        ChoiceWidget(wx, 110, "losowo", 0, lower);
        DrawText(lx, 125, "Ocena", computer ? c.colRating : c.colShadow,
                 computer ? c.colRatingShadow : c.colDim, NormalFont);
        DrawText(wx, 125, RatingText(p.attack, p.defence, p.approach),
                 computer ? c.colRating : c.colShadow, computer ? c.colRatingShadow : c.colDim,
                 NormalFont);
      }
      ButtonWidget(40, 140, "Rozpocznij", true, wmSelected);
      ButtonWidget(180, 140, "Wyjscie", true, wmNormal);
      benchmark::DoNotOptimize(BackBuffer);
      benchmark::ClobberMemory();
    }
    FreeImage(window);
  });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_OptionsFrame);

}  // namespace
