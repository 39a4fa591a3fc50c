// Duels without a screen, for duelsim and its benchmark: a whole computer-against-computer
// duel on the fight screen's rules (AdvanceDuel), the seeds of a tournament's duels and the
// worker processes that play them.
//
// The game keeps its fighters and its random source in globals, as a single-threaded DOS game
// does. Rather than change that, a tournament runs its duels in worker processes: each worker
// owns a private copy of the game's globals, and every duel sets up its fighters and seeds the
// random source from its own seed, so the results do not depend on which worker played it.
#pragma once

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "duel/fight_screen.h"
#include "duel/records.h"
#include "options/rating.h"
#include "platform/runtime.h"

namespace duelsim {

enum DuelOutcome : uint8_t { outLeftWins, outRightWins, outDraw, outNoResult };

struct DuelResult {
  uint32_t frames;  // frames played until a fighter lay dead, or the frame limit
  uint8_t outcome;  // DuelOutcome
};

// Plays one duel between two computer fighters from the given settings and seed, until a
// fighter lies dead or `maxFrames` frames have passed.
inline DuelResult PlayDuel(const PlayerSettings& left, const PlayerSettings& right, uint64_t seed,
                           uint32_t maxFrames) {
  Players[1] = left;
  Players[2] = right;
  Players[1].control = ctlComputer;
  Players[2].control = ctlComputer;
  SetUpFighters();
  SeedRandom(seed);
  std::array<uint8_t, 3> commands = {cmdNone, cmdNone, cmdNone};
  for (uint32_t frame = 1; frame <= maxFrames; ++frame) {
    AdvanceDuel(commands);
    const bool dead1 = LiesDead(Fighters[1]);
    const bool dead2 = LiesDead(Fighters[2]);
    if (dead1 || dead2) {
      const uint8_t outcome = dead1 && dead2 ? outDraw : dead2 ? outLeftWins : outRightWins;
      return DuelResult{frame, outcome};
    }
  }
  return DuelResult{maxFrames, outNoResult};
}

// ---- Seeds ---------------------------------------------------------------------------------

// splitmix64's finaliser: spreads every bit of the input over the output.
constexpr uint64_t Mix(uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The seed of one duel of a tournament, from the tournament's seed, the pairing and the duel's
// number within the pairing: the same duel gets the same seed in every run and every worker.
constexpr uint64_t DuelSeed(uint64_t seed, uint64_t pairing, uint64_t duel) {
  return Mix(Mix(Mix(seed) ^ pairing) ^ (duel * 0xD1B54A32D192ED03ull));
}

// A small generator for the tournament's own choices (the settings drawn for a rating word),
// apart from the game's random source.
struct SettingsRandom {
  uint64_t state;
  uint64_t Next() { return Mix(state++); }
  uint8_t Percent() {  // 0 to 100, uniform by rejection
    for (;;) {
      const uint64_t r = Next() >> 57;  // 0 to 127
      if (r <= 100) return static_cast<uint8_t>(r);
    }
  }
};

// Settings whose rating is RatingWords[word], uniformly among all such settings.
inline PlayerSettings SettingsForWord(int word, SettingsRandom& random, uint8_t lives) {
  const std::string_view wanted = RatingWords[static_cast<std::size_t>(word)];
  for (;;) {
    const uint8_t attack = random.Percent();
    const uint8_t defence = random.Percent();
    const uint8_t approach = random.Percent();
    if (RatingText(attack, defence, approach) == wanted)
      return PlayerSettings{1, ctlComputer, lives, attack, defence, approach};
  }
}

// ---- Worker processes ----------------------------------------------------------------------

// Plays job i for every i below `jobs` on `workers` processes (the calling one when workers is
// 1) and returns the results in job order. `progress` is called now and then in the calling
// process with the number of jobs done.
inline std::vector<DuelResult> RunJobs(uint64_t jobs, unsigned workers,
                                       const std::function<DuelResult(uint64_t)>& play,
                                       const std::function<void(uint64_t)>& progress) {
  constexpr uint64_t kChunk = 16;
  std::vector<DuelResult> results(jobs);
  if (workers <= 1 || jobs <= kChunk) {
    for (uint64_t i = 0; i < jobs; ++i) {
      results[i] = play(i);
      if ((i + 1) % kChunk == 0 || i + 1 == jobs) progress(i + 1);
    }
    return results;
  }

  static_assert(std::atomic<uint64_t>::is_always_lock_free,
                "counters shared between processes must be lock-free");
  struct Shared {
    std::atomic<uint64_t> next;
    std::atomic<uint64_t> done;
  };
  const std::size_t bytes = sizeof(Shared) + jobs * sizeof(DuelResult);
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::runtime_error("cannot map memory for the workers");
  auto* shared = new (memory) Shared{};
  auto* sharedResults = reinterpret_cast<DuelResult*>(static_cast<char*>(memory) + sizeof(Shared));

  std::vector<pid_t> children;
  for (unsigned w = 0; w < workers; ++w) {
    const pid_t pid = fork();
    if (pid == 0) {
      SetRandomScript(nullptr);
      for (;;) {
        const uint64_t first = shared->next.fetch_add(kChunk);
        if (first >= jobs) break;
        const uint64_t last = std::min(jobs, first + kChunk);
        for (uint64_t i = first; i < last; ++i) sharedResults[i] = play(i);
        shared->done.fetch_add(last - first);
      }
      _exit(0);
    }
    if (pid < 0) break;  // fewer workers than asked; the ones started do all the work
    children.push_back(pid);
  }
  if (children.empty()) {
    munmap(memory, bytes);
    throw std::runtime_error("cannot start a worker process");
  }

  bool failed = false;
  std::size_t running = children.size();
  while (running > 0) {
    for (pid_t& pid : children) {
      if (pid <= 0) continue;
      int status = 0;
      const pid_t ended = waitpid(pid, &status, WNOHANG);
      if (ended == pid || (ended < 0 && errno != EINTR)) {
        if (ended != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) failed = true;
        pid = 0;
        --running;
      }
    }
    progress(shared->done.load());
    if (running > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const bool complete = shared->done.load() == jobs;
  std::copy(sharedResults, sharedResults + jobs, results.begin());
  munmap(memory, bytes);
  if (failed || !complete) throw std::runtime_error("a worker process failed");
  return results;
}

}  // namespace duelsim
