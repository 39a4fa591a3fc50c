// Key scripts and recordings read from a file, for every program that takes one on its command
// line (the headless runner's --keys, the window's --replay).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "hosts/common/key_script.h"

namespace pc {

// Reads the file at `path`, which the command line named with `option`, and parses it as a
// key script (hosts/common/key_script.h). Only a regular file is read: a FIFO, a device, a
// socket or a folder is refused without waiting on it, and so is a file larger than
// kLargestScriptBytes; a read that fails part way is refused, never played as far as it got.
// On a refusal the result is empty and `error` is one printable line (cli::Printable):
// "OPTION: cannot read 'PATH': REASON", "OPTION: 'PATH' is larger than 16 MB, more than any
// key script", or for a malformed line "PATH: key script line N: ...".
std::optional<KeyScript> ReadKeyScriptFile(const std::string& path, std::string_view option,
                                           std::string& error);

// Gives a recording read from `path` its close when it was cut short (CloseCutRecording) and
// returns the printable line that says so: "'PATH' has no close line, cut short: the replay
// ends 10 s after its last input". Nothing for a script that needs no close.
std::optional<std::string> EndCutRecording(KeyScript& script, const std::string& path);

}  // namespace pc
