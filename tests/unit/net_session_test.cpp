// The duel session as a host drives it, over a scripted link and a clock of real time the tests
// move by hand: how far each wait may go, when it is held and when that is said, when this
// machine's horizon goes, what each ending tells the host to do, a watcher's end, and a peer
// whose run stopped short of the game's end.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/game_keys.h"
#include "hosts/common/input_path.h"
#include "hosts/net/duel_session.h"
#include "hosts/net/lockstep.h"
#include "hosts/net/protocol.h"
#include "pc/scancodes.h"
#include "queue_link.h"
#include "test_machine.h"

namespace {

using pc::kNever;
using pc::net::AfterDuel;
using pc::net::Bye;
using pc::net::ByeCode;
using pc::net::DuelEvent;
using pc::net::DuelSession;
using pc::net::Ending;
using pc::net::Frame;
using pc::net::Horizon;
using pc::net::Input;
using pc::net::Lockstep;
using pc::net::Screen;
using pc::net::Seat;
using pc::net::Seated;
using pc::net::WaitPlan;
using pc::test::QueueLink;

constexpr uint64_t kDelayUs = 100'000;

// This machine's session facing a hand-written other machine (or relay): `in` is what comes,
// `out` what this machine sent.
struct Session {
  explicit Session(bool watching = false, Seat seat = Seat::kLeft) {
    const pc::net::SeatKeys keys(apps::DuelGameKeys());
    std::unique_ptr<Lockstep> rule;
    auto clock = [this] { return realUs; };
    if (watching) {
      rule = std::make_unique<pc::net::WatcherLockstep>(link, keys, kDelayUs, clock);
    } else {
      rule = std::make_unique<pc::net::SeatLockstep>(link, keys, seat, kDelayUs, clock);
    }
    session = std::make_unique<DuelSession>(
        std::move(rule), [this] { return screen; }, clock);
  }
  // All the events said so far.
  std::vector<DuelEvent> Events() {
    std::vector<DuelEvent> said;
    while (std::optional<DuelEvent> event = session->TakeEvent()) said.push_back(*event);
    return said;
  }
  std::vector<DuelEvent::Kind> Kinds() {
    std::vector<DuelEvent::Kind> kinds;
    for (const DuelEvent& event : Events()) kinds.push_back(event.kind);
    return kinds;
  }
  template <typename T>
  std::vector<T> Sent() const {
    std::vector<T> found;
    for (const Frame& frame : out)
      if (const T* f = std::get_if<T>(&frame)) found.push_back(*f);
    return found;
  }

  std::deque<Frame> in, out;
  QueueLink link{out, in};
  uint64_t realUs = 0;
  Screen screen = Screen::kDuel;
  std::unique_ptr<DuelSession> session;
  test::TestPc testPc;
  pc::InputPath path;
};

TEST(NetSession, SaysFirstThatTheDuelRunsWithItsDelayAndSeat) {
  Session seat(false, Seat::kRight);
  const std::vector<DuelEvent> said = seat.Events();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].kind, DuelEvent::Kind::kConnected);
  EXPECT_EQ(said[0].delayUs, kDelayUs);
  EXPECT_EQ(said[0].seat, Seat::kRight);
  EXPECT_FALSE(said[0].watching);
  Session watcher(true);
  const std::vector<DuelEvent> watched = watcher.Events();
  ASSERT_EQ(watched.size(), 1u);
  EXPECT_TRUE(watched[0].watching);
}

