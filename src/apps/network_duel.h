// The start of a duel over the network, shared by the programs that play one (pojedynek,
// pojedynek-headless and the page's program): before the PC is switched on, the two machines
// meet (directly, hosts/net/handshake.h, or at the relay, hosts/net/relay_client.h), agree on
// everything a run depends on and on the input delay, and the joining machine takes the
// opening machine's start clock; then the duel's session (hosts/net/duel_session.h) runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "hosts/net/duel_options.h"
#include "hosts/net/duel_session.h"
#include "hosts/net/duel_words.h"
#include "hosts/net/handshake.h"
#include "hosts/net/relay_client.h"
#include "pc/machine.h"

namespace apps {

// Opens or joins the duel `duel` asks for, with this machine's `settings` (its data folder
// among them). What the connection does goes to `say`, a line at a time in both languages (the
// addresses to give, a connection refused, the delay chosen: hosts/net/duel_words.h). Nothing, with
// one line in `error`, when no duel can start; otherwise `settings` take the agreed start clock.
// `stopRequested`, asked at least every 50 ms by every wait of the meeting (connect, answers, a
// room's frames), gives the wait up when it says so (the player closed the program). Through a
// relay (--relay), the room's code is said in a line of its own.
std::optional<pc::net::DuelStart> StartDuel(const pc::net::DuelOptions& duel,
                                            pc::MachineSettings& settings,
                                            const pc::net::SayLine& say, std::string& error,
                                            const std::function<bool()>& stopRequested = {});

// What this machine does in a room of the relay: open one (and say its code to `room`), or
// enter the room `code` as its second player or as a watcher.
struct RelayMeeting {
  enum class Part : uint8_t { kOpen, kJoin, kWatch } part = Part::kOpen;
  std::string code;
  std::optional<uint64_t> delayUs;  // the opener's: the input delay asked for
  std::function<void(std::string_view)> room;
};

// The meeting at the relay over `link` (the native programs' TCP, the page's WebSocket), up to
// the duel's start. Nothing, with one line in `error`, when no duel can start.
std::optional<pc::net::DuelStart> MeetAtRelay(std::unique_ptr<pc::net::Link> link,
                                              const RelayMeeting& meeting,
                                              const pc::MachineSettings& settings,
                                              const pc::net::SayLine& say, std::string& error,
                                              const pc::net::HandshakeTimes& times);

// How long the opening machine waits after its Start before it switches its PC on, so that
// both machines' clocks start at one real moment: half the round trip (0 for the joining
// machine and a watcher). StartDuel waits it; the page's program waits it its own way.
uint64_t AlignmentUs(const pc::net::DuelStart& start);

// The Hello of this machine in `role`: its build, the sums of the data files in its working
// directory, its start clock and its PC (the page meets the other machine with it too).
pc::net::Hello HelloOf(const pc::MachineSettings& settings, pc::net::Role role);

// Microseconds of real time since the call: the clock by which the lockstep tells a stall and
// a silent other machine.
std::function<uint64_t()> RealTimeSinceNow();

// The session of the duel that `start` began, over its link: a seat's, or a watcher's; its
// clock of real time starts now, and it learns where the game is from the game itself.
std::unique_ptr<pc::net::DuelSession> StartSession(const pc::net::DuelStart& start);

// What the program says of a duel's start: its seat (or a watcher), the delay, the round trip.
pc::net::Said DescribeDuelStart(const pc::net::DuelStart& start);

}  // namespace apps
