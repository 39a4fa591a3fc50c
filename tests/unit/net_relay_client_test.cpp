// The relay's rooms from the client's side (hosts/net/relay_client.h), on a scripted relay: the
// opening machine starts with the delay asked for and answers each player who enters with its
// own Hello only after that player's, however many came and went before; a watcher takes
// nothing of the second seat before Start, holds the room's Hello against its own as a player
// would, and sends nothing but its Enter; every wait gives up when the player closes the
// program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "flow/data_files.h"
#include "hosts/net/handshake.h"
#include "hosts/net/link.h"
#include "hosts/net/protocol.h"
#include "hosts/net/relay_client.h"
#include "test_hello.h"

namespace {

using pc::net::Frame;
using pc::net::HandshakeTimes;
using pc::net::Hello;
using pc::net::Said;
using pc::net::Seated;

constexpr uint64_t kFarUs = 30'000'000;  // limits that no case here may wait out

std::string Name(const Frame& frame) {
  return std::string(pc::net::NameOf(pc::net::TypeOf(frame)));
}

// The relay on a script. What the client sends is answered by `answer`, which may queue frames
// in `incoming`; they come in order. `log` has both ways in the order they happened ("> Open"
// sent, "< Room" taken). When nothing is queued, Receive fails the link ("the script ran
// out"), so a client that waits for what never comes ends at once, or, with `holds`, finds
// nothing as a wait that ran out does (for the waits that a stop ends).
class ScriptedRelay final : public pc::net::Link {
 public:
  std::deque<Frame> incoming;
  std::function<void(const Frame&, ScriptedRelay&)> answer;
  std::vector<std::string> log;
  std::vector<Frame> sent;
  bool holds = false;
  bool closed = false;

  bool Send(const Frame& frame) override {
    if (closed) return false;
    sent.push_back(frame);
    log.push_back("> " + Name(frame));
    if (answer) answer(frame, *this);
    return true;
  }
  std::optional<Frame> Receive(uint64_t, std::string& failure) override {
    if (closed) {
      failure = "the connection was closed here";
      return std::nullopt;
    }
    if (incoming.empty()) {
      if (!holds) failure = "the script ran out";
      return std::nullopt;
    }
    Frame frame = std::move(incoming.front());
    incoming.pop_front();
    log.push_back("< " + Name(frame));
    return frame;
  }
  void Close(uint64_t) override {
    closed = true;
    log.emplace_back("closed");
  }
};

// What the function under test takes and destroys when it likes: a link to the script, which
// stays the test's to read.
class ToScript final : public pc::net::Link {
 public:
  explicit ToScript(ScriptedRelay& script) : script_(script) {}
  bool Send(const Frame& frame) override { return script_.Send(frame); }
  std::optional<Frame> Receive(uint64_t timeoutUs, std::string& failure) override {
    return script_.Receive(timeoutUs, failure);
  }
  void Close(uint64_t timeoutUs) override { script_.Close(timeoutUs); }

