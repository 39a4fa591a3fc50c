// The difficulty rating of a computer opponent: its three percentages summed up in one word.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The rating word of attack, defence and approach, from "glupi" to "niesmiertelny". The
// options screen shows it under "Ocena" for each player on every frame.
std::string_view RatingText(uint8_t attack, uint8_t defence, uint8_t approach);

// The nine words from the lowest to the highest, for tools that sort opponents by rating.
extern const std::array<std::string_view, 9> RatingWords;

// The whole-number sum of the three partial scores, 11 to 42, that the word is taken from.
int RatingSum(uint8_t attack, uint8_t defence, uint8_t approach);
