/*
 * Real and virtual microseconds are tied by one line, real = realStartUs_ + virtual / speed_;
 * giving up lost time or pacing anew only shifts realStartUs_, while nowUs_ never goes back.
 */
#include "hosts/common/paced_clock.h"

#include <algorithm>
#include <cmath>

namespace pc {

PacedClock::PacedClock(uint64_t realNowUs, double speed, uint64_t greatestLagUs)
    : speed_(speed > 0 ? speed : 1.0),
      greatestLagUs_(greatestLagUs),
      realStartUs_(static_cast<double>(realNowUs)) {}

uint64_t PacedClock::RealUsOf(uint64_t us) const {
  return static_cast<uint64_t>(std::ceil(realStartUs_ + static_cast<double>(us) / speed_));
}

uint64_t PacedClock::VirtualUsOf(uint64_t realNowUs) const {
  const double us = (static_cast<double>(realNowUs) - realStartUs_) * speed_;
  return std::max(nowUs_, us > 0 ? static_cast<uint64_t>(us) : uint64_t{0});
}

uint64_t PacedClock::BeginWait(uint64_t deadlineUs, uint64_t realNowUs) {
  const uint64_t target = std::max(deadlineUs, nowUs_);
  const uint64_t due = RealUsOf(target);
  // With a greatest lag of 50000, a wait due at 1000000 that begins at 1080000 moves the start by
  // 80000, so the result is 1080000 and the wait ends at once.
  if (realNowUs > due + greatestLagUs_) realStartUs_ += static_cast<double>(realNowUs - due);
  return RealUsOf(target);
}

void PacedClock::PaceFrom(uint64_t realNowUs) {
  realStartUs_ = static_cast<double>(realNowUs) - static_cast<double>(nowUs_) / speed_;
}

uint64_t PacedClock::WakeAt(uint64_t realNowUs, uint64_t deadlineUs) {
  const uint64_t at = std::min(std::max(VirtualUsOf(realNowUs), nowUs_ + 1), deadlineUs);
  MoveTo(at);
  return nowUs_;
}

}  // namespace pc
