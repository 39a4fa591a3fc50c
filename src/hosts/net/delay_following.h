// Following the connection during a duel: the input delay is not only what the handshake
// measured. Each seat measures the round trip as the duel goes (a Ping every half second of
// real time, answered at the other machine's next look at the link) and asks for the delay
// that the connection now needs (Delay frames, protocol.h), a larger one as soon as the way
// gets longer, a smaller one once it has been shorter for a while. Both machines keep both
// seats' asks, each from its moment of the clock on, and stamp their inputs with the greater
// of the two in force (DelayAgreement): from each moment on the two follow the same delay.
//
// Inputs travel with their moments, so a recording plays the same whatever delay the duel had.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace pc::net {

// Both seats' asks for an input delay, each from a moment of the clock on.
class DelayAgreement {
 public:
  // Asks of one seat not yet in force, at most: more means the other machine floods this one.
  static constexpr std::size_t kMostPending = 64;

  // Until a seat's first ask, it asks for the delay the handshake agreed.
  explicit DelayAgreement(uint64_t delayUs);

  // `seat` (0 left, 1 right) asks for `delayUs` from the clock's moment `fromUs` on. False, and
  // nothing taken, when the moment goes back before its last ask's, or kMostPending are
  // waiting.
  bool Ask(int seat, uint64_t fromUs, uint64_t delayUs);
  // The delay in force at `clockUs`: the greater of the two seats' asks in force there.
  uint64_t At(uint64_t clockUs) const;
  // The clock has come to `clockUs` and goes no further back: asks overtaken there are dropped.
  void Reached(uint64_t clockUs);
  // The greatest delay either seat has asked for in the duel: no input of the other machine
  // can come further ahead of this machine's horizon.
  uint64_t Greatest() const { return greatestUs_; }
  // The moment of `seat`'s last ask (0 for the handshake's).
  uint64_t LastFrom(int seat) const { return asks_[seat].back().fromUs; }
  // The delay of `seat`'s last ask, in force or not.
  uint64_t LastAsked(int seat) const { return asks_[seat].back().delayUs; }

 private:
  struct Asked {
    uint64_t fromUs, delayUs;
  };
  // In the order of their moments; the first one in force.
  std::array<std::deque<Asked>, 2> asks_;
  uint64_t greatestUs_;
};

// What this machine asks for, from the round trips it measures.
class DelayFollower {
 public:
  // A Ping goes this often, in real time; one waits for its Pong at a time, and one whose Pong
  // has not come in kPongWithinUs is given up.
  static constexpr uint64_t kPingEveryUs = 500'000;
  static constexpr uint64_t kPongWithinUs = 2'000'000;
  // The round trip followed is the longest of the last kRoundTrips (4 s of them): its jitter
  // counts as the way.
  static constexpr std::size_t kRoundTrips = 8;
  // A new ask differs from the last by this much at least, and comes this long after it at
  // the earliest (real time).
  static constexpr uint64_t kLeastChangeUs = 20'000;
  static constexpr uint64_t kAskEveryUs = 2'000'000;

  // `askedUs`, the delay the handshake agreed, and the round trip it measured.
  DelayFollower(uint64_t askedUs, uint64_t roundTripUs, uint64_t nowUs);

  // The token of a Ping to send now, if one is due (real time `nowUs`).
  std::optional<uint64_t> PingDue(uint64_t nowUs);
  // A Pong came back with `token`, read at `nowUs` by a look at the link whose last look before
  // was at `lookedBeforeUs`: it came in between, and the round trip is taken from the middle
  // of that time, so that how often this machine looks does not count as the way. The other
  // machine adds to the token how long it held the Ping before it looked (AnswerToken), which
  // does not count either. A round trip when it answers the Ping waited for.
  void Pong(uint64_t token, uint64_t lookedBeforeUs, uint64_t nowUs);
  // The token of the Pong that answers a Ping of `token` read at `nowUs` by a look whose last
  // one before was at `lookedBeforeUs`: the token and the time the Ping waited, about half of
  // the time between the looks (less than kHeldBound).
  static uint64_t AnswerToken(uint64_t token, uint64_t lookedBeforeUs, uint64_t nowUs);
  // The Pings' tokens step by this much, and what an answer adds stays below it.
  static constexpr uint64_t kHeldBound = uint64_t{1} << 20;
  // The delay to ask for now, if a new ask is due.
  std::optional<uint64_t> AskDue(uint64_t nowUs);
  // The round trip followed now: the longest of the last ones measured (the handshake's until
  // one has been). Each may count a while the other machine took to look at the link, or this
  // one; the shortest of them is the way itself, as near as it is known.
  uint64_t RoundTripUs() const;
  uint64_t ShortestRoundTripUs() const;

 private:
  uint64_t askedUs_;
  uint64_t handshakeRoundTripUs_;
  uint64_t lastAskUs_;
  uint64_t lastPingUs_;
  std::optional<uint64_t> waitingFor_;      // the token of the Ping sent and not yet answered
  uint64_t nextToken_ = uint64_t{1} << 40;  // apart from the handshake's tokens
  std::deque<uint64_t> roundTrips_;
};

}  // namespace pc::net
