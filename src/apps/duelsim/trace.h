// duelsim trace: a duel played frame by frame from a script, one line of output per frame.
#pragma once

#include <iosfwd>

namespace duelsim {

// Reads the script from `in`, writes the frame lines to `out` and any error, one line, to
// `err`. Returns the exit status: 0, or 2 for a faulty script or random list.
int RunTrace(std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace duelsim
