/*
 * Turns words of input into checked values, and bad input into short error text. The readers give
 * an empty optional for a word that breaks their form or range, and the splitters give views into
 * the caller's text, which must outlive them. NotA shortens the bad text through Quoted but leaves
 * its bytes raw, so Printable belongs on the finished line.
 */
#include "cli/command_line.h"

#include <cstdlib>

namespace cli {

namespace {

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

}  // namespace

std::optional<double> Decimal(std::string_view word, double lowest, double highest) {
  std::size_t i = 0;
  while (i < word.size() && IsDigit(word[i])) ++i;
  if (i == 0) return std::nullopt;
  if (i < word.size() && word[i] == '.') {
    ++i;
    while (i < word.size() && IsDigit(word[i])) ++i;
  }
  if (i != word.size()) return std::nullopt;
  const double value = std::strtod(std::string(word).c_str(), nullptr);
  // Digits too many for a double read as infinity, which fails any finite upper bound.
  if (!(value >= lowest && value <= highest)) return std::nullopt;
  return value;
}

std::vector<std::string_view> Words(std::string_view line) {
  const auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; };
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && blank(line[i])) ++i;
    std::size_t j = i;
    while (j < line.size() && !blank(line[j])) ++j;
    // Blanks at the end of the line leave j equal to i, and no empty word is added.
    if (j > i) words.push_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    // With no separator left, npos takes the rest; "a," ends with an empty piece, and empty text
    // gives one.
    parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

std::optional<uint32_t> ClockCs(std::string_view text) {
  if (text.size() != 11 || text[2] != ':' || text[5] != ':' || text[8] != '.') return std::nullopt;
  const auto field = [&](std::size_t at, uint32_t highest) {
    return Number<uint32_t>(text.substr(at, 2), 0, highest);
  };
  const auto h = field(0, 23), m = field(3, 59), s = field(6, 59), c = field(9, 99);
  if (!h || !m || !s || !c) return std::nullopt;
  // 01:02:03.04 gives 360000 + 12000 + 300 + 4 = 372304.
  return *h * 360000 + *m * 6000 + *s * 100 + *c;
}

std::string Quoted(std::string_view text) {
  if (text.size() <= kQuotedBytes) return "'" + std::string(text) + "'";
  return "'" + std::string(text.substr(0, kQuotedBytes)) + "...' (" + std::to_string(text.size()) +
         " bytes)";
}

std::string NotA(std::string_view option, std::string_view text, std::string_view what) {
  std::string line(option);
  line += ": ";
  line += Quoted(text);
  line += " is not ";
  line += what;
  return line;
}

std::string Printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte >= 0x20 && byte < 0x7F) {
      out += ch;
    } else {
      // The unsigned byte keeps both table indexes within 0 to 15: a line feed becomes \x0A. A
      // backslash in the text passes unchanged.
      out += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
    }
  }
  return out;
}

}  // namespace cli
