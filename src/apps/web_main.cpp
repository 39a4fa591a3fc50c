// The game in a browser page: the stand-in PC on the web host, with the data files that the
// page preloads into /data as the working directory. The page passes its address's settings
// as arguments:
//   --clock HH:MM:SS.CC   the time of day when the PC is switched on (the page gives the
//                         local time unless its address names one)
//   --speed N             the clock runs N times as fast as real time (for tests)
#include <emscripten.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "flow/game.h"
#include "pc/machine.h"
#include "pc/web/web_host.h"

EM_JS(void, pojedynek_ended, (int status), { Module.pojedynekEnded(status); });
EM_JS(void, pojedynek_farewell_over, (), { Module.pojedynekFarewellOver(); });

int main(int argc, char** argv) {
  pc::MachineSettings settings;
  settings.workingDirectory = "/data";
  pc::web::WebOptions options;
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
      } else {
        refusal = cli::NotA(option, v, cli::kClockForm);
      }
    } else if (option == "--speed") {
      if (const std::optional<double> speed = cli::Decimal(v, 0.01, 1000)) {
        options.speed = *speed;
      } else {
        refusal = cli::NotA(option, v, "a speed from 0.01 to 1000");
      }
    } else {
      refusal = "unknown argument '" + option + "'";
    }
    if (!refusal.empty())
      std::fprintf(stderr, "pojedynek: %s; ignored\n", cli::Printable(refusal).c_str());
  }
  if (chdir("/data") != 0) std::perror("pojedynek: /data");

  // The page learns of the end at once; the last text screen stays on the canvas until a key
  // or a click.
  int status = 0;
  {
    pc::web::WebHost host(options);
    pc::Machine machine(settings, host);
    status = machine.RunProgram(&RunGame).exitStatus;
    pojedynek_ended(status);
    host.HoldFinalScreen(machine);
  }
  pojedynek_farewell_over();
  return status;
}
