// The input delay during a duel: both seats' asks and the delay in force, and what a seat asks
// for from the round trips it measures.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hosts/net/delay_following.h"

namespace {

using pc::net::DelayAgreement;
using pc::net::DelayFollower;

TEST(NetDelayAgreement, TheGreaterOfTheTwoSeatsAsksInForceHolds) {
  DelayAgreement agreed(100'000);
  EXPECT_TRUE(agreed.Ask(0, 500'000, 200'000));  // the left asks more from 500 ms
  EXPECT_TRUE(agreed.Ask(1, 800'000, 60'000));   // the right less from 800 ms
  EXPECT_TRUE(agreed.Ask(0, 900'000, 60'000));   // and the left too from 900 ms
  EXPECT_TRUE(agreed.Ask(1, 900'000, 300'000));  // the right more again, from the same moment
  struct Case {
    uint64_t clockUs, delayUs;
  };
  const std::vector<Case> cases = {
      {0, 100'000},       {499'999, 100'000}, {500'000, 200'000}, {799'999, 200'000},
      {800'000, 200'000}, {899'999, 200'000}, {900'000, 300'000}, {5'000'000, 300'000},
  };
  for (const Case& c : cases) EXPECT_EQ(agreed.At(c.clockUs), c.delayUs) << c.clockUs;
  EXPECT_EQ(agreed.Greatest(), 300'000u);
  // Where the clock has come, what came before is dropped, and nothing changes from there on.
  agreed.Reached(850'000);
  EXPECT_EQ(agreed.At(850'000), 200'000u);
  EXPECT_EQ(agreed.At(900'000), 300'000u);
  EXPECT_EQ(agreed.LastFrom(0), 900'000u);
  EXPECT_EQ(agreed.LastAsked(1), 300'000u);
}

TEST(NetDelayAgreement, AnAskGoingBackOrPastThePendingBoundIsRefused) {
  DelayAgreement agreed(100'000);
  ASSERT_TRUE(agreed.Ask(1, 400'000, 150'000));
  EXPECT_FALSE(agreed.Ask(1, 399'999, 50'000));
  EXPECT_EQ(agreed.At(1'000'000), 150'000u);
  for (uint64_t n = 1; n < DelayAgreement::kMostPending; ++n)
    ASSERT_TRUE(agreed.Ask(0, 1'000'000 + n, 100'000 + n)) << n;
  EXPECT_TRUE(agreed.Ask(0, 2'000'000, 100'000));  // the handshake's and 64 asks
  EXPECT_FALSE(agreed.Ask(0, 2'000'001, 100'000));
  // Once the clock has come past them, there is room again.
  agreed.Reached(2'000'000);
  EXPECT_TRUE(agreed.Ask(0, 2'000'001, 100'000));
}

// A follower whose Pings come back after `roundTripUs`, one every half second, from `nowUs`:
// the asks it made, and the real time after.
uint64_t Measure(DelayFollower& follower, uint64_t nowUs, uint64_t roundTripUs, int pings,
                 std::vector<uint64_t>& asks) {
  for (int sent = 0; sent < pings;) {
    if (std::optional<uint64_t> token = follower.PingDue(nowUs)) {
      follower.Pong(*token, nowUs + roundTripUs, nowUs + roundTripUs);
      ++sent;
    }
    if (std::optional<uint64_t> ask = follower.AskDue(nowUs)) asks.push_back(*ask);
    nowUs += 10'000;
  }
  return nowUs;
}

TEST(NetDelayFollower, AsksForMoreOnceTheWayIsLongerAndForLessOnlyAfterAWholeShortWindow) {
  DelayFollower follower(60'000, 10'000, 0);
  EXPECT_EQ(follower.RoundTripUs(), 10'000u);  // the handshake's, until one is measured
  std::vector<uint64_t> asks;
  // A way as the handshake's asks for nothing new.
  uint64_t now = Measure(follower, 0, 12'000, 10, asks);
  EXPECT_TRUE(asks.empty());
  EXPECT_EQ(follower.RoundTripUs(), 12'000u);
  // A round trip of 300 ms: half of it and 50 ms, within the window of measures that shows it.
  now = Measure(follower, now, 300'000, 1, asks);
  ASSERT_EQ(asks, std::vector<uint64_t>{200'000});
  EXPECT_EQ(follower.RoundTripUs(), 300'000u);
  EXPECT_EQ(follower.ShortestRoundTripUs(), 12'000u);  // the way itself, for the horizons
  // 40 ms less: not yet, while the long one is among the last eight.
  now = Measure(follower, now, 220'000, 7, asks);
  EXPECT_EQ(asks.size(), 1u);
  now = Measure(follower, now, 220'000, 2, asks);
  EXPECT_EQ(asks.back(), 160'000u);
  // A change under 20 ms is no new ask.
  now = Measure(follower, now, 200'000, 12, asks);
  EXPECT_EQ(asks.size(), 2u);
  EXPECT_EQ(follower.RoundTripUs(), 200'000u);
}

TEST(NetDelayFollower, OnlyTheAnswerToThePingWaitedForMeasuresTheWay) {
  DelayFollower follower(60'000, 10'000, 0);
  EXPECT_EQ(follower.PingDue(100'000), std::nullopt);  // not yet half a second
  const std::optional<uint64_t> token = follower.PingDue(500'000);
  ASSERT_TRUE(token);
  EXPECT_EQ(follower.PingDue(1'100'000), std::nullopt);                 // one at a time
  follower.Pong(*token - 1, 600'000, 600'000);                          // a stranger's token
  follower.Pong(*token + DelayFollower::kHeldBound, 600'000, 600'000);  // the next Ping's
  follower.Pong(3, 600'000, 600'000);                                   // a handshake's
  EXPECT_EQ(follower.RoundTripUs(), 10'000u);
  // Read at 650 ms by a look whose last one before was at 610 ms: it came in between, at about
  // 630 ms; and the other machine held the Ping 20 ms before it looked.
  const uint64_t answer = DelayFollower::AnswerToken(*token, 540'000, 580'000);
  EXPECT_EQ(answer, *token + 20'000);
  follower.Pong(answer, 610'000, 650'000);
  EXPECT_EQ(follower.RoundTripUs(), 110'000u);
  follower.Pong(*token, 2'000'000, 2'000'000);  // twice: the second is no measure
  EXPECT_EQ(follower.RoundTripUs(), 110'000u);
  // A Ping never answered is given up after two seconds, and the next goes.
  const std::optional<uint64_t> lost = follower.PingDue(1'150'000);
  ASSERT_TRUE(lost);
  EXPECT_EQ(follower.PingDue(3'000'000), std::nullopt);
  const std::optional<uint64_t> next = follower.PingDue(3'150'000);
  ASSERT_TRUE(next);
  // Read by a look whose last one was before the Ping went: it came after the Ping, between.
  follower.Pong(*next, 3'000'000, 3'250'000);
  EXPECT_EQ(follower.ShortestRoundTripUs(), 50'000u);
}

}  // namespace
