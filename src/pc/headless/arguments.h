// The command line of pojedynek-headless.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pc/headless/headless_host.h"
#include "pc/machine.h"

namespace pc {

struct HeadlessRun {
  MachineSettings machine;
  HeadlessOptions host;
};

// Reads the arguments (without the program name) and the key script they name. On a bad
// argument or script the result is empty and `error` is one line naming the problem.
std::optional<HeadlessRun> ParseHeadlessArguments(const std::vector<std::string>& args,
                                                  std::string& error);

extern const char* const kHeadlessUsage;

}  // namespace pc
