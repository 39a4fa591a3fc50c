// Key scripts and recordings read from a file, for every program that takes one on its command
// line (the headless runner's --keys, the window's --replay).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "hosts/common/key_script.h"

namespace pc {

// Reads the file at `path`, which the command line named with `option`, and parses it as a
// key script (hosts/common/key_script.h). When the file is missing, is no regular file or
// cannot be read, the result is empty and `error` is "OPTION: cannot read 'PATH'"; when a line
// is malformed, "PATH: key script line N: ...". Either is one printable line (cli::Printable).
std::optional<KeyScript> ReadKeyScriptFile(const std::string& path, std::string_view option,
                                           std::string& error);

}  // namespace pc