// The stop is the least of the deadline, the next input and the host's own stop; the clock
// reaches it only within the other machine's horizon, and short of it is held there.
TEST(NetSession, TheClockGoesToTheStopOnlyWithinTheOtherMachinesHorizon) {
  struct Case {
    const char* name;
    uint64_t deadlineUs;
    std::vector<Frame> fromOther;
    uint64_t clockNowUs;
    uint64_t hostStopUs;
    uint64_t stopUs;
    bool reachable;
    uint64_t reachUs;
    bool held;
  };
  const std::vector<Case> cases = {
      {"a deadline within the first delay", 50'000, {}, 0, kNever, 50'000, true, 50'000, false},
      {"a deadline past the other's horizon, real time short of it",
       150'000,
       {},
       40'000,
       kNever,
       150'000,
       false,
       99'999,
       false},
      {"a deadline past the other's horizon, real time at it",
       150'000,
       {},
       120'000,
       kNever,
       150'000,
       false,
       99'999,
       true},
      {"the horizon moved on",
       150'000,
       {Horizon{160'000}},
       120'000,
       kNever,
       150'000,
       true,
       150'000,
       false},
      {"the other's input comes first",
       150'000,
       {Input{120'000, pc::KeyInput::Kind::kPress, *pc::KeyByName("Left")}, Horizon{190'000}},
       0,
       kNever,
       120'000,
       true,
       120'000,
       false},
      {"the host's own stop", 150'000, {Horizon{190'000}}, 0, 70'000, 70'000, true, 70'000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.in.assign(c.fromOther.begin(), c.fromOther.end());
    s.session->BeginWait(0, c.deadlineUs);
    const WaitPlan plan = s.session->Plan(c.clockNowUs, c.hostStopUs);
    EXPECT_EQ(plan.stopUs, c.stopUs);
    EXPECT_EQ(plan.reachable, c.reachable);
    EXPECT_EQ(plan.reachUs, c.reachUs);
    EXPECT_EQ(plan.held, c.held);
    EXPECT_TRUE(plan.paced);
  }
}

TEST(NetSession, AHeldClockSleepsOnTheLinkIsSaidStalledAfterASecondAndResumesWithTheHorizon) {
  Session s;
  s.link.descriptor = 7;
  s.Events();
  s.session->BeginWait(0, 150'000);
  WaitPlan plan = s.session->Plan(120'000);
  ASSERT_TRUE(plan.held);
  EXPECT_EQ(plan.descriptor, 7);
  // Held, it promises at once how far its clock has come, so that it holds nobody in turn.
  ASSERT_EQ(s.Sent<Horizon>().size(), 1u);
  EXPECT_EQ(s.Sent<Horizon>()[0].us, 99'999 + kDelayUs);
  EXPECT_EQ(plan.wakeWithinUs, DuelSession::kStalledUs);
  s.realUs = DuelSession::kStalledUs - 1;
  s.session->Plan(120'000);
  EXPECT_TRUE(s.Events().empty());
  s.realUs = DuelSession::kStalledUs;
  plan = s.session->Plan(120'000);
  EXPECT_EQ(s.Kinds(), std::vector<DuelEvent::Kind>{DuelEvent::Kind::kStalled});
  s.in.push_back(Horizon{180'000});
  plan = s.session->Plan(120'000);
  EXPECT_TRUE(plan.reachable);
  EXPECT_EQ(plan.descriptor, -1);
  EXPECT_EQ(s.Kinds(), std::vector<DuelEvent::Kind>{DuelEvent::Kind::kResumed});
  s.session->Arrive(plan.stopUs, s.path, s.testPc.machine);
  EXPECT_TRUE(s.Events().empty());
}

// Frames that keep the link busy do not keep a clock that waits on the other machine going:
// ten seconds without its horizon moving give it up.
TEST(NetSession, AClockHeldTenSecondsWithoutTheHorizonMovingIsGivenUpWhateverElseComes) {
  Session s;
  s.session->BeginWait(0, 150'000);
  for (uint64_t t = 0; t < Lockstep::kGiveUpUs; t += 500'000) {
    s.realUs = t;
    s.in.push_back(pc::net::Pong{1});
    s.session->Plan(120'000);
    ASSERT_FALSE(s.session->Ended()) << t;
  }
  s.realUs = Lockstep::kGiveUpUs;
  s.in.push_back(pc::net::Pong{1});
  s.session->Plan(120'000);
  ASSERT_TRUE(s.session->Ended());
  EXPECT_EQ(s.session->HowEnded(), Ending::kLost);
  EXPECT_TRUE(s.session->Failed());
  const std::vector<Bye> byes = s.Sent<Bye>();
  ASSERT_EQ(byes.size(), 1u);
  EXPECT_EQ(byes[0].code, ByeCode::kTimedOut);
  const std::vector<DuelEvent> said = s.Events();
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.back().kind, DuelEvent::Kind::kEnded);
  EXPECT_EQ(said.back().after, AfterDuel::kCloseGame);
  EXPECT_EQ(said.back().cause, pc::net::EndCause::kOtherSilent);
  EXPECT_NE(said.back().line.find("10 s"), std::string::npos) << said.back().line;
}

// Each way a duel ends, with what the host does next; once ended, waits go as without it.
TEST(NetSession, EachEndingTellsTheHostWhatToDoNext) {
  using Cause = pc::net::EndCause;
  struct Case {
    const char* name;
    std::vector<Frame> fromOther;
    const char* linkFailure;
    Ending ending;
    AfterDuel after;
    const char* lineHas;
    Cause cause;
    bool throughRelay = false;
    bool farEndClosed = false;
  };
  const std::vector<Case> cases = {
      {"the other player closed the game",
       {Bye{ByeCode::kPlayerClosed, "the window was closed"}},
       "",
       Ending::kOtherLeft,
       AfterDuel::kCloseGame,
       "the window was closed",
       Cause::kOtherClosed},
      {"the other machine gave up on this one",
       {Bye{ByeCode::kTimedOut, "nothing came from the other player for 10 s"}},
       "",
       Ending::kOtherLeft,
       AfterDuel::kCloseGame,
       "10 s",
       Cause::kOtherSilent},
      {"the pictures differ",
       {Bye{ByeCode::kPicturesDiffer, "picture 3"}},
       "",
       Ending::kPicturesDiffer,
       AfterDuel::kStopNow,
       "picture 3",
       Cause::kPicturesDiffer},
      {"the connection was lost",
       {},
       "connection reset by peer",
       Ending::kLost,
       AfterDuel::kCloseGame,
       "reset",
       Cause::kConnectionLost},
      {"the connection to the relay was lost",
       {},
       "the relay closed the connection",
       Ending::kLost,
       AfterDuel::kCloseGame,
       "the relay closed",
       Cause::kRelayClosed,
       true},
      {"the relay shut down",
       {pc::net::Refuse{"the relay is shutting down"}},
       "",
       Ending::kLost,
       AfterDuel::kCloseGame,
       "shutting down",
       Cause::kRelayClosed,
       true},
      {"the relay freed the other seat",
       {pc::net::Vacant{}},
       "",
       Ending::kLost,
       AfterDuel::kCloseGame,
       "connection to the relay",
       Cause::kOtherGone,
       true},
      {"a frame that breaks the rule",
       {Horizon{10}},
       "",
       Ending::kLost,
       AfterDuel::kCloseGame,
       "went back",
       Cause::kBroken},
      {"the other's run stopped short of the game's end",
       {Horizon{140'000}, Bye{ByeCode::kGameEnded, "the game has ended"}},
       "the other player closed the connection",
       Ending::kOtherStopped,
       AfterDuel::kPlayOn,
       "stopped at 140.0 ms",
       Cause::kOtherStopped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    if (c.throughRelay) s.session->Rule().ThroughRelay();
    s.link.farEndClosed = c.farEndClosed;
    s.Events();
    s.in.assign(c.fromOther.begin(), c.fromOther.end());
    s.link.receiveFailure = c.linkFailure;
    s.link.failAfterQueue = true;
    // Waits up to 200 ms, as a paced host would, until the duel has ended.
    WaitPlan plan;
    for (uint64_t clock = 0; clock <= 200'000 && !s.session->Ended(); clock += 10'000) {
      s.session->BeginWait(clock, clock + 10'000);
      plan = s.session->Plan(clock + 10'000);
      if (plan.reachable) s.session->Arrive(plan.stopUs, s.path, s.testPc.machine);
    }
    ASSERT_TRUE(s.session->Ended());
    const std::vector<DuelEvent> said = s.Events();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].kind, DuelEvent::Kind::kEnded);
    EXPECT_EQ(said[0].ending, c.ending);
    EXPECT_EQ(said[0].after, c.after);
    EXPECT_EQ(said[0].cause, c.cause);
    EXPECT_NE(said[0].line.find(c.lineHas), std::string::npos) << said[0].line;
    EXPECT_EQ(s.session->Failed(), c.after != AfterDuel::kPlayOn);
    // The duel over, a wait goes where the game asks, nothing held.
    s.session->BeginWait(300'000, 900'000);
    plan = s.session->Plan(300'000);
    EXPECT_TRUE(plan.reachable);
    EXPECT_EQ(plan.stopUs, 900'000u);
    EXPECT_FALSE(plan.held);
    EXPECT_TRUE(s.Events().empty());  // said once
  }
}

// A game that ended by itself ends on both machines at one moment, before the clock has played
// all the other machine sent: its farewell then ends nothing.
TEST(NetSession, AGameThatEndedOnBothMachinesEndsWithoutAFault) {
  Session s;
  s.in = {Horizon{190'000}, Bye{ByeCode::kGameEnded, "the game has ended"}};
  s.realUs = DuelSession::kTakeEveryUs;  // the frames are taken now and then
  s.session->BeginWait(0, 50'000);
  const WaitPlan plan = s.session->Plan(50'000);
  ASSERT_TRUE(plan.reachable);
  s.session->Arrive(plan.stopUs, s.path, s.testPc.machine);
  EXPECT_FALSE(s.session->Ended());
  s.session->Finish();
  EXPECT_EQ(s.session->HowEnded(), Ending::kLeft);
  EXPECT_FALSE(s.session->Failed());
  // Nothing more went to the other machine after its farewell.
  EXPECT_TRUE(s.Sent<Bye>().empty());
}

// This machine's horizon goes at the host's looks once the clock has moved on enough, and
// falls due a little before the other machine could come to it.
TEST(NetSession, TheHorizonGoesAtLooksAndFallsDueBeforeTheOtherMachineCouldReachIt) {
  Session s;
  s.in = {Horizon{199'999}};
  s.session->BeginWait(0, 150'000);
  WaitPlan plan = s.session->Plan(5'000);
  EXPECT_TRUE(s.Sent<Horizon>().empty());  // 5 ms on: not worth a frame
  EXPECT_EQ(plan.horizonDueUs, kDelayUs - DuelSession::kHorizonLeadUs);
  plan = s.session->Plan(30'000);
  ASSERT_EQ(s.Sent<Horizon>().size(), 1u);
  EXPECT_EQ(s.Sent<Horizon>()[0].us, 30'000 + kDelayUs);
  EXPECT_EQ(plan.horizonDueUs, 30'000 + kDelayUs - DuelSession::kHorizonLeadUs);
  // This machine's keys are stamped with the delay and go at once.
  const pc::KeyTransition left{*pc::KeyByName("Left"), true};
  s.session->Local({&left, 1}, 31'000);
  const std::vector<Input> inputs = s.Sent<Input>();
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].us, 31'000 + kDelayUs);
  EXPECT_EQ(inputs[0].key, *pc::KeyByName("A"));  // the left fighter's step back in the duel

  // A wait to 120 ms: the horizon would fall due within it (at 115 ms), a wake of its own; one
  // sent at this wake falls due after it, so it goes now. Where even that one would fall due
  // within the wait, none goes early.
  s.session->BeginWait(40'000, 120'000);
  plan = s.session->Plan(40'000);
  ASSERT_EQ(s.Sent<Horizon>().size(), 2u);
  EXPECT_EQ(s.Sent<Horizon>()[1].us, 40'000 + kDelayUs);
  EXPECT_EQ(plan.horizonDueUs, 40'000 + kDelayUs - DuelSession::kHorizonLeadUs);
  s.session->BeginWait(41'000, 190'000);
  plan = s.session->Plan(41'000);
  EXPECT_EQ(s.Sent<Horizon>().size(), 2u);
}

TEST(NetSession, AWatcherFarBehindRunsUnpacedAndEndsWhereTheSeatsInputsEndWhenASeatLeaves) {
  Session w(true);
  w.Events();
  w.in = {Seated{0, Horizon{2'000'000}}, Seated{1, Horizon{1'500'000}},
          Seated{0, Bye{ByeCode::kPlayerClosed, "the window was closed"}},
          Seated{1, Horizon{2'500'000}}};
  w.session->BeginWait(0, 100'000);
  WaitPlan plan = w.session->Plan(0);
  EXPECT_FALSE(plan.paced);
  EXPECT_TRUE(plan.reachable);
  // Every frame of the right seat still counts; the left's farewell ends the watch at its
  // horizon, where the clock has played everything it sent.
  for (uint64_t clock = 100'000; clock < 1'999'999 && !w.session->Ended(); clock += 100'000) {
    w.session->Arrive(clock, w.path, w.testPc.machine);
    ASSERT_FALSE(w.session->Ended()) << clock;
    w.session->BeginWait(clock, std::min<uint64_t>(clock + 100'000, 1'999'999));
    plan = w.session->Plan(kNever);
  }
  w.session->Arrive(1'999'999, w.path, w.testPc.machine);
  ASSERT_TRUE(w.session->Ended());
  const std::vector<DuelEvent> said = w.Events();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].ending, Ending::kOtherLeft);
  EXPECT_EQ(said[0].after, AfterDuel::kCloseGame);
  EXPECT_TRUE(said[0].watching);
  EXPECT_EQ(said[0].cause, pc::net::EndCause::kOtherClosed);
  EXPECT_EQ(said[0].endSeat, 0);
  EXPECT_NE(said[0].line.find("the left player left"), std::string::npos) << said[0].line;
  EXPECT_EQ(w.link.sendCalls, 0);
}

}  // namespace
