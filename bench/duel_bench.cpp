// The speed of the duel rules: one duel frame of two computer fighters, and a tournament of
// computer duels over one to all cores.
#include <benchmark/benchmark.h>

#include <thread>

#include "apps/duelsim/duel_runner.h"
#include "apps/duelsim/workers.h"

namespace {

// The rules of one duel frame (AdvanceDuel): two ChooseCommand, two AdvanceFighter and one
// ResolveContact. The fighters have many lives; a fresh duel starts whenever one of them has
// lost all of them.
void BM_DuelFrame(benchmark::State& state) {
  StartRunTime();
  SeedRandom(2024);
  Players[1] = PlayerSettings{1, ctlComputer, 250, 50, 50, 50};
  Players[2] = PlayerSettings{2, ctlComputer, 250, 70, 30, 60};
  SetUpFighters();
  std::array<uint8_t, 3> commands = {};
  for (auto _ : state) {
    AdvanceDuel(commands);
    if (Fighters[1].lives == 0 || Fighters[2].lives == 0) SetUpFighters();
    benchmark::DoNotOptimize(Fighters);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DuelFrame);

// A tournament of the nine rating words, 45 pairings of 200 duels, on `range(0)` workers.
void BM_Tournament(benchmark::State& state) {
  const auto workers = static_cast<unsigned>(state.range(0));
  constexpr uint64_t kPairings = 45;
  constexpr uint32_t kDuels = 200, kMaxFrames = 20000;
  std::array<std::pair<int, int>, kPairings> pairings{};
  std::size_t n = 0;
  for (int a = 0; a < 9; ++a)
    for (int b = a; b < 9; ++b) pairings[n++] = {a, b};
  uint64_t frames = 0;
  for (auto _ : state) {
    const auto play = [&](uint64_t p, uint32_t d) {
      const uint64_t seed = duelsim::DuelSeed(1, p, d);
      duelsim::SettingsRandom random{seed};
      const PlayerSettings a = duelsim::SettingsForWord(pairings[p].first, random, 5);
      const PlayerSettings b = duelsim::SettingsForWord(pairings[p].second, random, 5);
      return duelsim::PlayDuel(a, b, seed, kMaxFrames);
    };
    const duelsim::SharedCounts counts =
        duelsim::PlayPairings(kPairings, kDuels, workers, play, [](uint64_t) {});
    // A duel without a result played all its frames.
    for (uint64_t p = 0; p < counts.size(); ++p)
      frames += counts[p].frames + uint64_t{counts[p].noResults} * kMaxFrames;
  }
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["duels/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kPairings * kDuels), benchmark::Counter::kIsRate);
}

void TournamentWorkers(benchmark::internal::Benchmark* b) {
  const auto cores = static_cast<int64_t>(std::max(1u, std::thread::hardware_concurrency()));
  for (int64_t w = 1; w < cores; w *= 2) b->Arg(w);
  b->Arg(cores);
}
BENCHMARK(BM_Tournament)->Apply(TournamentWorkers)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
