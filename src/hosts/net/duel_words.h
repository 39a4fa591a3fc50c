// The words a player reads of a duel over the network, in the game's language (Polish without
// diacritics, as the game writes), beside the English of standard error: why a duel ended,
// who this machine plays, that it waits, the input delay. Every host that shows them (the
// window over its picture and in its title, the page beside its picture) takes them from here,
// so that the two languages and the hosts never drift apart.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/net/lockstep.h"
#include "hosts/net/seats.h"

namespace pc::net {

// Why the duel ended, for the player: `watching` a watcher's words, `seat` the seat the end
// came from (a watcher's: 0 left, 1 right; -1 none).
std::string EndWords(EndCause cause, bool watching, int seat);

// Who this machine is in the duel: the fighter its keys play and who sets the options.
std::string WhoWords(bool watching, Seat seat);
// What the player must choose on the options screen for a person to fight.
std::string OptionsHint(bool watching, Seat seat);

// While the other machine holds the clock.
inline constexpr const char* kStalledWords = "czekam na drugiego gracza";

// The input delay in use: "siec: opoznienie 50 ms".
std::string DelayWords(uint64_t delayUs);

// ---- The lines of the connection, before the duel starts. Each is said in both languages at
// once: `en` for standard error, `pl` for the player's screens (the window's text screen, the
// page). A `pl` may hold several lines, parted by '\n' (the room's code stands on one of its own).
struct Said {
  std::string en, pl;
};
using SayLine = std::function<void(const Said&)>;

// The opening machine waits on `port`; `addresses` are this machine's, to give the other player.
Said WaitingOnPort(uint16_t port, const std::vector<std::string>& addresses);
// The joining machine connects to `address` (HOST[:PORT]).
Said JoiningAt(std::string_view address);
Said ConnectingToRelay(std::string_view relay);
// The room opened at the relay, its code on a line of its own. `join` is how the other player
// joins it: the command line to give (the window's, the headless runner's) or empty for the
// page, whose room panel gives the link.
Said RoomOpened(std::string_view code, std::string_view join);
// The code as it stands out on the window's text screen: its letters spaced out, in two groups.
std::string SpacedCode(std::string_view code);
// The duel starts: this machine's seat (or a watcher), the input delay, the round trip.
Said Connected(bool watching, Seat seat, uint64_t delayUs, uint64_t roundTripUs);
// The opening machine has a caller's Hello and measures the round trip: "connected to PEER".
Said ConnectedTo(std::string_view peer);
// The joining machine entered a room, or a watcher did.
Said EnteredRoom(std::string_view code, bool watching);
// The opening machine refused a caller (`gaveUp`: gave it up halfway) with the reason `why`.
Said RefusedCaller(std::string_view peer, bool gaveUp, std::string_view why);
// The opening machine at the relay refused the player who entered, or that player left.
Said RefusedEntrant(std::string_view why);
Said EntrantLeft();
// The input delay asked for was below what the round trip needs and was raised.
Said DelayRaised(uint64_t askedUs, uint64_t roundTripUs, uint64_t chosenUs);
// During the duel both machines follow another input delay, for the round trip measured now.
Said DelayNow(uint64_t delayUs, uint64_t roundTripUs);
// The duel cannot start: `why`, the English line of the failure (a join that failed, the
// player gave the wait up, the relay refused).
Said CannotStart(std::string_view why);

// The Polish of a reason the network layer gives in English (a refusal's, a failure's), from
// the table in duel_words.cpp of the reasons the game, the relay and the system give; a reason
// of none of them gets the general words.
std::string PolishReason(std::string_view en);

// Whether a line is fit for the player's screens: printable ASCII, so Polish without
// diacritics as the game writes it.
bool PlainAscii(std::string_view line);

}  // namespace pc::net
