// The worker processes that play a tournament's duels.
//
// The game keeps its fighters and its random source in globals, as a single-threaded DOS game
// does. Rather than change that, a tournament runs its duels in worker processes: each worker
// owns a private copy of the game's globals, and every duel sets up its fighters and seeds the
// random source from its own seed, so the results do not depend on which worker played it.
//
// The workers count each duel into its pairing's counts as it ends, in memory shared with the
// calling process; no duel's result is kept, so a tournament needs the same memory whatever its
// number of duels. Sums do not depend on the order of their terms: the counts are the same
// whichever worker played which duel.
//
// No worker outlives the calling process: each asks the kernel to kill it when its parent
// ends, however it ends, and one that finds its parent gone already ends at once. While the
// workers run, SIGTERM, SIGINT and SIGHUP to the calling process end and reap them before
// PlayPairings throws StopSignal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "apps/duelsim/duel_runner.h"

namespace duelsim {

// The duels of one pairing: wins of its first and of its second fighter, draws, duels without
// a result, and the frames of the duels that ended.
struct PairingCounts {
  uint32_t firstWins;
  uint32_t secondWins;
  uint32_t draws;
  uint32_t noResults;
  uint64_t frames;
};

// The counts of every pairing, all zero at first, in memory that worker processes started
// later share. Throws std::bad_alloc when the memory cannot be had.
class SharedCounts {
 public:
  explicit SharedCounts(uint64_t pairings);
  ~SharedCounts();
  SharedCounts(SharedCounts&& other) noexcept;
  SharedCounts(const SharedCounts&) = delete;
  SharedCounts& operator=(const SharedCounts&) = delete;
  SharedCounts& operator=(SharedCounts&&) = delete;

  uint64_t size() const { return size_; }
  const PairingCounts& operator[](uint64_t pairing) const { return counts_[pairing]; }
  PairingCounts& operator[](uint64_t pairing) { return counts_[pairing]; }

 private:
  PairingCounts* counts_ = nullptr;
  uint64_t size_ = 0;
  std::size_t bytes_ = 0;
};

// Thrown by PlayPairings when the program was told to stop by `signal` (SIGTERM, SIGINT or
// SIGHUP) while its workers ran; they have been ended and reaped by then. A signal the program
// was started with ignored (nohup, a background job) stays ignored, by it and its workers.
struct StopSignal {
  int signal;
};

// Plays duel d of pairing p for every p below `pairings` and d below `duels` on `workers`
// processes (the calling one when workers is 1) and returns the counts of every pairing.
// `play(p, d)` plays one duel and says how it went for the pairing's first fighter:
// outLeftWins when the first won, outRightWins when the second did. `progress` is called now
// and then in the calling process with the number of duels done. Throws std::runtime_error
// when the workers cannot be started or one of them fails, StopSignal as above.
SharedCounts PlayPairings(uint64_t pairings, uint32_t duels, unsigned workers,
                          const std::function<DuelResult(uint64_t, uint32_t)>& play,
                          const std::function<void(uint64_t)>& progress);

}  // namespace duelsim