 private:
  ScriptedRelay& script_;
};
std::unique_ptr<pc::net::Link> LinkTo(ScriptedRelay& script) {
  return std::make_unique<ToScript>(script);
}

Hello MachineHello(pc::net::Role role, uint32_t startClockCs = 100) {
  return test::MachineHello(startClockCs, role);
}

HandshakeTimes FarTimes() {
  HandshakeTimes times;
  times.helloUs = times.pongUs = times.connectUs = times.answerUs = kFarUs;
  return times;
}

struct Outcome {
  std::optional<pc::net::DuelStart> start;
  std::string error;
  std::vector<std::string> said;
  std::vector<std::string> rooms;
};

Outcome Open(ScriptedRelay& script, std::optional<uint64_t> delayUs, const HandshakeTimes& times) {
  Outcome out;
  out.start = pc::net::OpenRoom(
      LinkTo(script), MachineHello(pc::net::Role::kOpens, 3'600'000), delayUs,
      [&](std::string_view code) { out.rooms.emplace_back(code); },
      [&](const Said& line) { out.said.push_back(line.en); }, out.error, times);
  return out;
}

// The players who enter a room one after the other: each sends its Hello once the one before
// has gone (the relay's Vacant, which answers every Refuse of the opening machine), and one
// that `leaves` goes at the opening machine's first Ping instead of answering it.
struct Player {
  Hello hello;
  bool leaves = false;
};
void EnterOneAfterTheOther(ScriptedRelay& relay, std::vector<Player> players) {
  auto next = std::make_shared<std::deque<Player>>(players.begin(), players.end());
  auto current = std::make_shared<std::optional<Player>>();
  auto enter = [next, current](ScriptedRelay& r) {
    if (next->empty()) return;
    *current = next->front();
    next->pop_front();
    r.incoming.emplace_back((*current)->hello);
  };
  relay.answer = [enter, current](const Frame& frame, ScriptedRelay& r) {
    if (std::holds_alternative<pc::net::Open>(frame)) {
      r.incoming.emplace_back(pc::net::Room{"KATREWZ"});
      enter(r);
    } else if (std::holds_alternative<pc::net::Refuse>(frame)) {
      r.incoming.emplace_back(pc::net::Vacant{});
      enter(r);
    } else if (const auto* ping = std::get_if<pc::net::Ping>(&frame)) {
      if (*current && (*current)->leaves) {
        r.incoming.emplace_back(pc::net::Vacant{});
      } else {
        r.incoming.emplace_back(pc::net::Pong{ping->token});
      }
    }
  };
}

TEST(NetRelayClient, TheOpeningMachineStartsWithTheDelayAskedOrTheOneChosen) {
  struct Case {
    const char* name;
    std::optional<uint64_t> delayUs;
  };
  const std::vector<Case> cases = {
      {"a delay asked", 120'000}, {"the least delay", 1'000}, {"none asked", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRelay script;
    EnterOneAfterTheOther(script, {{MachineHello(pc::net::Role::kJoins)}});
    Outcome out = Open(script, c.delayUs, FarTimes());
    ASSERT_TRUE(out.start) << out.error;
    EXPECT_EQ(out.rooms, std::vector<std::string>{"KATREWZ"});
    const auto* start = std::get_if<pc::net::Start>(&script.sent.back());
    ASSERT_NE(start, nullptr) << Name(script.sent.back());
    EXPECT_EQ(start->inputDelayUs, out.start->delayUs);
    if (c.delayUs) {
      EXPECT_EQ(out.start->delayUs, *c.delayUs);
    } else {
      EXPECT_EQ(out.start->delayUs, pc::net::ChosenDelayUs(out.start->roundTripUs));
    }
    EXPECT_EQ(out.start->seat, pc::net::Seat::kLeft);
    EXPECT_EQ(out.start->startClockCs, 3'600'000u);
  }
}

TEST(NetRelayClient, TheOpeningMachineAnswersEachPlayerWithItsHelloAfterThePlayers) {
  Hello versionTwo = MachineHello(pc::net::Role::kJoins);
  versionTwo.version = 2;
  Hello otherBuild = MachineHello(pc::net::Role::kJoins);
  otherBuild.build = "0.8 other";
  ScriptedRelay script;
  EnterOneAfterTheOther(script, {{versionTwo},
                                 {MachineHello(pc::net::Role::kJoins), true},
                                 {otherBuild},
                                 {MachineHello(pc::net::Role::kJoins)}});
  Outcome out = Open(script, 50'000, FarTimes());
  ASSERT_TRUE(out.start) << out.error;
  std::vector<std::string> wanted = {
      "> Open",   "< Room",  "< Hello", "> Refuse",  // another protocol version
      "< Vacant", "< Hello", "> Hello", "> Ping",   "< Vacant", "> Refuse",  // gone at a Ping
      "< Vacant", "< Hello", "> Hello", "> Refuse",                          // another build
      "< Vacant", "< Hello", "> Hello"};
  for (int i = 0; i < pc::net::kPings; ++i) {
    wanted.emplace_back("> Ping");
    wanted.emplace_back("< Pong");
  }
  wanted.emplace_back("> Start");
  EXPECT_EQ(script.log, wanted);
  const std::string lead = "refused the player who entered: ";
  EXPECT_EQ(out.said, (std::vector<std::string>{
                          lead + "it speaks protocol version 2, this game 1",
                          lead + "the other player sent a Vacant frame instead of a Pong",
                          lead + "the machines differ: the build, '0.9 test' here, '0.8 other' "
                                 "there"}));
}

TEST(NetRelayClient, AWatcherTakesTheRoomsStartOnlyAsTheRoomsPlayerSentIt) {
  const Hello opens = MachineHello(pc::net::Role::kOpens, 3'600'000);
  Hello laterHello = opens;
  laterHello.startClockCs = 4'000'000;
  Hello otherSums = opens;
  otherSums.sums[3] ^= 1;
  Hello otherBuild = opens;
  otherBuild.build = "0.8 other";
  Hello lessHeap = opens;
  lessHeap.heapBytes = 204'800;
  const Frame start = Seated{0, pc::net::Start{80'000}};
  const std::string outOfTurn = "the relay sent a Seated frame before the duel started";
  struct Case {
    const char* name;
    std::vector<Frame> sent;  // by the relay after its Room
    std::string error;        // empty: the duel is watched from the Start
    uint32_t startClockCs = 0;
  };
  const std::vector<Case> cases = {
      {"the Hello and the Start", {Seated{0, opens}, start}, "", 3'600'000},
      {"the latest Hello", {Seated{0, opens}, Seated{0, laterHello}, start}, "", 4'000'000},
      {"the second seat's Hello first", {Seated{1, opens}, Seated{0, opens}, start}, outOfTurn},
      {"the second seat's Start", {Seated{0, opens}, Seated{1, pc::net::Start{80'000}}}, outOfTurn},
      {"an input before Start",
       {Seated{0, opens}, Seated{0, pc::net::Horizon{5}}},
       "the relay sent the room's frames out of order (no Hello before its Start)"},
      {"a Start without a Hello",
       {start},
       "the relay sent the room's frames out of order (no Hello before its Start)"},
      {"other data",
       {Seated{0, otherSums}, start},
       "the machines differ: the data file " + std::string(ExpectedSums[3].file) + " (sum " +
           std::to_string(opens.sums[3]) + " here, " + std::to_string(otherSums.sums[3]) +
           " there)"},
      {"another build",
       {Seated{0, otherBuild}, start},
       "the machines differ: the build, '0.9 test' here, '0.8 other' there"},
      {"another heap",
       {Seated{0, lessHeap}, start},
       "the machines differ: the heap, 409600 bytes here, 204800 bytes there"},
      {"a player who joins",
       {Seated{0, MachineHello(pc::net::Role::kJoins)}, start},
       "the room's player cannot be watched: it joins too (a Hello of role joins): nobody "
       "opened a game"},
      {"a frame of no seat",
       {pc::net::Vacant{}},
       "the relay sent a Vacant frame before the duel started"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRelay script;
    script.incoming.emplace_back(pc::net::Room{"KATREWZ"});
    for (const Frame& frame : c.sent) script.incoming.push_back(frame);
    std::string error;
    std::optional<pc::net::WatchStart> watch =
        pc::net::WatchRoom(LinkTo(script), "kat-rewz", MachineHello(pc::net::Role::kJoins), nullptr,
                           error, FarTimes());
    // A watcher sends its Enter and nothing else.
    ASSERT_EQ(script.sent.size(), 1u);
    EXPECT_EQ(script.sent[0], Frame(pc::net::Enter{pc::net::kProtocolVersion,
                                                   pc::net::Entering::kWatcher, "KATREWZ"}));
    if (c.error.empty()) {
      ASSERT_TRUE(watch) << error;
      EXPECT_EQ(watch->delayUs, 80'000u);
      EXPECT_EQ(watch->startClockCs, c.startClockCs);
    } else {
      EXPECT_FALSE(watch);
      EXPECT_EQ(error, c.error);
    }
  }
}

// A code as a player types it: small letters, spaces and dashes are taken; what no code can be
// is refused naming what is wrong, the letters that codes never use first.
TEST(NetRelayClient, ACodeIsTakenAsTypedOrRefusedSayingWhy) {
  const std::string form = "7 letters of ACEGHJKLMRSTUWZ";
  EXPECT_EQ(pc::net::RoomCodeForm(), form);
  const struct {
    const char* typed;
    const char* code;   // empty: refused
    std::string fault;  // the refusal's line
  } kCases[] = {
      {"KATREWZ", "KATREWZ", ""},
      {"kat-rewz", "KATREWZ", ""},
      {" katr ewz ", "KATREWZ", ""},
      {"K-A-T-R-E-W-Z", "KATREWZ", ""},
      {"KATREWI", "",
       "'KATREWI' is not a room code: room codes never use I (a code is " + form + ")"},
      {"bob-dyp", "",
       "'bob-dyp' is not a room code: room codes never use B, O, D, Y, P (a code is " + form + ")"},
      {"MRTBNX", "",
       "'MRTBNX' is not a room code: room codes never use B, N, X (a code is " + form + ")"},
      {"KATREW", "", "'KATREW' is not a room code (" + form + ")"},
      {"KATREWZA", "", "'KATREWZA' is not a room code (" + form + ")"},
      {"KAT1EWZ", "", "'KAT1EWZ' is not a room code (" + form + ")"},
      {"", "", "'' is not a room code (" + form + ")"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.typed);
    const std::optional<std::string> code = pc::net::RoomCodeOf(c.typed);
    if (*c.code != '\0') {
      EXPECT_EQ(code, std::optional<std::string>(c.code));
    } else {
      EXPECT_FALSE(code);
      EXPECT_EQ(pc::net::RoomCodeFault(c.typed), c.fault);
    }
  }
}

// A player the relay keeps out of a room it has (its duel begun, its seat taken) is told to
// watch instead; other refusals are passed on as they are.
TEST(NetRelayClient, AFullRoomSaysThatItsDuelCanBeWatched) {
  const std::string watch =
      "; the room is full: --watch KATREWZ with the same --relay watches its duel";
  const struct {
    const char* reason;
    std::string error;
  } kCases[] = {
      {"room KATREWZ: its duel has started",
       "the relay refused: room KATREWZ: its duel has started" + watch},
      {"room KATREWZ already has its second player",
       "the relay refused: room KATREWZ already has its second player" + watch},
      {"no room KATREWZ", "the relay refused: no room KATREWZ"},
      {"room KATREWZA: its duel has started",
       "the relay refused: room KATREWZA: its duel has started"},
      {"the relay is shutting down", "the relay refused: the relay is shutting down"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.reason);
    ScriptedRelay script;
    script.incoming.emplace_back(pc::net::Refuse{c.reason});
    std::string error;
    EXPECT_FALSE(pc::net::EnterRoom(LinkTo(script), "kat-rewz", MachineHello(pc::net::Role::kJoins),
                                    nullptr, error, FarTimes()));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(script.closed);
  }
  // A watcher refused is told the relay's words alone.
  ScriptedRelay script;
  script.incoming.emplace_back(
      pc::net::Refuse{"room KATREWZ has as many watchers as it takes (8)"});
  std::string error;
  EXPECT_FALSE(pc::net::WatchRoom(LinkTo(script), "KATREWZ", MachineHello(pc::net::Role::kJoins),
                                  nullptr, error, FarTimes()));
  EXPECT_EQ(error, "the relay refused: room KATREWZ has as many watchers as it takes (8)");
}

// Each wait of a room gives up when the player closes the program, with limits far off: the
// stop becomes true on the third time it is asked, once the client is in the wait.
TEST(NetRelayClient, AStopEndsEveryWaitOfARoom) {
  using Run =
      std::function<bool(std::unique_ptr<pc::net::Link>, const HandshakeTimes&, std::string&)>;
  const Run open = [](std::unique_ptr<pc::net::Link> link, const HandshakeTimes& times,
                      std::string& error) {
    return pc::net::OpenRoom(std::move(link), MachineHello(pc::net::Role::kOpens), {}, nullptr,
                             nullptr, error, times)
        .has_value();
  };
  const Run enter = [](std::unique_ptr<pc::net::Link> link, const HandshakeTimes& times,
                       std::string& error) {
    return pc::net::EnterRoom(std::move(link), "KATREWZ", MachineHello(pc::net::Role::kJoins),
                              nullptr, error, times)
        .has_value();
  };
  const Run watch = [](std::unique_ptr<pc::net::Link> link, const HandshakeTimes& times,
                       std::string& error) {
    return pc::net::WatchRoom(std::move(link), "KATREWZ", MachineHello(pc::net::Role::kJoins),
                              nullptr, error, times)
        .has_value();
  };
  const Hello opens = MachineHello(pc::net::Role::kOpens);
  const std::string asking = "the game was closed while the relay was asked for the room";
  struct Case {
    const char* name;
    Run run;
    std::vector<Frame> sent;  // by the relay before it holds
    std::string error;
  };
  const std::vector<Case> cases = {
      {"opening, the Room", open, {}, asking},
      {"opening, a player",
       open,
       {pc::net::Room{"KATREWZ"}},
       "the game was closed before the other player joined"},
      {"opening, a Pong",
       open,
       {pc::net::Room{"KATREWZ"}, MachineHello(pc::net::Role::kJoins)},
       "the game was closed before the other player joined"},
      {"entering, the Room", enter, {}, asking},
      {"entering, the Hello",
       enter,
       {pc::net::Room{"KATREWZ"}},
       "the game was closed before the duel started"},
      {"entering, the Start",
       enter,
       {pc::net::Room{"KATREWZ"}, opens, pc::net::Ping{1}},
       "the game was closed before the duel started"},
      {"watching, the Room", watch, {}, asking},
      {"watching, the duel",
       watch,
       {pc::net::Room{"KATREWZ"}, Seated{0, opens}},
       "the game was closed before the duel started"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRelay script;
    script.holds = true;
    for (const Frame& frame : c.sent) script.incoming.push_back(frame);
    HandshakeTimes times = FarTimes();
    times.waitUs = kFarUs;
    std::atomic<int> asked{0};
    // The client is in its last wait once the script has given all it had.
    times.stopRequested = [&] { return script.incoming.empty() && ++asked > 2; };
    std::string error;
    EXPECT_FALSE(c.run(LinkTo(script), times, error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(script.incoming.empty()) << "stopped before the last wait";
    EXPECT_TRUE(script.closed);
  }
}

}  // namespace
