// The table of malformed runner input, tests/reliability/runner_input.txt, as the unit tests
// read it: each program's rows, with the files their arguments name, for the argument parser
// of that program. runner_input.sh runs the same rows through the programs themselves.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "test_machine.h"

namespace test {

// One row of the table.
struct RunnerInputRow {
  int line = 0;                   // in the table
  std::string name;               // of the test: what the row gives, in letters and digits
  std::vector<std::string> args;  // with the placeholders of RowFiles
  std::string script;             // printf %b escapes undone
  std::string error;              // the error must contain this
};

inline std::string TrimRunnerInput(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return std::string(s.substr(first, last - first + 1));
}

// The escapes of printf %b that the table uses: \n \r \t \\ \0NNN \xHH.
inline std::string UnescapeRunnerInput(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    const auto digits = [&](int base, std::size_t most) {
      unsigned value = 0;
      for (std::size_t n = 0; n < most && i + 1 < s.size(); ++n) {
        const char d = s[i + 1];
        const int v = d >= '0' && d <= '9'                 ? d - '0'
                      : base == 16 && d >= 'a' && d <= 'f' ? d - 'a' + 10
                      : base == 16 && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                           : -1;
        if (v < 0 || v >= base) break;
        value = value * unsigned(base) + unsigned(v);
        ++i;
      }
      return static_cast<char>(value);
    };
    switch (c) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case '\\':
        out += '\\';
        break;
      case '0':
        out += digits(8, 3);
        break;
      case 'x':
        out += digits(16, 2);
        break;
      default:
        out += '\\';
        out += c;
    }
  }
  return out;
}

// "clock_12_00": what the row gives, stable for ctest -R and the timing history; a second row
// that reads the same gets "_2".
inline std::string RowName(const RunnerInputRow& input) {
  std::string words;
  for (const std::string& a : input.args) words += " " + a;
  if (!input.script.empty()) words += " " + input.script;
  std::string name;
  bool gap = false;
  for (const char ch : words) {
    const bool keep =
        (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (!keep) {
      gap = true;
      continue;
    }
    if (gap && !name.empty()) name += '_';
    gap = false;
    name += ch;
    if (name.size() >= 48) break;
  }
  return name;
}

// The rows whose first column is `program` ("headless", "pojedynek"), in the table's order.
inline std::vector<RunnerInputRow> RunnerInputRows(std::string_view program) {
  std::ifstream in(SourceDir() / "tests/reliability/runner_input.txt");
  std::vector<RunnerInputRow> rows;
  std::map<std::string, int> seen;
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    std::vector<std::string> columns;
    for (std::size_t from = 0;;) {
      const std::size_t bar = columns.size() < 3 ? text.find('|', from) : std::string::npos;
      columns.push_back(TrimRunnerInput(std::string_view(text).substr(from, bar - from)));
      if (bar == std::string::npos) break;
      from = bar + 1;
    }
    if (columns.size() != 4 || columns[0] != program) continue;
    RunnerInputRow row;
    row.line = line;
    std::istringstream words(columns[1]);
    for (std::string word; words >> word;) row.args.push_back(word);
    row.script = UnescapeRunnerInput(columns[2]);
    row.error = columns[3];
    row.name = RowName(row);
    if (const int same = ++seen[row.name]; same > 1) row.name += "_" + std::to_string(same);
    rows.push_back(std::move(row));
  }
  return rows;
}

inline void PrintTo(const RunnerInputRow& input, std::ostream* os) {
  *os << "line " << input.line << ":";
  for (const std::string& a : input.args) *os << " " << a;
  *os << " [";
  for (const char ch : input.script) {
    if (ch >= 0x20 && ch < 0x7F) {
      *os << ch;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(static_cast<unsigned char>(ch)));
      *os << hex;
    }
  }
  *os << "] -> " << input.error;
}

// The files a row's arguments name, made afresh in a folder of their own, and the arguments
// with the placeholders replaced: SCRIPT is a file holding the row's script, CAPTURE an empty
// folder, KEPT a file holding one line that a refusal must leave as it is (an output named
// there), ABSENT a path where a refusal must make nothing, FIFO a named pipe that nothing
// writes to, HUGE a sparse file one byte larger than any script (16 MB and a byte).
struct RowFiles {
  static constexpr std::string_view kKeptText = "kept\n";
  static constexpr std::uintmax_t kHugeBytes = 16u * 1024 * 1024 + 1;

  explicit RowFiles(const RunnerInputRow& row) {
    dir.Write("keys", std::vector<uint8_t>(row.script.begin(), row.script.end()));
    dir.Write("kept", std::vector<uint8_t>(kKeptText.begin(), kKeptText.end()));
    std::filesystem::create_directory(dir.path / "capture");
    EXPECT_EQ(mkfifo((dir.path / "fifo").c_str(), 0600), 0);
    dir.Write("huge", {});
    std::filesystem::resize_file(dir.path / "huge", kHugeBytes);
    for (const std::string& a : row.args) {
      args.push_back(a == "SCRIPT"    ? (dir.path / "keys").string()
                     : a == "CAPTURE" ? (dir.path / "capture").string()
                     : a == "KEPT"    ? (dir.path / "kept").string()
                     : a == "ABSENT"  ? (dir.path / "absent").string()
                     : a == "FIFO"    ? (dir.path / "fifo").string()
                     : a == "HUGE"    ? (dir.path / "huge").string()
                                      : a);
    }
  }

  // KEPT still holds its line and nothing is at ABSENT.
  bool OutputsUntouched() const {
    std::ifstream in(dir.path / "kept", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str() == kKeptText && !std::filesystem::exists(dir.path / "absent");
  }

  TempDir dir;
  std::vector<std::string> args;
};

// A refusal as the table asks it: the error holds the row's text and is one printable line.
inline void ExpectRefusalLike(const RunnerInputRow& row, const std::string& error) {
  EXPECT_NE(error.find(row.error), std::string::npos) << error;
  for (const char ch : error) {
    EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << "unprintable byte in: " << error;
  }
}

}  // namespace test
