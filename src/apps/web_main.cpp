// The game in a browser page: the stand-in PC on the web host, with the data files that the
// page preloads into /data as the working directory. The page passes its address's settings
// as arguments:
//   --clock HH:MM:SS.CC   the time of day when the PC is switched on (the page gives the
//                         local time unless its address names one)
//   --speed N             the clock runs N times as fast as real time (for tests)
//   --replay NAME         play the recording that the page holds (read from a file beside
//                         the page or picked by the player), named NAME in messages; a damaged
//                         one is refused with its line and exit status 2, and so is one larger
//                         than any recording (pc::kLargestScriptBytes)
// Every session but a replay is recorded: the page collects the lines and offers them as a
// file to download.
#include <emscripten.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "flow/game.h"
#include "hosts/common/key_script.h"
#include "hosts/web/web_host.h"
#include "pc/machine.h"

EM_JS(void, pojedynek_ended, (int status), { Module.pojedynekEnded(status); });
EM_JS(void, pojedynek_farewell_over, (), { Module.pojedynekFarewellOver(); });
// clang-format off
EM_JS(int, pojedynek_replay_bytes, (), {
  return Module.pojedynekReplay ? Module.pojedynekReplay.length : 0;
});
EM_JS(void, pojedynek_replay_copy, (char* to), {
  HEAPU8.set(Module.pojedynekReplay, to);
});
EM_JS(void, pojedynek_record_clock, (const char* line, int bytes), {
  Module.pojedynekRecord(UTF8ToString(line, bytes));
});
// clang-format on

int main(int argc, char** argv) {
  pc::MachineSettings settings;
  settings.workingDirectory = "/data";
  pc::web::WebOptions options;
  bool clockGiven = false;
  std::optional<std::string> replayName;
  const std::vector<std::string> args(argv + 1, argv + argc);
  // A setting of the page's address that is no good is left out with a line on the console;
  // the game starts with the default.
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    const std::string& option = args[i];
    const std::string& v = args[i + 1];
    std::string refusal;
    if (option == "--clock") {
      if (const std::optional<uint32_t> cs = cli::ClockCs(v)) {
        settings.startClockCs = *cs;
        clockGiven = true;
      } else {
        refusal = cli::NotA(option, v, cli::kClockForm);
      }
    } else if (option == "--speed") {
      if (const std::optional<double> speed = cli::Decimal(v, 0.01, 1000)) {
        options.speed = *speed;
      } else {
        refusal = cli::NotA(option, v, "a speed from 0.01 to 1000");
      }
    } else if (option == "--replay") {
      replayName = v;
    } else {
      refusal = "unknown argument '" + option + "'";
    }
    if (!refusal.empty())
      std::fprintf(stderr, "pojedynek: %s; ignored\n", cli::Printable(refusal).c_str());
  }
  if (chdir("/data") != 0) std::perror("pojedynek: /data");

  std::optional<pc::KeyScript> replay;
  if (replayName) {
    // Taken into the program's memory only when it can be a recording at all.
    const auto bytes = static_cast<std::size_t>(pojedynek_replay_bytes());
    std::string error;
    if (bytes > pc::kLargestScriptBytes) {
      error = "larger than " + std::to_string(pc::kLargestScriptBytes >> 20) +
              " MB, more than any recording";
    } else {
      std::string text(bytes, '\0');
      if (!text.empty()) pojedynek_replay_copy(text.data());
      replay = pc::ParseKeyScript(text, error);
    }
    if (!replay) {
      std::fprintf(stderr, "pojedynek: %s\n", cli::Printable(*replayName + ": " + error).c_str());
      pojedynek_ended(2);
      pojedynek_farewell_over();
      return 2;
    }
    if (replay->startClockCs && !clockGiven) settings.startClockCs = *replay->startClockCs;
  } else {
    const std::string clock = pc::ClockLine(settings.startClockCs);
    pojedynek_record_clock(clock.data(), static_cast<int>(clock.size()));
  }

  // The page learns of the end at once; the last text screen stays on the canvas until a key
  // or a click.
  int status = 0;
  {
    pc::web::WebHost host(options);
    if (replay) host.Replay(std::move(*replay));
    pc::Machine machine(settings, host);
    status = machine.RunProgram(&RunGame).exitStatus;
    pojedynek_ended(status);
    host.HoldFinalScreen(machine);
  }
  pojedynek_farewell_over();
  return status;
}
