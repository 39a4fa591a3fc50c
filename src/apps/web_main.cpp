// The game in a browser page: the stand-in PC on the web host, with the data files that the
// page preloads into /data as the working directory. The page passes its address's settings
// as arguments:
//   --clock HH:MM:SS.CC   the time of day when the PC is switched on (the page gives the
//                         local time unless its address names one)
//   --speed N             the clock runs N times as fast as real time (for tests)
#include <emscripten.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "flow/game.h"
#include "pc/machine.h"
#include "pc/web/web_host.h"

EM_JS(void, pojedynek_ended, (int status), { Module.pojedynekEnded(status); });
EM_JS(void, pojedynek_farewell_over, (), { Module.pojedynekFarewellOver(); });

namespace {

bool ParseClock(const std::string& text, uint32_t& cs) {
  unsigned h = 0, m = 0, s = 0, c = 0;
  if (std::sscanf(text.c_str(), "%2u:%2u:%2u.%2u", &h, &m, &s, &c) != 4 || text.size() != 11)
    return false;
  if (h > 23 || m > 59 || s > 59 || c > 99) return false;
  cs = h * 360000 + m * 6000 + s * 100 + c;
  return true;
}

bool ParseSpeed(const std::string& text, double& speed) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !(v >= 0.01 && v <= 1000)) return false;
  speed = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  pc::MachineSettings settings;
  settings.workingDirectory = "/data";
  pc::web::WebOptions options;
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    bool good = false;
    if (args[i] == "--clock") good = ParseClock(args[i + 1], settings.startClockCs);
    if (args[i] == "--speed") good = ParseSpeed(args[i + 1], options.speed);
    if (!good)
      std::fprintf(stderr, "pojedynek: ignored %s %s\n", args[i].c_str(), args[i + 1].c_str());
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
