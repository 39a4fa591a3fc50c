// The twelve data files of the game in the order of the start-up check, with the byte sum of
// each as released. A file whose sum differs stops the game before graphics start.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

struct ExpectedSum {
  std::string_view file;
  uint16_t sum;
};

// The rows are those of data_manifest.inc, the one list of the data files.
inline constexpr auto ExpectedSums = std::to_array<ExpectedSum>({
#include "flow/data_manifest.inc"
});

using SumTable = std::array<ExpectedSum, ExpectedSums.size()>;

// The sums the start-up check compares with: ExpectedSums. Only a test runner points this
// elsewhere (pojedynek-headless --test-skip-data-check installs the sums of the files that are
// there, so that damaged files reach the loaders); the game itself never changes it.
extern const SumTable* CheckedSums;
