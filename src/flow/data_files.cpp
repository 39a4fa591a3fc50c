#include "flow/data_files.h"

// Regenerate with `make data` (tools/assets); the unit tests compare these with data/.
const std::array<ExpectedSum, 12> ExpectedSums = {{
    {"back.dat", 0},
    {"intro.dat", 0},
    {"life.dat", 0},
    {"kelmor.dat", 0},
    {"bluekelm.dat", 0},
    {"sword.dat", 0},
    {"beast.dat", 0},
    {"badboy.dat", 0},
    {"sky.dat", 0},
    {"window.dat", 0},
    {"fontn.fnt", 0},
    {"fontb.fnt", 0},
}};
