// The words a player reads of a duel over the network, in the game's language (Polish without
// diacritics, as the game writes), beside the English of standard error: why a duel ended,
// who this machine plays, that it waits, the input delay. Every host that shows them (the
// window over its picture and in its title, the page beside its picture) takes them from here,
// so that the two languages and the hosts never drift apart.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace pc::net
