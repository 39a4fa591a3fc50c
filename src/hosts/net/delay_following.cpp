/*
 * Keeps both seats' asks for an input delay in queues ordered by moment, and decides from measured
 * round trips when this machine asks for another. PingDue hands out a token, Pong turns the
 * matching answer into a round trip, and AskDue derives a delay from the window of these.
 * DelayAgreement works on the duel's clock, DelayFollower on the real time its caller passes in.
 */
#include "hosts/net/delay_following.h"

#include <algorithm>

#include "hosts/net/handshake.h"

namespace pc::net {

DelayAgreement::DelayAgreement(uint64_t delayUs) : greatestUs_(delayUs) {
  for (auto& asks : asks_) asks.push_back(Asked{0, delayUs});
}

bool DelayAgreement::Ask(int seat, uint64_t fromUs, uint64_t delayUs) {
  std::deque<Asked>& asks = asks_[seat];
  if (fromUs < asks.back().fromUs || asks.size() > kMostPending) return false;
  // A second ask from the same moment takes the place of the first.
  if (fromUs == asks.back().fromUs && asks.size() > 1) asks.pop_back();
  // The size test above keeps a lone entry even at an equal moment, so front() and back() are
  // always valid; At then lets the later entry win.
  asks.push_back(Asked{fromUs, delayUs});
  greatestUs_ = std::max(greatestUs_, delayUs);
  return true;
}

uint64_t DelayAgreement::At(uint64_t clockUs) const {
  uint64_t delay = 0;
  for (const std::deque<Asked>& asks : asks_) {
    uint64_t inForce = asks.front().delayUs;
    for (const Asked& asked : asks) {
      if (asked.fromUs > clockUs) break;
      inForce = asked.delayUs;
    }
    delay = std::max(delay, inForce);
  }
  return delay;
}

void DelayAgreement::Reached(uint64_t clockUs) {
  // The front goes only when the ask behind it is in force too, so one entry remains for At to
  // start from.
  for (std::deque<Asked>& asks : asks_)
    while (asks.size() > 1 && asks[1].fromUs <= clockUs) asks.pop_front();
}

DelayFollower::DelayFollower(uint64_t askedUs, uint64_t roundTripUs, uint64_t nowUs)
    : askedUs_(askedUs),
      handshakeRoundTripUs_(roundTripUs),
      lastAskUs_(nowUs),
      lastPingUs_(nowUs) {}

std::optional<uint64_t> DelayFollower::PingDue(uint64_t nowUs) {
  const uint64_t since = nowUs - std::min(lastPingUs_, nowUs);
  // A Ping still unanswered after kPongWithinUs is replaced here; its late Pong then has a token
  // below waitingFor_ and is ignored.
  if (waitingFor_ ? since < kPongWithinUs : since < kPingEveryUs) return std::nullopt;
  lastPingUs_ = nowUs;
  waitingFor_ = nextToken_;
  nextToken_ += kHeldBound;
  return waitingFor_;
}

void DelayFollower::Pong(uint64_t token, uint64_t lookedBeforeUs, uint64_t nowUs) {
  // Anything but the answer to the Ping waited for (a late one, a stranger's token) is no
  // measure of the way.
  if (!waitingFor_ || token < *waitingFor_ || token - *waitingFor_ >= kHeldBound) return;
  const uint64_t held = token - *waitingFor_;
  waitingFor_.reset();
  const uint64_t sent = std::min(lastPingUs_, nowUs);
  const uint64_t after = std::clamp(lookedBeforeUs, sent, nowUs);
  // Sent at 0, last look at 30000, read at 50000: the arrival is taken as 40000, and with 5000
  // held the round trip is 35000.
  const uint64_t measured = after + (nowUs - after) / 2 - sent;
  roundTrips_.push_back(measured - std::min(held, measured));
  if (roundTrips_.size() > kRoundTrips) roundTrips_.pop_front();
}

uint64_t DelayFollower::AnswerToken(uint64_t token, uint64_t lookedBeforeUs, uint64_t nowUs) {
  const uint64_t waited = (nowUs - std::min(lookedBeforeUs, nowUs)) / 2;
  // The cap keeps the answer below the next Ping's token, so Pong can split token and held time
  // again.
  return token + std::min(waited, kHeldBound - 1);
}

uint64_t DelayFollower::RoundTripUs() const {
  if (roundTrips_.empty()) return handshakeRoundTripUs_;
  return *std::max_element(roundTrips_.begin(), roundTrips_.end());
}

uint64_t DelayFollower::ShortestRoundTripUs() const {
  if (roundTrips_.empty()) return handshakeRoundTripUs_;
  return *std::min_element(roundTrips_.begin(), roundTrips_.end());
}

std::optional<uint64_t> DelayFollower::AskDue(uint64_t nowUs) {
  if (roundTrips_.empty() || nowUs - std::min(lastAskUs_, nowUs) < kAskEveryUs) return std::nullopt;
  const uint64_t wanted = ChosenDelayUs(RoundTripUs());
  // A smaller delay only on a whole window of round trips measured in the duel.
  if (wanted < askedUs_ && roundTrips_.size() < kRoundTrips) return std::nullopt;
  const uint64_t change = wanted > askedUs_ ? wanted - askedUs_ : askedUs_ - wanted;
  if (change < kLeastChangeUs) return std::nullopt;
  askedUs_ = wanted;
  lastAskUs_ = nowUs;
  return wanted;
}

}  // namespace pc::net
