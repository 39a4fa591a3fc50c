/*
 * Brings two machines together for a duel and words the outcome for the player. StartDuel
 * describes this machine in a Hello, then either listens for the other player or joins an address,
 * passing the Hello to the connection code. Success copies the agreed start clock into the
 * caller's settings, so it has to come before the PC is built from them. Failure returns nothing
 * and leaves those settings unchanged.
 */
#include "apps/network_duel.h"

#include <chrono>

#include "apps/data_folder.h"
#include "flow/data_files.h"

namespace apps {

namespace {

// Two machines play together only with the same program: the protocol, and the version.
constexpr std::string_view kBuild = "pojedynek " POJEDYNEK_VERSION;

// Built before the handshake, so `startClockCs` is still this machine's own clock, not the agreed
// one.
pc::net::Hello HelloOf(const pc::MachineSettings& settings, pc::net::Role role) {
  pc::net::Hello hello;
  hello.role = role;
  hello.build = std::string(kBuild);
  const SumTable sums = SumsOfFilesIn(settings.workingDirectory);
  // Stops at the shorter of the two lists, so a difference in length cannot index past either.
  for (std::size_t i = 0; i < hello.sums.size() && i < sums.size(); ++i)
    hello.sums[i] = sums[i].sum;
  hello.startClockCs = settings.startClockCs;
  hello.xmsPresent = settings.xmsPresent;
  hello.xmsKb = settings.xmsKb;
  hello.xmsHandles = settings.xmsHandles;
  hello.heapBytes = settings.heapBytes;
  return hello;
}

}  // namespace

std::optional<pc::net::DuelStart> StartDuel(const pc::net::DuelOptions& duel,
                                            pc::MachineSettings& settings,
                                            const std::function<void(std::string_view)>& say,
                                            std::string& error,
                                            const std::function<bool()>& stopRequested) {
  pc::net::HandshakeTimes times;
  times.stopRequested = stopRequested;
  std::optional<pc::net::DuelStart> start;
  if (duel.opens) {
    std::optional<pc::net::Listener> listener = pc::net::Listener::Open(duel.port, error);
    if (!listener) return std::nullopt;
    std::string where;
    for (const std::string& address : listener->Addresses())
      where += (where.empty() ? "" : ", ") + address;
    say("waiting for the other player on port " + std::to_string(listener->Port()) +
        " (give them " + (where.empty() ? "this machine's address" : where) + ")");
    start = pc::net::OpenGame(*listener, HelloOf(settings, pc::net::Role::kOpens), duel.delayUs,
                              say, error, times);
  } else {
    say("joining " + duel.address);
    start = pc::net::JoinGame(duel.address, pc::net::kDefaultPort,
                              HelloOf(settings, pc::net::Role::kJoins), say, error);
  }
  if (!start) return std::nullopt;
  settings.startClockCs = start->startClockCs;
  return start;
}

std::function<uint64_t()> RealTimeSinceNow() {
  const auto start = std::chrono::steady_clock::now();
  // `start` is captured by value because the returned function outlives this call; a steady clock
  // does not jump when the system time is changed.
  return [start] {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count());
  };
}

std::string DescribeDuelStart(const pc::net::DuelStart& start) {
  // Whole divisions cut rather than round: a `roundTripUs` of 12345 gives 12, then 345 / 100 = 3,
  // shown as 12.3 ms.
  return std::string("connected: the ") + (start.seat == pc::net::Seat::kLeft ? "left" : "right") +
         " player, input delay " + std::to_string(start.delayUs / 1000) + " ms (round trip " +
         std::to_string(start.roundTripUs / 1000) + "." +
         std::to_string(start.roundTripUs % 1000 / 100) + " ms)";
}

}  // namespace apps
