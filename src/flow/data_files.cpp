#include "flow/data_files.h"

// The byte sums of the files in data/. After `make data` (tools/assets) changed a file, put
// its new sum here; a unit test compares these with data/.
const std::array<ExpectedSum, 12> ExpectedSums = {{
    {"back.dat", 52814},
    {"intro.dat", 29971},
    {"life.dat", 50182},
    {"kelmor.dat", 2108},
    {"bluekelm.dat", 27616},
    {"sword.dat", 33125},
    {"beast.dat", 48678},
    {"badboy.dat", 33501},
    {"sky.dat", 44317},
    {"window.dat", 14183},
    {"fontn.fnt", 3284},
    {"fontb.fnt", 21286},
}};

const std::array<ExpectedSum, 12>* CheckedSums = &ExpectedSums;
