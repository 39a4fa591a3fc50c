// The five fighters: one skeleton, one table of 31 poses, five costumes. A sheet is 80 columns
// by 31 cells of 70 rows; each cell shows the fighter facing right with its feet on row 68,
// its body in the left part of the cell and its blade reaching into the right part.
#pragma once

#include <string>

#include "art.h"

namespace art {

constexpr int kCellWidth = 80;
constexpr int kCellHeight = 70;
constexpr int kCellCount = 31;

struct Character {
  std::string file;
  std::string name;
};

// The five characters in the order of the game's character table.
const std::array<Character, 5>& Characters();

// The intro's picture of the fighters was drawn before the bad boy's cape was widened for the
// duel, and keeps it as it was.
enum class Look { kDuel, kIntro };

// The sheet of character 0..4, in the duel's colours, key colour outside the figure.
Picture RenderSheet(int character, Look look = Look::kDuel);

}  // namespace art
