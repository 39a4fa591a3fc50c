// The command line of pojedynek, the game in a window. Read without SDL and without a display,
// so that every bad argument is refused before the window opens or a file is made.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hosts/common/key_script.h"
#include "hosts/net/duel_options.h"
#include "hosts/window/window_host.h"
#include "pc/machine.h"

namespace pc::window {

struct WindowRun {
  // --help or -h: the program writes the usage and ends; the words after it are not read.
  bool help = false;
  // The window as the command line sets it (size, full screen, square pixels, drawing, vsync,
  // log); the title and the icon are the program's.
  WindowOptions window;
  // The data folder (--data) and the time of day at switching on (--clock, else the replay's
  // clock line); the rest as a PC has it.
  MachineSettings machine;
  // --data named the folder; otherwise the program looks for one (apps/data_folder.h).
  bool dataGiven = false;
  // Neither --clock nor a replay's clock line set the start clock: the program takes the
  // desktop's time of day.
  bool clockFromDesktop = true;
  std::optional<std::filesystem::path> record;    // --record FILE
  std::optional<KeyScript> replay;                // --replay FILE, read and parsed
  std::optional<std::filesystem::path> frameLog;  // --frame-log FILE
  bool farewell = true;                           // false with --no-farewell
  bool stats = false;                             // --stats
  // --host [PORT] or --join HOST[:PORT] (and --delay MS): a duel over the network.
  std::optional<net::DuelOptions> duel;
  // The replay was a recording without its close line and got one (EndCutRecording): the
  // line that says so, for standard error.
  std::optional<std::string> cutShort;
};

// Reads the arguments (without the program name) and the replay they name. On a bad argument
// or replay the result is empty and `error` is one printable line naming the problem.
std::optional<WindowRun> ParseWindowArguments(const std::vector<std::string>& args,
                                              std::string& error);

extern const char* const kWindowUsage;

}  // namespace pc::window
