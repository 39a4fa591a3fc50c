// The pieces of the handshake before a duel that the direct connection (connection.cpp) and the
// relay (relay_client.cpp) share: what comes after the Hellos is the same on either way.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "hosts/net/connection.h"
#include "hosts/net/lockstep.h"
#include "hosts/net/protocol.h"

namespace pc::net {

// Microseconds of a steady clock, and deadlines on it.
uint64_t NowUs();
uint64_t DeadlineAfter(uint64_t timeoutUs);
uint64_t LeftUntil(uint64_t deadlineUs);
// "5 s", "0.5 s".
std::string Seconds(uint64_t us);

// What is wrong with an input delay asked for, "--delay: ..."; empty when nothing is.
std::string DelayFault(std::optional<uint64_t> delayUs);
// Why `frame`, the first of a machine, is not the Hello of a machine in the role `wanted`;
// empty when it is.
std::string HelloFault(const Frame& frame, Role wanted);
// What the other machine sent instead of what the handshake waits for, as the line of the
// failure.
std::string Unexpected(const Frame& frame, std::string_view waitingFor);
// Why the link failed, as it says, once a send found it gone.
std::string FailureOf(Link& link);
// The round trip of a joining machine that has sent a good Hello: the longest of kPings, or
// nothing with the line of the failure in `why`.
std::optional<uint64_t> MeasureRoundTrip(Link& link, const HandshakeTimes& times, std::string& why);
// The joining machine, its Hello sent: checks the opening machine's, answers its Pings and
// takes its Start. Nothing with one line in `error` (and the link closed) when any of it fails.
std::optional<DuelStart> AnswerOpener(std::unique_ptr<Link> link, const Hello& joiner,
                                      std::string& error, const HandshakeTimes& times);

}  // namespace pc::net
