// The rule that joins the changed rows of a picture into bands for the window and the page: a gap
// of up to kJoinedRows unchanged rows is bridged, a wider one begins a new band, and every band
// ends one past its last changed row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/common/row_bands.h"

namespace {

using pc::kJoinedRows;
using pc::RowBand;

struct BandCase {
  std::string what;
  std::vector<int> rows;         // the changed rows, added from the top down
  std::vector<RowBand> bands;    // the bands they make
  std::vector<bool> beginsBand;  // what each AddChangedRow returns
};

std::string Describe(const std::vector<RowBand>& bands) {
  std::string text;
  for (const RowBand& band : bands) {
    text += "[" + std::to_string(band.first) + ", " + std::to_string(band.end) + ") ";
  }
  return text;
}

TEST(RowBands, JoinChangedRowsAcrossShortGaps) {
  const int last = 199;  // the bottom row of the 320x200 picture
  const std::vector<BandCase> cases = {
      {"the first row alone", {0}, {{0, 1}}, {true}},
      {"the last row alone", {last}, {{last, last + 1}}, {true}},
      {"adjacent rows", {40, 41, 42}, {{40, 43}}, {true, false, false}},
      {"a gap of exactly the joined rows",
       {10, 10 + kJoinedRows + 1},
       {{10, 10 + kJoinedRows + 2}},
       {true, false}},
      {"a gap of one row more",
       {10, 10 + kJoinedRows + 2},
       {{10, 11}, {10 + kJoinedRows + 2, 10 + kJoinedRows + 3}},
       {true, true}},
      {"a gap of one row", {20, 22}, {{20, 23}}, {true, false}},
      {"the last row joined across the widest gap",
       {last - kJoinedRows - 1, last},
       {{last - kJoinedRows - 1, last + 1}},
       {true, false}},
      {"the first and the last row", {0, last}, {{0, 1}, {last, last + 1}}, {true, true}},
      {"bands of several rows, each ending one past its last",
       {0, 1, 2, 3 + kJoinedRows + 1, 3 + kJoinedRows + 2, 100, 101 + kJoinedRows, last},
       {{0, 3},
        {3 + kJoinedRows + 1, 3 + kJoinedRows + 3},
        {100, 102 + kJoinedRows},
        {last, last + 1}},
       {true, false, false, true, false, true, false, true}},
  };
  for (const BandCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<RowBand> bands;
    std::vector<bool> began;
    for (int y : c.rows) began.push_back(pc::AddChangedRow(bands, y));
    EXPECT_EQ(Describe(bands), Describe(c.bands));
    EXPECT_EQ(began, c.beginsBand);
  }
}

// A picture changed in every row, and one changed in every (kJoinedRows + 1)-th row: each is a
// single band from the top row to one past the bottom one.
TEST(RowBands, EveryRowOrTheWidestGapsMakeOneBand) {
  for (int step : {1, kJoinedRows + 1}) {
    SCOPED_TRACE("every " + std::to_string(step) + " rows");
    std::vector<RowBand> bands;
    int newBands = 0;
    int lastRow = 0;
    for (int y = 0; y < 200; y += step) {
      if (pc::AddChangedRow(bands, y)) ++newBands;
      lastRow = y;
    }
    EXPECT_EQ(newBands, 1);
    EXPECT_EQ(Describe(bands), Describe({{0, lastRow + 1}}));
  }
}

}  // namespace
