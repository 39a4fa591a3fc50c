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

// How often a wait that the player can give up (closing the program while the machines meet)
// asks whether to: a close is honoured within twice this, the last wait for the other machine
// to take the close included.
inline constexpr uint64_t kStopAskedEveryUs = 50'000;

}  // namespace pc::net
