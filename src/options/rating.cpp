#include "options/rating.h"

namespace {

// A partial score: the first band whose bound lies above the value gives it.
struct Band {
  int below;
  int score;
};
constexpr int kAbove = 256;  // bound of the last band: every byte falls into it

constexpr std::array<Band, 6> kAttackBands = {{
    {5, 2},
    {15, 4},
    {30, 6},
    {45, 8},
    {60, 10},
    {kAbove, 12},
}};

constexpr std::array<Band, 11> kDefenceBands = {{
    {5, 4},
    {10, 6},
    {15, 8},
    {25, 10},
    {35, 12},
    {45, 14},
    {65, 16},
    {75, 18},
    {85, 20},
    {95, 22},
    {kAbove, 24},
}};

// The lower approach gives the higher partial.
constexpr std::array<Band, 2> kApproachBands = {{
    {16, 6},
    {kAbove, 5},
}};

// The word of the first row whose score (the sum divided by 7) is strictly greater than the
// row's bound, given in tenths; the last row takes every score left.
struct WordRow {
  int scoreAboveTenths;
  std::string_view word;
};
constexpr std::array<WordRow, 9> kWordRows = {{
    {55, "niesmiertelny"},
    {50, "bardzo trudny"},
    {45, "trudny"},
    {40, "srednio-trudny"},
    {35, "sredni"},
    {30, "latwo-sredni"},
    {25, "latwy"},
    {20, "bardzo latwy"},
    {-1, "glupi"},
}};

template <std::size_t N>
constexpr int Partial(const std::array<Band, N>& bands, uint8_t value) {
  for (const Band& band : bands)
    if (value < band.below) return band.score;
  return bands.back().score;
}

// score > bound / 10 with score = sum / 7, in whole numbers.
constexpr bool ScoreAbove(int sum, int boundTenths) { return sum * 10 > boundTenths * 7; }

constexpr std::string_view WordOfSum(int sum) {
  for (const WordRow& row : kWordRows)
    if (ScoreAbove(sum, row.scoreAboveTenths)) return row.word;
  return kWordRows.back().word;
}

constexpr int SumOf(uint8_t attack, uint8_t defence, uint8_t approach) {
  return Partial(kAttackBands, attack) + Partial(kDefenceBands, defence) +
         Partial(kApproachBands, approach);
}

// The sums where the words change, as the rating table lists them.
static_assert(WordOfSum(39) == "niesmiertelny" && WordOfSum(38) == "bardzo trudny");
static_assert(WordOfSum(36) == "bardzo trudny" && WordOfSum(35) == "trudny");
static_assert(WordOfSum(32) == "trudny" && WordOfSum(31) == "srednio-trudny");
static_assert(WordOfSum(29) == "srednio-trudny" && WordOfSum(28) == "sredni");
static_assert(WordOfSum(25) == "sredni" && WordOfSum(24) == "latwo-sredni");
static_assert(WordOfSum(22) == "latwo-sredni" && WordOfSum(21) == "latwy");
static_assert(WordOfSum(18) == "latwy" && WordOfSum(17) == "bardzo latwy");
static_assert(WordOfSum(15) == "bardzo latwy" && WordOfSum(14) == "glupi");
static_assert(SumOf(0, 0, 0) == 12 && SumOf(255, 255, 0) == 42);

}  // namespace

const std::array<std::string_view, 9> RatingWords = {
    kWordRows[8].word, kWordRows[7].word, kWordRows[6].word, kWordRows[5].word, kWordRows[4].word,
    kWordRows[3].word, kWordRows[2].word, kWordRows[1].word, kWordRows[0].word,
};

int RatingSum(uint8_t attack, uint8_t defence, uint8_t approach) {
  return SumOf(attack, defence, approach);
}

std::string_view RatingText(uint8_t attack, uint8_t defence, uint8_t approach) {
  return WordOfSum(SumOf(attack, defence, approach));
}
