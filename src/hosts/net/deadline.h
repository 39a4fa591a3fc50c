// Real time for the waits of the network layer: microseconds of a steady clock, deadlines on
// it, and how a wait's length is written in a line. The TCP link, the handshake and the
// relay's rooms give every wait its deadline with these.
#pragma once

#include <cstdint>
#include <string>

namespace pc::net {

// Microseconds of a steady clock, and deadlines on it.
uint64_t NowUs();
uint64_t DeadlineAfter(uint64_t timeoutUs);
uint64_t LeftUntil(uint64_t deadlineUs);
// "5 s", "0.5 s".
std::string Seconds(uint64_t us);

}  // namespace pc::net
