// Where a program started from anywhere finds the twelve data files. The game itself reads bare
// names from its PC's current folder; the programs choose that folder before it starts.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "flow/data_files.h"

namespace apps {

// The first folder that holds all twelve files: the current one, then the installed data
// folder beside the program (`../share/pojedynek` from the folder of the executable, so that
// a moved or unpacked install works too). When none does, the current folder, and `lookedIn`
// names the folders tried, in that order.
std::filesystem::path FindDataFolder(const char* argv0,
                                     std::vector<std::filesystem::path>& lookedIn);

// The same, and when none holds the files one line on standard error naming the folders
// looked in ("PROGRAM: no data files in '.' or '/usr/share/pojedynek' (--data DIR names
// the folder)").
std::filesystem::path DataFolderOrSay(const char* program, const char* argv0);

// True when `folder` holds every one of the twelve files.
bool HoldsDataFiles(const std::filesystem::path& folder);

// The byte sums of the data files as they are in `folder`, computed as the start-up check
// computes them (a file that cannot be opened sums to 0): for --test-skip-data-check, and for
// the two machines of a duel over the network to hold against each other.
SumTable SumsOfFilesIn(const std::filesystem::path& folder);

}  // namespace apps
