// The difficulty rating: partial scores by band and the word of their sum.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "options/rating.h"

namespace {

struct RatingCase {
  uint8_t attack, defence, approach;
  int sum;
  std::string_view word;
};

TEST(RatingText, GivesTheWordOfTheSum) {
  const RatingCase cases[] = {
      {0, 0, 0, 12, "glupi"},
      {100, 100, 100, 41, "niesmiertelny"},
      {50, 50, 50, 31, "srednio-trudny"},
      {59, 94, 16, 37, "bardzo trudny"},
      {60, 95, 16, 41, "niesmiertelny"},
      {20, 40, 10, 26, "sredni"},
      {30, 25, 20, 25, "sredni"},
      {30, 24, 20, 23, "latwo-sredni"},
      {0, 0, 16, 11, "glupi"},               // the lowest sum
      {60, 95, 15, 42, "niesmiertelny"},     // the highest
      {255, 255, 255, 41, "niesmiertelny"},  // values above 100 fall into the top bands
  };
  for (const RatingCase& c : cases) {
    EXPECT_EQ(RatingSum(c.attack, c.defence, c.approach), c.sum)
        << int{c.attack} << "/" << int{c.defence} << "/" << int{c.approach};
    EXPECT_EQ(RatingText(c.attack, c.defence, c.approach), c.word)
        << int{c.attack} << "/" << int{c.defence} << "/" << int{c.approach};
  }
}

// Each band edge: the value one below the bound and the bound itself give partials two apart
// (one apart for approach, the other way round).
TEST(RatingText, BandsChangeAtTheirBounds) {
  const int base = RatingSum(0, 0, 16);  // 2 + 4 + 5
  struct Edge {
    int value;
    int partialBelow, partialAt;
  };
  const Edge attack[] = {{5, 2, 4}, {15, 4, 6}, {30, 6, 8}, {45, 8, 10}, {60, 10, 12}};
  for (const Edge& e : attack) {
    EXPECT_EQ(RatingSum(static_cast<uint8_t>(e.value - 1), 0, 16), base - 2 + e.partialBelow)
        << "attack " << e.value - 1;
    EXPECT_EQ(RatingSum(static_cast<uint8_t>(e.value), 0, 16), base - 2 + e.partialAt)
        << "attack " << e.value;
  }
  const Edge defence[] = {{5, 4, 6},    {10, 6, 8},   {15, 8, 10},  {25, 10, 12}, {35, 12, 14},
                          {45, 14, 16}, {65, 16, 18}, {75, 18, 20}, {85, 20, 22}, {95, 22, 24}};
  for (const Edge& e : defence) {
    EXPECT_EQ(RatingSum(0, static_cast<uint8_t>(e.value - 1), 16), base - 4 + e.partialBelow)
        << "defence " << e.value - 1;
    EXPECT_EQ(RatingSum(0, static_cast<uint8_t>(e.value), 16), base - 4 + e.partialAt)
        << "defence " << e.value;
  }
  EXPECT_EQ(RatingSum(0, 0, 15), base + 1);
  EXPECT_EQ(RatingSum(0, 0, 0), base + 1);
  EXPECT_EQ(RatingSum(0, 0, 100), base);
}

// The word boundaries: a score of exactly 5.0, 4.0, 3.0 and 2.0 takes the lower word, and the
// sums of each word are those of the rating table.
TEST(RatingText, WordsChangeWhereTheScoreIsStrictlyGreater) {
  struct Range {
    int lowest, highest;
    std::string_view word;
  };
  const Range ranges[] = {
      {39, 42, "niesmiertelny"},  {36, 38, "bardzo trudny"}, {32, 35, "trudny"},
      {29, 31, "srednio-trudny"}, {25, 28, "sredni"},        {22, 24, "latwo-sredni"},
      {18, 21, "latwy"},          {15, 17, "bardzo latwy"},  {11, 14, "glupi"},
  };
  // Every sum from 11 to 42 is reached by some settings; check the word of each one found.
  std::set<int> sumsSeen;
  for (int a = 0; a <= 100; ++a)
    for (int d = 0; d <= 100; ++d)
      for (int p : {0, 100}) {
        const auto attack = static_cast<uint8_t>(a), defence = static_cast<uint8_t>(d),
                   approach = static_cast<uint8_t>(p);
        const int sum = RatingSum(attack, defence, approach);
        sumsSeen.insert(sum);
        const std::string_view word = RatingText(attack, defence, approach);
        bool found = false;
        for (const Range& r : ranges)
          if (sum >= r.lowest && sum <= r.highest) {
            found = true;
            if (word != r.word) {
              ADD_FAILURE() << a << "/" << d << "/" << p << ": sum " << sum << " gives " << word;
              return;
            }
          }
        ASSERT_TRUE(found) << "sum " << sum;
      }
  EXPECT_EQ(*sumsSeen.begin(), 11);
  EXPECT_EQ(*sumsSeen.rbegin(), 42);
  // Scores of exactly 5.0, 4.0, 3.0 and 2.0.
  const RatingCase exact[] = {
      {60, 65, 16, 35, "trudny"},  // 12 + 18 + 5
      {50, 25, 0, 28, "sredni"},   // 10 + 12 + 6
      {10, 25, 16, 21, "latwy"},   // 4 + 12 + 5
      {0, 5, 0, 14, "glupi"},      // 2 + 6 + 6
  };
  for (const RatingCase& c : exact) {
    EXPECT_EQ(RatingSum(c.attack, c.defence, c.approach), c.sum);
    EXPECT_EQ(RatingText(c.attack, c.defence, c.approach), c.word) << "sum " << c.sum;
  }
}

TEST(RatingWords, RunFromTheLowestToTheHighest) {
  const std::string_view expected[] = {"glupi",        "bardzo latwy",  "latwy",
                                       "latwo-sredni", "sredni",        "srednio-trudny",
                                       "trudny",       "bardzo trudny", "niesmiertelny"};
  ASSERT_EQ(RatingWords.size(), std::size(expected));
  for (std::size_t i = 0; i < RatingWords.size(); ++i) EXPECT_EQ(RatingWords[i], expected[i]);
}

}  // namespace
