// The two seats of a duel over the network. The machine that opens the game plays the left
// fighter and drives the options screen; the machine that joins plays the right fighter. On
// each machine both key sets and the pads play that machine's own fighter: the machine turns
// them into its seat's keys before they travel. The keys either machine may press (pause,
// leave) work from both; nothing else does.
//
// Which keys those are is the game's to say (apps/game_keys.h gives them): by their scan codes,
// each fighter's step left, step right, guard and strike, the options screen's keys, and the
// shared ones. A scan code stands for every key of the PC keyboard that sends it (the cursor
// block and the keypad without Num Lock send the same codes, with and without E0h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "pc/scancodes.h"

namespace pc::net {

enum class Seat : uint8_t { kLeft = 0, kRight = 1 };

// Where the game is, as the game's side says (apps/game_keys.h): on the options screen, in the
// duel, or elsewhere. Both machines are at the same place at the same moments.
enum class Screen : uint8_t { kOther, kOptions, kDuel };

// The scan codes of the keys the game reads, as the game gives them.
struct GameKeys {
  std::array<uint8_t, 4> leftFighter{};   // step left, step right, guard, strike
  std::array<uint8_t, 4> rightFighter{};  // the same four, in the same order
  std::vector<uint8_t> options;           // the options screen's (the left seat's alone)
  std::vector<uint8_t> shared;            // either machine's, on every screen
};

class SeatKeys {
 public:
  explicit SeatKeys(const GameKeys& keys);

  // What this machine's key stands for at its seat in `screen`: the key to send, or nothing
  // when the seat has no use for it. On the options screen the left seat's keys go as they
  // are; in the duel a seat's keys of the other fighter become its own fighter's (the left
  // seat's arrows, Ctrl and Up become A, D, W and Caps Lock). The right seat has no key on the
  // options screen.
  std::optional<PcKey> ForSeat(Seat seat, Screen screen, PcKey key) const;
  // Whether the other machine may send `key` for `seat` at all: a key that no mapping of its
  // seat gives is a protocol error.
  bool Allowed(Seat seat, PcKey key) const;

 private:
  GameKeys codes_;
};

}  // namespace pc::net
