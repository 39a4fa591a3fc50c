// The rows of a picture that changed, as bands for a host to hand on: two changed rows with at
// most kJoinedRows unchanged rows between them are joined into one band, as each band costs whoever
// takes it (the X server, the page's canvas) a call of its own, more than a few unchanged rows do.
#pragma once

#include <vector>

namespace pc {

inline constexpr int kJoinedRows = 8;

struct RowBand {
  int first = 0;  // the first changed row
  int end = 0;    // one past the last
};

// Adds row y, below every row added before, to `bands`; true when it begins a new band.
inline bool AddChangedRow(std::vector<RowBand>& bands, int y) {
  if (!bands.empty() && y - bands.back().end <= kJoinedRows) {
    bands.back().end = y + 1;
    return false;
  }
  bands.push_back({y, y + 1});
  return true;
}

}  // namespace pc
