// The arguments of the page program (src/apps/web_main.cpp), which web/page.js makes of its
// address's settings:
//   --clock HH:MM:SS.CC   the time of day when the PC is switched on (the page gives the
//                         local time unless its address names one)
//   --speed N             the clock runs N times as fast as real time (for tests)
//   --replay NAME         play the recording that the page holds (read from a file beside
//                         the page or picked by the player), named NAME in messages; a damaged
//                         one is refused with its line, and so is one larger than any
//                         recording (pc::kLargestScriptBytes)
//   --open                open a room on the relay of the page's site and play the duel over
//                         the network with whoever joins it (the left player)
//   --join CODE           join the room CODE (the right player)
//   --watch CODE          watch the duel of the room CODE, without a seat
// An address is the player's to type: a setting that is no good is left out with a line on the
// console and the game starts with the default, except what leaves no game to play (a room's
// code that cannot be one, a recording that cannot be played).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hosts/common/key_script.h"
#include "hosts/web/web_host.h"
#include "pc/machine.h"

namespace pc::web {

// What the page's address asks of the network.
struct DuelAsked {
  enum class Kind : uint8_t { kOpen, kJoin, kWatch } kind = Kind::kOpen;
  std::string code;  // of the room to join or watch
};

struct WebRun {
  // The data files the page preloads, in /data, as the working directory; the start clock of
  // --clock, else of the replay's clock line.
  MachineSettings machine;
  WebOptions host;
  // --replay: the recording the page holds, read and parsed. A replay plays alone: a duel
  // asked for beside it is left out.
  std::optional<KeyScript> replay;
  std::optional<DuelAsked> duel;
  // Lines for the console (standard error), in order: each setting left out and why.
  std::vector<std::string> notes;
  // Why no game starts (exit status 2), one printable line; `refusedCode` when it is a room's
  // code, which the page also shows on the duel's line.
  std::optional<std::string> refusal;
  bool refusedCode = false;
};

// Reads the page's arguments (without the program name) and the recording the page holds for
// --replay (page_bridge.h).
WebRun ReadWebArguments(const std::vector<std::string>& args);

}  // namespace pc::web
