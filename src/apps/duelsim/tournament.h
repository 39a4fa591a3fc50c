// duelsim tournament: many computer-against-computer duels per pairing, and a table of who won.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace duelsim {

// Runs the tournament that `args` (the words after "tournament") ask for; the table goes to
// `out`, progress and errors to `err`. Returns the exit status: 0, 2 for faulty options or a
// contest too large to fit, 1 when a worker failed. Throws std::bad_alloc when memory runs
// out, and StopSignal (workers.h) when the program was told to stop while its duels were
// played.
int RunTournament(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace duelsim
