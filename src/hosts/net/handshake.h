// The handshake before a duel, on a direct connection: Hello both ways, the round trip measured
// with Pings, Start with the input delay, and what the machines must agree on. The relay's
// rooms (relay_client.cpp) take the same steps once a room is entered, with the pieces below
// the two ways share.
//
// The other machine is not trusted: every wait has a timeout, and whatever goes wrong ends in
// one printable line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "hosts/net/duel_words.h"
#include "hosts/net/link.h"
#include "hosts/net/listener.h"
#include "hosts/net/protocol.h"
#include "hosts/net/seats.h"
#include "hosts/net/tcp_link.h"

namespace pc::net {

// How long the handshake waits for each thing before it gives up.
struct HandshakeTimes {
  uint64_t helloUs = 5'000'000;     // the opening machine: a connection's Hello
  uint64_t pongUs = 5'000'000;      // the opening machine: the answer to each Ping
  uint64_t connectUs = 10'000'000;  // the joining machine: the name and the connection
  uint64_t answerUs = 10'000'000;   // the joining machine: each frame of the other
  uint64_t closeUs = 1'000'000;     // a connection refused: for the Refuse to get through
  // The opening machine's whole wait for a player; 0 waits as long as it takes.
  uint64_t waitUs = 0;
  // Asked at least every kStopAskedEveryUs by every wait of the handshake and of a room on the
  // relay, the opening machine's, the joining machine's and a watcher's alike: true gives the
  // wait up with a line that says so (the player closed the program).
  std::function<bool()> stopRequested;
};

// The opening machine serves this many connections at once; one more is refused at once.
inline constexpr std::size_t kMostCallers = 16;

// The Pings that measure the round trip, and the least input delay chosen from it.
inline constexpr int kPings = 5;
inline constexpr uint64_t kLeastChosenDelayUs = 50'000;
inline constexpr uint64_t kDelayStepUs = 10'000;

// What the handshake settled: the link to play over, this machine's seat, the input delay, the
// time of day both PCs are switched on at (the opening machine's) and the round trip.
struct DuelStart {
  std::unique_ptr<Link> link;
  Seat seat = Seat::kLeft;
  uint64_t delayUs = 0;
  uint32_t startClockCs = 0;
  // The longest round trip measured; on the joining machine the longest time between two Pings,
  // which is the opening machine's round trip as well (0 when fewer than two came).
  uint64_t roundTripUs = 0;
  // A watcher of a room on the relay (relay_client.h): no seat; `seat` means nothing.
  bool watching = false;
  // Met at the relay: the link is the relay's connection, and its failures are the relay's.
  bool throughRelay = false;
};

// The input delay chosen from the longest round trip. Both PCs are switched on at one real
// moment (the opening machine waits half the round trip after its Start, StartAligned), so an
// input has one way to go, not the whole round trip: half the round trip and kDelayMarginUs
// (the host's wakes, at which horizons go, and what the jitter of a few Pings did not show),
// at least kLeastChosenDelayUs, rounded up to kDelayStepUs, at most kGreatestDelayUs.
inline constexpr uint64_t kDelayMarginUs = 50'000;
uint64_t ChosenDelayUs(uint64_t roundTripUs);

// The delay to play with: the one asked for, raised to the chosen one where it is below what
// the connection needs (half the round trip, the way an input goes), with a line to `say`; the
// chosen one where none was asked.
uint64_t DelayToPlay(std::optional<uint64_t> askedUs, uint64_t roundTripUs, const SayLine& say);

// What makes two machines unable to play in lockstep: a line naming the first difference of
// the build, the data files (by name), extended memory or the heap between this machine's
// Hello and the other's; empty when there is none. The start clock is not one: the joining
// machine takes the opening machine's.
std::string DifferenceOf(const Hello& mine, const Hello& theirs);

// The opening machine (the left seat): serves the connections that come side by side (up to
// kMostCallers), each with its own deadlines, and the first to finish a valid handshake gets
// the seat: its Hello is a joining machine's that does not differ from this one, its round
// trip is measured with kPings Pings, the delay is `delayUs` or the one chosen from it, and
// Start goes to it. A connection that sends nothing valid in time, garbage, a frame of another
// protocol version, the Hello of another opening machine or of a machine that differs, or
// stops answering Pings is refused (a Refuse with why, then closed), `say`s one line and the
// wait goes on. Nothing, with one line in `error`, when the wait ends (`times.waitUs`, or
// `times.stopRequested`).
std::optional<DuelStart> OpenGame(Listener& listener, const Hello& mine,
                                  std::optional<uint64_t> delayUs, const SayLine& say,
                                  std::string& error, const HandshakeTimes& times = {});

// The joining machine (the right seat), on a link connected to the opening machine (Connect,
// listener.h): sends its Hello, checks the other's as the opening machine does, answers Pings
// until Start comes and plays with the opening machine's start clock and the delay of Start.
// Nothing with one line in `error` when any of it fails or the other machine refuses.
std::optional<DuelStart> JoinGame(std::unique_ptr<TcpLink> link, const Hello& mine,
                                  const SayLine& say, std::string& error,
                                  const HandshakeTimes& times = {});

// ---- What the direct connection and the relay share: what comes after the Hellos is the same
// on either way.

// What is wrong with an input delay asked for, "the input delay ..."; empty when nothing is.
std::string DelayFault(std::optional<uint64_t> delayUs);
// Why `frame`, the first of a machine, is not the Hello of a machine in the role `wanted`;
// empty when it is.
std::string HelloFault(const Frame& frame, Role wanted);
// What the other machine sent instead of what the handshake waits for, as the line of the
// failure.
std::string Unexpected(const Frame& frame, std::string_view waitingFor);
// Why the link failed, as it says, once a send found it gone.
std::string FailureOf(Link& link);
// Whether the player asked to give the handshake up (`times.stopRequested`).
bool StopRequested(const HandshakeTimes& times);
// The next frame as Link::Receive gives it within `timeoutUs`, asking `times.stopRequested`
// at least every kStopAskedEveryUs: nothing and `stopped` when it said so.
std::optional<Frame> ReceiveOrStop(Link& link, uint64_t timeoutUs, const HandshakeTimes& times,
                                   std::string& failure, bool& stopped);
// How long a link given up because the player closed the program waits for its last frame to
// get through: a close is honoured at once.
uint64_t CloseUs(const HandshakeTimes& times, bool stopped);
// The round trip of a joining machine that has sent a good Hello: the longest of kPings, or
// nothing with the line of the failure in `why` (and `stopped` when the player gave it up).
std::optional<uint64_t> MeasureRoundTrip(Link& link, const HandshakeTimes& times, std::string& why,
                                         bool& stopped);
// The joining machine, its Hello sent: checks the opening machine's, answers its Pings and
// takes its Start. Nothing with one line in `error` (and the link closed) when any of it fails
// or the player gives it up.
std::optional<DuelStart> AnswerOpener(std::unique_ptr<Link> link, const Hello& joiner,
                                      std::string& error, const HandshakeTimes& times);

}  // namespace pc::net
