/*
 * Brings two machines together for a duel and builds the session that keeps them in step.
 * StartDuel takes one of three ways, through a relay, by listening on a port or by connecting to
 * an address, and each ends in the same DuelStart. It writes the agreed start clock into the
 * caller's settings, so it must run before the PC is made from them. StartSession then turns that
 * DuelStart into a lockstep wrapped in a session. Failures come back as an empty optional.
 */
#include "apps/network_duel.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include "apps/data_folder.h"
#include "apps/game_keys.h"
#include "flow/data_files.h"

namespace apps {

namespace {

// Two machines play together only with the same program: the protocol, and the version.
constexpr std::string_view kBuild = "pojedynek " POJEDYNEK_VERSION;

}  // namespace

// Copies the settings as they stand, so the working directory and the memory sizes must be final
// before the call. The sums are taken afresh from the files in the working directory.
pc::net::Hello HelloOf(const pc::MachineSettings& settings, pc::net::Role role) {
  pc::net::Hello hello;
  hello.role = role;
  hello.build = std::string(kBuild);
  const SumTable sums = SumsOfFilesIn(settings.workingDirectory);
  // Bounded by both tables, so a difference in their lengths reads and writes nothing outside
  // either; entries without a counterpart keep their initial value.
  for (std::size_t i = 0; i < hello.sums.size() && i < sums.size(); ++i)
    hello.sums[i] = sums[i].sum;
  hello.startClockCs = settings.startClockCs;
  hello.xmsPresent = settings.xmsPresent;
  hello.xmsKb = settings.xmsKb;
  hello.xmsHandles = settings.xmsHandles;
  hello.heapBytes = settings.heapBytes;
  return hello;
}

// Takes over the link and, on success, passes it on inside the DuelStart. The role in the Hello
// follows the part: kOpens for opening, kJoins for joining and for watching alike.
std::optional<pc::net::DuelStart> MeetAtRelay(std::unique_ptr<pc::net::Link> link,
                                              const RelayMeeting& meeting,
                                              const pc::MachineSettings& settings,
                                              const pc::net::SayLine& say, std::string& error,
                                              const pc::net::HandshakeTimes& times) {
  using Part = RelayMeeting::Part;
  if (meeting.part == Part::kOpen) {
    // Calling an empty std::function throws, so a meeting without a callback gets one that does
    // nothing.
    const std::function<void(std::string_view)> room =
        meeting.room ? meeting.room : [](std::string_view) {};
    std::optional<pc::net::DuelStart> start =
        pc::net::OpenRoom(std::move(link), HelloOf(settings, pc::net::Role::kOpens),
                          meeting.delayUs, room, say, error, times);
    if (start) start->throughRelay = true;
    return start;
  }
  const pc::net::Hello hello = HelloOf(settings, pc::net::Role::kJoins);
  if (meeting.part == Part::kJoin) {
    std::optional<pc::net::DuelStart> start =
        pc::net::EnterRoom(std::move(link), meeting.code, hello, say, error, times);
    if (start) start->throughRelay = true;
    return start;
  }
  std::optional<pc::net::WatchStart> watch =
      pc::net::WatchRoom(std::move(link), meeting.code, hello, say, error, times);
  if (!watch) return std::nullopt;
  // A watcher's start is put together by hand from the fewer values it gets: seat and round trip
  // are not set here, so `watching` must be tested before either is used.
  pc::net::DuelStart start;
  start.link = std::move(watch->link);
  start.delayUs = watch->delayUs;
  start.startClockCs = watch->startClockCs;
  start.watching = true;
  start.throughRelay = true;
  return start;
}

std::optional<pc::net::DuelStart> StartDuel(const pc::net::DuelOptions& duel,
                                            pc::MachineSettings& settings,
                                            const pc::net::SayLine& say, std::string& error,
                                            const std::function<bool()>& stopRequested) {
  pc::net::HandshakeTimes times;
  times.stopRequested = stopRequested;
  std::optional<pc::net::DuelStart> start;
  if (!duel.relay.empty()) {
    say(pc::net::ConnectingToRelay(duel.relay));
    std::unique_ptr<pc::net::Link> link =
        pc::net::ConnectRelay(duel.relay, error, times.connectUs, times.stopRequested);
    if (!link) {
      // After a requested stop the error is left without the option's name in front; the empty
      // result alone tells the caller that there is no duel.
      if (!pc::net::StopRequested(times)) error = "--relay: " + error;
      return std::nullopt;
    }
    RelayMeeting meeting;
    // Opening comes before watching when both are set, and joining is what remains when neither
    // is.
    meeting.part = duel.opens     ? RelayMeeting::Part::kOpen
                   : duel.watches ? RelayMeeting::Part::kWatch
                                  : RelayMeeting::Part::kJoin;
    meeting.code = duel.address;
    meeting.delayUs = duel.delayUs;
    // Called once the room's code is known; the line holds the options the other player needs, the
    // code after --join and the same relay after --relay.
    meeting.room = [&](std::string_view code) {
      say(pc::net::RoomOpened(code, "--join " + std::string(code) + " --relay " + duel.relay));
    };
    start = MeetAtRelay(std::move(link), meeting, settings, say, error, times);
  } else if (duel.opens) {
    // Listening starts before the line is said, and the port said is the listener's own, not the
    // one asked for.
    std::optional<pc::net::Listener> listener = pc::net::Listener::Open(duel.port, error);
    if (!listener) {
      error = "--host: " + error;
      return std::nullopt;
    }
    say(pc::net::WaitingOnPort(listener->Port(), listener->Addresses()));
    start = pc::net::OpenGame(*listener, HelloOf(settings, pc::net::Role::kOpens), duel.delayUs,
                              say, error, times);
  } else {
    say(pc::net::JoiningAt(duel.address));
    const std::optional<int> socket = pc::net::Connect(duel.address, pc::net::kDefaultPort,
                                                       times.connectUs, error, times.stopRequested);
    if (!socket) {
      if (pc::net::StopRequested(times)) return std::nullopt;
      // A port that nobody listens on: no game was opened there, or its duel has begun (the
      // opening machine listens only until a player has joined).
      if (error.ends_with(std::strerror(ECONNREFUSED)))
        error += " (no game is open there, or it has begun with another player)";
      // A room's code is no machine's name: the player forgot --relay.
      if (duel.address.find_first_of(":.[") == std::string::npos &&
          pc::net::RoomCodeOf(duel.address))
        error += "; " + duel.address + " looks like a room's code: add --relay HOST";
      error = "--join: " + error;
      return std::nullopt;
    }
    start = pc::net::JoinGame(std::make_unique<pc::net::TcpLink>(*socket),
                              HelloOf(settings, pc::net::Role::kJoins), say, error, times);
  }
  if (!start) return std::nullopt;
  // Both PCs must start from the same clock, so the agreed value replaces the caller's own.
  settings.startClockCs = start->startClockCs;
  // The joining machine switches its PC on when the Start comes, half a round trip after it
  // went: the opening machine waits as long, so that both clocks run together and the input
  // delay has one way to cover, not two.
  for (uint64_t left = AlignmentUs(*start); left > 0;) {
    // A stop only cuts the wait short: the start is still returned.
    if (stopRequested && stopRequested()) break;
    // Short steps let a stop be noticed within about 50 ms, and the minimum keeps the unsigned
    // remainder from wrapping. A round trip of 120,000 us gives a wait of 60,000, slept as 50,000
    // and then 10,000.
    const uint64_t step = std::min<uint64_t>(left, 50'000);
    std::this_thread::sleep_for(std::chrono::microseconds(step));
    left -= step;
  }
  return start;
}

// Only the player in the left seat waits; the other player and a watcher get 0.
uint64_t AlignmentUs(const pc::net::DuelStart& start) {
  return !start.watching && start.seat == pc::net::Seat::kLeft ? start.roundTripUs / 2 : 0;
}

// Each call fixes its own zero, so two clocks made one after the other differ slightly. The steady
// clock never goes back when the system's time is changed.
std::function<uint64_t()> RealTimeSinceNow() {
  const auto start = std::chrono::steady_clock::now();
  return [start] {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count());
  };
}

// The lockstep gets the link by reference while `start` goes on owning it, so keep `start` alive
// as long as the session.
std::unique_ptr<pc::net::DuelSession> StartSession(const pc::net::DuelStart& start) {
  const pc::net::SeatKeys keys(DuelGameKeys());
  std::unique_ptr<pc::net::Lockstep> lockstep;
  if (start.watching) {
    lockstep = std::make_unique<pc::net::WatcherLockstep>(*start.link, keys, start.delayUs,
                                                          RealTimeSinceNow());
  } else {
    lockstep = std::make_unique<pc::net::SeatLockstep>(*start.link, keys, start.seat, start.delayUs,
                                                       RealTimeSinceNow(), start.roundTripUs);
  }
  if (start.throughRelay) lockstep->ThroughRelay();
  return std::make_unique<pc::net::DuelSession>(std::move(lockstep), &DuelGameScreen,
                                                RealTimeSinceNow());
}

pc::net::Said DescribeDuelStart(const pc::net::DuelStart& start) {
  return pc::net::Connected(start.watching, start.seat, start.delayUs, start.roundTripUs);
}

}  // namespace apps
