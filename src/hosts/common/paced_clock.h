// The clock of a host that runs in real time (the window, the page): paced virtual time.
//
// The PC's clock moves only where the game waits, and then to the moment it waits for, while
// the host sleeps in real time until that moment comes; so the game sees exactly the times the
// headless host gives it, and a session replays the same anywhere. The rules:
//  - The clock is never ahead of real time: a wait ends when real time reaches its deadline,
//    or earlier when the host takes input, and then at the moment that input came.
//  - The clock may trail real time by up to `greatestLagUs` (the jitter of the desktop's
//    timers and of drawing): the next waits end at once until it has caught up, which keeps
//    the pace even.
//  - A host that falls further behind (a dragged window, a stalled desktop, a hidden tab)
//    makes the clock wait: the time it lost is given up, the clock continues from where it
//    stood, and the next moments are paced from now. It never catches up in a burst.
#pragma once

#include <cstdint>

namespace pc {

inline constexpr uint64_t kGreatestLagUs = 50000;

class PacedClock {
 public:
  // `speed`: how many times faster than real time the clock runs (above 1 only for tests).
  explicit PacedClock(uint64_t realNowUs, double speed = 1.0,
                      uint64_t greatestLagUs = kGreatestLagUs);

  uint64_t NowUs() const { return nowUs_; }

  // A wait for `deadlineUs` begins at real time `realNowUs`: when real time has fallen more
  // than the greatest lag behind the deadline, the lost time is given up. Returns the real
  // time at which the deadline comes.
  uint64_t BeginWait(uint64_t deadlineUs, uint64_t realNowUs);
  // The real time at which the clock will stand at `us`.
  uint64_t RealUsOf(uint64_t us) const;
  // The moment of the clock that real time `realNowUs` stands for (never before the clock).
  uint64_t VirtualUsOf(uint64_t realNowUs) const;
  // The wait ended with input taken at real time `realNowUs`, before its deadline: the clock
  // moves to that moment, at least 1 µs on from where the wait began and at most to the
  // deadline. Returns the clock.
  uint64_t WakeAt(uint64_t realNowUs, uint64_t deadlineUs);
  // The clock moves on to `us` (the deadline of a wait, reached); never back.
  void MoveTo(uint64_t us) {
    if (us > nowUs_) nowUs_ = us;
  }
  // The clock ran ahead of real time without pacing (a watcher of a duel catching up): from
  // real time `realNowUs` on, its moments are paced again from where it stands.
  void PaceFrom(uint64_t realNowUs);

 private:
  double speed_;
  uint64_t greatestLagUs_;
  uint64_t nowUs_ = 0;
  double realStartUs_;  // the real time at which the clock stood at 0
};

}  // namespace pc
