/*
 * Looks for the data files first in the current folder, then in an install folder worked out from
 * the executable's path, and sums their bytes. The search returns "." both when the files are
 * there and when they are nowhere, so the reporting caller tests the result again. File system
 * queries take an error code, so a failed one counts as not found instead of throwing.
 */
#include "apps/data_folder.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "flow/data_files.h"

namespace apps {
namespace {

// The program's own file: /proc/self/exe where there is one, else argv[0] as it was given.
std::filesystem::path Executable(const char* argv0) {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && !self.empty()) return self;
  if (argv0 == nullptr || *argv0 == '\0') return {};
  auto given = std::filesystem::absolute(argv0, ec);
  if (ec) return {};
  // Links are resolved because the install folder is derived from where the file really lies.
  auto real = std::filesystem::canonical(given, ec);
  return ec ? given : real;
}

}  // namespace

bool HoldsDataFiles(const std::filesystem::path& folder) {
  for (const ExpectedSum& file : ExpectedSums) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(folder / std::string(file.file), ec)) return false;
  }
  return true;
}

std::filesystem::path FindDataFolder(const char* argv0,
                                     std::vector<std::filesystem::path>& lookedIn) {
  lookedIn.clear();
  const std::filesystem::path current = ".";
  lookedIn.push_back(current);
  if (HoldsDataFiles(current)) return current;
  const auto program = Executable(argv0);
  if (!program.empty()) {
    // Drops the file name, then its folder: /opt/x/bin/game gives /opt/x/share/pojedynek.
    const auto installed =
        (program.parent_path().parent_path() / "share" / "pojedynek").lexically_normal();
    lookedIn.push_back(installed);
    if (HoldsDataFiles(installed)) return installed;
  }
  return current;
}

std::filesystem::path DataFolderOrSay(const char* program, const char* argv0) {
  std::vector<std::filesystem::path> lookedIn;
  auto folder = FindDataFolder(argv0, lookedIn);
  if (HoldsDataFiles(folder)) return folder;
  std::string where;
  for (std::size_t i = 0; i < lookedIn.size(); ++i) {
    if (i > 0) where += i + 1 == lookedIn.size() ? " or " : ", ";
    where += "'" + lookedIn[i].string() + "'";
  }
  std::fprintf(stderr, "%s: no data files in %s (--data DIR names the folder)\n", program,
               where.c_str());
  return folder;
}

SumTable SumsOfFilesIn(const std::filesystem::path& folder) {
  SumTable sums = ExpectedSums;
  for (ExpectedSum& row : sums) {
    // Cleared before the file test, or a missing file would keep its expected sum and seem intact.
    row.sum = 0;
    const auto path = folder / std::string(row.file);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    std::ifstream in(path, std::ios::binary);
    std::array<char, 4096> block;
    // The last short block fails the read but still counts: 5000 bytes come as 4096, then 904.
    while (in.read(block.data(), block.size()) || in.gcount() > 0) {
      // Bytes add as 0 to 255 even where char is signed, and the sum wraps at 65536.
      for (std::streamsize i = 0; i < in.gcount(); ++i)
        row.sum = static_cast<uint16_t>(row.sum +
                                        static_cast<uint8_t>(block[static_cast<std::size_t>(i)]));
    }
  }
  return sums;
}

}  // namespace apps
