// The two seats of a duel over the network. The machine that opens the game plays the left
// fighter and drives the options screen; the machine that joins plays the right fighter. On
// each machine both key sets (A, D, W, Caps Lock and the arrows, Ctrl, Up) and the pads play
// that machine's own fighter: the machine turns them into its seat's keys before they travel.
// Space, Esc, F11 and F12 work from either machine; nothing else does.
#pragma once

#include <cstdint>
#include <optional>

#include "pc/scancodes.h"

namespace pc::net {

enum class Seat : uint8_t { kLeft = 0, kRight = 1 };

// Where the game is, as the game's side says (apps/network_duel.cpp): on the options screen,
// in the duel, or elsewhere. Both machines are at the same place at the same moments.
enum class Screen : uint8_t { kOther, kOptions, kDuel };

// What this machine's key stands for at its seat in `screen`: the key to send, or nothing when
// the seat has no use for it. On the options screen the left seat's keys go as they are (its
// arrows, Enter and Page Up/Down drive it); in the duel its arrows, Ctrl and Up become A, D, W
// and Caps Lock. The right seat's A, D, W and Caps Lock become the arrows, Up and Ctrl.
std::optional<PcKey> KeyForSeat(Seat seat, Screen screen, PcKey key);

// Whether the other machine may send `key` for `seat` at all: a key that no mapping of its
// seat gives is a protocol error.
bool AllowedForSeat(Seat seat, PcKey key);

}  // namespace pc::net
