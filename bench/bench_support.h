// What the benchmark programs share: a stand-in PC with the screen up, and the yardstick every
// drawing figure is read against, a plain copy of one 64000-byte frame in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "graphics/screen.h"
#include "hosts/headless/headless_host.h"
#include "pc/machine.h"
#include "platform/runtime.h"
#include "test_files.h"

namespace bench {

// Runs `body` as the program in `folder`, with graphics mode and a cleared back buffer.
inline void OnScreen(const std::filesystem::path& folder, const std::function<void()>& body) {
  pc::HeadlessOptions options;
  options.echoConsole = false;
  pc::HeadlessHost host(options);
  pc::MachineSettings settings;
  settings.workingDirectory = folder;
  pc::Machine machine(settings, host);
  machine.RunProgram([&] {
    StartRunTime();
    test::StartScreen();
    body();
    test::StopScreen();
  });
}

inline void Memcpy64000(benchmark::State& state) {
  std::vector<uint8_t> from(kFrameBytes, 7), to(kFrameBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kFrameBytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}

}  // namespace bench
