// What every program of Pojedynek reads its command line and its scripts with: whole-word
// numbers with their ranges, words of a line, the time of day, and error text that stays one
// printable line. One reading for all, so that what one program refuses every program refuses,
// in the same words.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace cli {

// The whole word as a number in `base`: digits only, no spaces, no '+' and a '-' only for
// signed types, nothing after the digits. Empty when the word is no such number or T cannot
// hold it.
template <class T>
std::optional<T> Number(std::string_view word, int base = 10) {
  T value{};
  const char* end = word.data() + word.size();
  const auto [ptr, ec] = std::from_chars(word.data(), end, value, base);
  if (word.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
  return value;
}

// The same, from `lowest` to `highest`.
template <class T>
std::optional<T> Number(std::string_view word, T lowest, T highest, int base = 10) {
  const std::optional<T> value = Number<T>(word, base);
  if (!value || *value < lowest || *value > highest) return std::nullopt;
  return value;
}

// The whole word as a decimal fraction "D", "D." or "D.D" (digits on the left), from `lowest`
// to `highest`. No sign, no exponent, no spaces.
std::optional<double> Decimal(std::string_view word, double lowest, double highest);

// The words of a line: runs of characters other than space, tab and carriage return.
std::vector<std::string_view> Words(std::string_view line);

// The pieces of `text` between the separators; empty pieces count ("1,,2" has three).
std::vector<std::string_view> Split(std::string_view text, char separator);

// The time of day "HH:MM:SS.CC" (two digits each, 23:59:59.99 at most) in hundredths of a
// second after midnight.
std::optional<uint32_t> ClockCs(std::string_view text);
inline constexpr std::string_view kClockForm = "a time HH:MM:SS.CC";

// A piece of bad input as an error line names it: in quotes, and no more than its first
// kQuotedBytes bytes, so that a huge word gives a short line ("'AAAA...' (10485760 bytes)").
inline constexpr std::size_t kQuotedBytes = 64;
std::string Quoted(std::string_view text);

// "OPTION: 'TEXT' is not WHAT", the refusal of a value, e.g. NotA("--clock", v, kClockForm).
std::string NotA(std::string_view option, std::string_view text, std::string_view what);

// The text with every byte that a terminal would not show as itself (below 20h, 7Fh and up)
// written as \xNN, so that an error naming bad input stays one readable line.
std::string Printable(std::string_view text);

}  // namespace cli
