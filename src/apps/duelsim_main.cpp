// duelsim: the duel without a screen, for people who study or tune it.
//
//   duelsim trace < script       one line per frame of a scripted duel
//   duelsim tournament [options] computer-against-computer duels and a table of who won
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "apps/duelsim/tournament.h"
#include "apps/duelsim/trace.h"

int main(int argc, char** argv) {
  const std::string_view mode = argc >= 2 ? argv[1] : "";
  if (mode == "trace" && argc == 2) return duelsim::RunTrace(std::cin, std::cout, std::cerr);
  if (mode == "tournament") {
    const std::vector<std::string> args(argv + 2, argv + argc);
    return duelsim::RunTournament(args, std::cout, std::cerr);
  }
  const char* usage =
      "usage: duelsim trace < script\n"
      "       duelsim tournament [--duels N] [--seed S] [--threads T] [--max-frames F]\n"
      "                          [--lives L] [--words | --grid V,V,... | --settings "
      "A/D/P,...]\n";
  if (mode == "--help" || mode == "-h") {
    std::cout << usage;
    return 0;
  }
  // One line for a wrong command line; the usage only when asked for.
  if (mode == "trace") {
    std::cerr << "duelsim trace: takes no arguments; the script comes on standard input\n";
  } else if (mode.empty()) {
    std::cerr << "duelsim: no mode; usage: duelsim trace < script, or duelsim tournament "
                 "[options] (see duelsim --help)\n";
  } else {
    std::cerr << "duelsim: unknown mode '" << mode << "'; usage: duelsim trace < script, or duelsim tournament "
                 "[options] (see duelsim --help)\n";
  }
  return 2;
}
