// The names of commands and fighter states as duelsim writes them, and the command words of
// its scripts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "duel/records.h"

namespace duelsim {

// Indexed by the command's value, so the order matters; `kCommandWords` must keep the same one.
constexpr std::array<std::string_view, 5> kCommandNames = {"cmdNone", "cmdForward", "cmdBack",
                                                           "cmdStrike", "cmdGuard"};
constexpr std::array<std::string_view, 5> kCommandWords = {"none", "forward", "back", "strike",
                                                           "guard"};
// A state's value is its index here. With the size fixed by `kStateCount`, an extra name fails to
// compile, while a missing one leaves an empty name at the end.
constexpr std::array<std::string_view, kStateCount> kStateNames = {
    "stIdle", "stAdvance", "stRetreat", "stStrike",  "stGuard", "stRiposte",
    "stHurt", "stDying",   "stBlocked", "stReguard", "stParry",
};

constexpr std::string_view CommandName(uint8_t command) {
  return command < kCommandNames.size() ? kCommandNames[command] : "cmd?";
}
constexpr std::string_view StateName(uint8_t state) {
  return state < kStateNames.size() ? kStateNames[state] : "st?";
}
// The match is exact, case included, and the index found is the command's value: "guard" sits at
// index 4 and returns 4. An unknown or empty word gives nothing.
constexpr std::optional<uint8_t> CommandFromWord(std::string_view word) {
  for (std::size_t i = 0; i < kCommandWords.size(); ++i)
    if (kCommandWords[i] == word) return static_cast<uint8_t>(i);
  return std::nullopt;
}

static_assert(CommandFromWord("strike") == cmdStrike && CommandFromWord("guard") == cmdGuard);
static_assert(StateName(stParry) == "stParry" && CommandName(cmdBack) == "cmdBack");

}  // namespace duelsim
