// The command-line helpers every program reads its arguments and scripts with.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

struct ClockCase {
  std::string text;
  std::optional<uint32_t> cs;
};

// One reading of the time of day for the headless runner and the page: two digits each, no
// spaces or signs, nothing after.
TEST(CommandLine, ClockReadsHHMMSSCCAndNothingElse) {
  const std::vector<ClockCase> cases = {
      {"00:00:00.00", 0},
      {"12:00:00.00", 12 * 360000},
      {"23:59:59.99", 23 * 360000 + 59 * 6000 + 59 * 100 + 99},
      {"01:02:03.04", 360000 + 2 * 6000 + 3 * 100 + 4},
      {" 1:00:00.00", std::nullopt},  // a space before a digit
      {"+1:00:00.00", std::nullopt},  // a sign
      {"-1:00:00.00", std::nullopt},
      {"12:00:00.0x", std::nullopt},  // a field that stops early
      {"12:00:00.00 ", std::nullopt},
      {"12:00:00.00x", std::nullopt},
      {"24:00:00.00", std::nullopt},
      {"23:60:00.00", std::nullopt},
      {"23:59:60.00", std::nullopt},
      {"1:00:00.000", std::nullopt},
      {"12-00:00.00", std::nullopt},
      {"12:00:00,00", std::nullopt},
      {"12:00", std::nullopt},
      {"", std::nullopt},
  };
  for (const ClockCase& c : cases) EXPECT_EQ(cli::ClockCs(c.text), c.cs) << "'" << c.text << "'";
  EXPECT_EQ(cli::NotA("--clock", " 1:00:00.00", cli::kClockForm),
            "--clock: ' 1:00:00.00' is not a time HH:MM:SS.CC");
}

TEST(CommandLine, NumbersAreWholeWordsWithinTheirRange) {
  EXPECT_EQ(cli::Number<uint32_t>("65535", 0, 65535), 65535u);
  EXPECT_EQ(cli::Number<uint32_t>("0", 0, 65535), 0u);
  EXPECT_EQ(cli::Number<int>("-3", -5, 5), -3);  // a minus sign for signed types only
  EXPECT_EQ(cli::Number<uint8_t>("E0", 16), 0xE0);
  EXPECT_EQ(cli::Number<uint64_t>("18446744073709551615"), UINT64_MAX);
  for (const char* bad :
       {"", " 5", "5 ", "+5", "-1", "5x", "0x10", "1e5", "65536", "99999999999999999999"})
    EXPECT_EQ(cli::Number<uint32_t>(bad, 0, 65535), std::nullopt) << "'" << bad << "'";
  EXPECT_EQ(cli::Number<uint8_t>("100", 16), std::nullopt);  // 256 does not fit
  EXPECT_EQ(cli::Number<int>("6", 1, 5), std::nullopt);
  EXPECT_EQ(cli::Number<int>("0", 1, 5), std::nullopt);
}

TEST(CommandLine, DecimalsHaveDigitsAndAtMostOnePoint) {
  EXPECT_EQ(cli::Decimal("3", 0.01, 1000), 3.0);
  EXPECT_EQ(cli::Decimal("0.5", 0.01, 1000), 0.5);
  EXPECT_EQ(cli::Decimal("2.", 0.01, 1000), 2.0);
  EXPECT_EQ(cli::Decimal("1000", 0.01, 1000), 1000.0);
  for (const char* bad : {"", ".5", "+2", "-2", " 2", "2 ", "1e2", "0x10", "inf", "nan", "1.2.3",
                          "0", "0.001", "1000.5"})
    EXPECT_EQ(cli::Decimal(bad, 0.01, 1000), std::nullopt) << "'" << bad << "'";
}

TEST(CommandLine, WordsAndPieces) {
  using Pieces = std::vector<std::string_view>;
  EXPECT_EQ(cli::Words("  100\tdown  Enter\r"), (Pieces{"100", "down", "Enter"}));
  EXPECT_EQ(cli::Words(" \t\r"), Pieces{});
  EXPECT_EQ(cli::Words("a\x01 b"), (Pieces{"a\x01", "b"}));  // only space, tab and CR part words
  EXPECT_EQ(cli::Split("1,,2,", ','), (Pieces{"1", "", "2", ""}));
  EXPECT_EQ(cli::Split("", ','), Pieces{""});
  EXPECT_EQ(cli::Split("1/2/3", '/'), (Pieces{"1", "2", "3"}));
}

// Bad input is named by its first bytes alone, so that a huge word gives a short error line.
TEST(CommandLine, QuotedNamesABoundedPieceOfTheInput) {
  const std::string limit(cli::kQuotedBytes, 'a');
  EXPECT_EQ(cli::Quoted(""), "''");
  EXPECT_EQ(cli::Quoted("Enterr"), "'Enterr'");
  EXPECT_EQ(cli::Quoted(limit), "'" + limit + "'");
  EXPECT_EQ(cli::Quoted(limit + "b"), "'" + limit + "...' (65 bytes)");
  const std::string huge(10 << 20, 'K');
  EXPECT_EQ(cli::Quoted(huge), "'" + huge.substr(0, cli::kQuotedBytes) + "...' (10485760 bytes)");
  EXPECT_LT(cli::NotA("--clock", huge, cli::kClockForm).size(), 200u);
}

TEST(CommandLine, PrintableShowsEveryOtherByteAsHex) {
  EXPECT_EQ(cli::Printable("Enter ~"), "Enter ~");
  EXPECT_EQ(cli::Printable(std::string("a\0b", 3)), "a\\x00b");
  EXPECT_EQ(cli::Printable("\x1F\x7F\x80\xFF\n"), "\\x1F\\x7F\\x80\\xFF\\x0A");
}

}  // namespace
