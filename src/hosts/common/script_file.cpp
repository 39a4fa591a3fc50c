#include "hosts/common/script_file.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "cli/command_line.h"

namespace pc {

std::optional<KeyScript> ReadKeyScriptFile(const std::string& path, std::string_view option,
                                           std::string& error) {
  const auto cannotRead = [&] {
    error = cli::Printable(std::string(option) + ": cannot read '" + path + "'");
    return std::nullopt;
  };
  std::error_code ec;
  // A folder opens on some systems and reads as nothing; only a regular file is a script.
  if (!std::filesystem::is_regular_file(path, ec)) return cannotRead();
  std::ifstream in(path, std::ios::binary);
  if (!in) return cannotRead();
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return cannotRead();
  std::string scriptError;
  std::optional<KeyScript> script = ParseKeyScript(text.str(), scriptError);
  if (!script) error = cli::Printable(path + ": " + scriptError);
  return script;
}

}  // namespace pc
