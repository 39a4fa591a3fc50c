#include "flow/data_files.h"

// Regenerate with `make data` (tools/assets); the unit tests compare these with data/.
const std::array<ExpectedSum, 12> ExpectedSums = {{
    {"back.dat", 52790},
    {"intro.dat", 29971},
    {"life.dat", 50182},
    {"kelmor.dat", 4645},
    {"bluekelm.dat", 30033},
    {"sword.dat", 33902},
    {"beast.dat", 11964},
    {"badboy.dat", 29621},
    {"sky.dat", 44317},
    {"window.dat", 14183},
    {"fontn.fnt", 3284},
    {"fontb.fnt", 21286},
}};
