// The command line of pojedynek-headless.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hosts/headless/headless_host.h"
#include "hosts/net/duel_options.h"
#include "pc/machine.h"

namespace pc {

struct HeadlessRun {
  MachineSettings machine;
  HeadlessOptions host;
  // Test runs only: the start-up check compares the data files with their own sums, so that
  // damaged files pass it and reach the loaders (--test-skip-data-check).
  bool skipDataCheck = false;
  // Write what the run left behind on standard error at the end (--report).
  bool report = false;
  // Write a line per opening of a file at the end (--load-log FILE; see DescribeFileUse).
  std::optional<std::filesystem::path> loadLog;
  // --data named the folder; otherwise the program looks for one (apps/data_folder.h).
  bool dataGiven = false;
  // The recording of --keys had no close line and got one (EndCutRecording): the line that
  // says so, for standard error before the run. Only without --until, which ends a run where
  // it says.
  std::optional<std::string> cutShort;
  // Write every input the PC takes, and the close, as a recording (--record FILE).
  std::optional<std::filesystem::path> record;
  // A duel over the network (--host, --join, --delay): --keys plays this machine's seat.
  std::optional<net::DuelOptions> duel;
};

// Reads the arguments (without the program name) and the key script they name. On a bad
// argument or script the result is empty and `error` is one line naming the problem.
std::optional<HeadlessRun> ParseHeadlessArguments(const std::vector<std::string>& args,
                                                  std::string& error);

extern const char* const kHeadlessUsage;

// One line on what a finished run left behind, for --report:
// "run report: exit 0, keyboard restored, heap blocks 0, xms blocks 0, files open 0".
std::string DescribeRunReport(const RunReport& report);

}  // namespace pc
