/*
 * Reads a steady clock in microseconds and turns timeouts into deadlines and back into time left,
 * so one deadline can bound several waits.
 */
#include "hosts/net/deadline.h"

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace pc::net {

uint64_t NowUs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

uint64_t DeadlineAfter(uint64_t timeoutUs) {
  const uint64_t now = NowUs();
  // The sum would wrap for a huge timeout, so it stops at UINT64_MAX instead.
  return timeoutUs > UINT64_MAX - now ? UINT64_MAX : now + timeoutUs;
}

std::string Seconds(uint64_t us) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", static_cast<double>(us) / 1e6);
  return text;
}

uint64_t LeftUntil(uint64_t deadlineUs) {
  const uint64_t now = NowUs();
  return deadlineUs > now ? deadlineUs - now : 0;
}

}  // namespace pc::net
