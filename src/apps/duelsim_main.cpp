// duelsim: the duel without a screen, for people who study or tune it.
//
//   duelsim trace < script       one line per frame of a scripted duel
//   duelsim tournament [options] computer-against-computer duels and a table of who won
#include <csignal>
#include <iostream>
#include <new>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "apps/duelsim/tournament.h"
#include "apps/duelsim/trace.h"
#include "apps/duelsim/workers.h"
#include "cli/command_line.h"
#include "hosts/common/output_file.h"

namespace {

// Standard output through the checked writer: a trace or a table that cannot be written is
// said in one line, and the program ends with the failure status.
class CheckedStandardOutput : public std::streambuf {
 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return pc::WriteStandardOutput(std::string_view(&ch, 1)) ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    return pc::WriteStandardOutput(std::string_view(text, static_cast<std::size_t>(count))) ? count
                                                                                            : 0;
  }
  int sync() override { return pc::FlushStandardOutput() ? 0 : -1; }
};

int Run(int argc, char** argv) {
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
    std::cerr << "duelsim: unknown mode " << cli::Printable(cli::Quoted(mode))
              << "; usage: duelsim trace < script, or duelsim tournament "
                 "[options] (see duelsim --help)\n";
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  pc::IgnoreClosedPipes();
  CheckedStandardOutput checked;
  std::streambuf* const plain = std::cout.rdbuf(&checked);
  int status = 0;
  try {
    status = Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << "duelsim: out of memory: the system would give no more (duelsim tournament "
                 "--help says how large a tournament fits)\n";
    status = 1;
  } catch (const duelsim::StopSignal& stop) {
    // The workers are gone by now: the program ends by the signal it was sent, as it would
    // have without them.
    std::cout.flush();
    std::cout.rdbuf(plain);
    pc::FlushStandardOutput();
    std::signal(stop.signal, SIG_DFL);
    std::raise(stop.signal);
    return 128 + stop.signal;
  }
  std::cout.flush();
  std::cout.rdbuf(plain);
  return pc::EndStandardOutput(status);
}
