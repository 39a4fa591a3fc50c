// pojedynek-headless: the whole game on the stand-in PC with virtual time, scripted keys and
// captures of the screen. Tests and tools rely on its command line; see the README.
#include <cstdio>
#include <string>
#include <vector>

#include "flow/game.h"
#include "pc/headless/arguments.h"
#include "pc/headless/headless_host.h"
#include "pc/machine.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(pc::kHeadlessUsage, stdout);
    return 0;
  }
  std::string error;
  auto run = pc::ParseHeadlessArguments(args, error);
  if (!run) {
    std::fprintf(stderr, "pojedynek-headless: %s\n", error.c_str());
    return 2;
  }
  pc::HeadlessHost host(run->host);
  pc::Machine machine(run->machine, host);
  const pc::RunReport report = machine.RunProgram(&RunGame);
  host.Finish();
  if (report.stoppedByHost)
    std::fprintf(stderr, "stopped at %llu ms\n",
                 static_cast<unsigned long long>(host.NowUs() / 1000));
  return report.exitStatus;
}
