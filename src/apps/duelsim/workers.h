// The worker processes that play a tournament's duels.
//
// The game keeps its fighters and its random source in globals, as a single-threaded DOS game
// does. Rather than change that, a tournament runs its duels in worker processes: each worker
// owns a private copy of the game's globals, and every duel sets up its fighters and seeds the
// random source from its own seed, so the results do not depend on which worker played it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "apps/duelsim/duel_runner.h"

namespace duelsim {

// Plays job i for every i below `jobs` on `workers` processes (the calling one when workers is
// 1) and returns the results in job order. `progress` is called now and then in the calling
// process with the number of jobs done. Throws std::runtime_error when the workers cannot be
// started or one of them fails.
std::vector<DuelResult> RunJobs(uint64_t jobs, unsigned workers,
                                const std::function<DuelResult(uint64_t)>& play,
                                const std::function<void(uint64_t)>& progress);

}  // namespace duelsim
