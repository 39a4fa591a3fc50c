/*
 * Turns the argument list into the settings of one run, and the report of a finished run into one
 * line of text. A single pass stores each option; checks that involve several options, the data
 * folder or the key script come after it, so the order of the arguments does not matter to them.
 * The first problem ends the parse with a message, which the public function makes printable
 * before handing it on.
 */
#include "pc/headless/arguments.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace pc {

const char* const kHeadlessUsage =
    "usage: pojedynek-headless [--data DIR] [--keys FILE] [--until MS] [--clock HH:MM:SS.CC]\n"
    "                          [--no-xms] [--xms-kb N] [--heap-bytes N]\n"
    "                          [--capture DIR] [--capture-at MS[,MS...]] [--frame-log FILE]\n"
    "                          [--report] [--test-skip-data-check]\n"
    "exit status: the game's; 2 for a bad argument or key script, 124 when stopped by --until,\n"
    "74 when the frame log or a capture cannot be created or written\n";

namespace {

// The whole text must be digits: "12x" is refused, though value may already hold 12 by then. The
// sign test matters for signed types, where from_chars would take a minus; a number too large for
// T fails through ec.
template <class T>
bool Number(const std::string& text, T& value) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size();
}

// The fixed length of 11 forces two digits in each field. For 01:02:03.04 the result is 360000 +
// 12000 + 300 + 4 = 372304 hundredths; cs is left alone on failure.
bool ParseClock(const std::string& text, uint32_t& cs) {
  unsigned h = 0, m = 0, s = 0, c = 0;
  if (text.size() != 11 || text[2] != ':' || text[5] != ':' || text[8] != '.') return false;
  if (!Number(text.substr(0, 2), h) || !Number(text.substr(3, 2), m) ||
      !Number(text.substr(6, 2), s) || !Number(text.substr(9, 2), c))
    return false;
  if (h > 23 || m > 59 || s > 59 || c > 99) return false;
  cs = h * 360000 + m * 6000 + s * 100 + c;
  return true;
}

}  // namespace

namespace {

// Bytes that a terminal would not show as themselves become \xNN, so the error stays one line.
std::string Printable(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte >= 0x20 && byte < 0x7F) {
      out += ch;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned{byte});
      out += escaped;
    }
  }
  return out;
}

// Declared ahead of its body for the wrapper below; the unnamed namespace blocks of one source
// file are all the same namespace.
std::optional<HeadlessRun> Parse(const std::vector<std::string>& args, std::string& error);

}  // namespace

std::optional<HeadlessRun> ParseHeadlessArguments(const std::vector<std::string>& args,
                                                  std::string& error) {
  auto run = Parse(args, error);
  if (!run) error = Printable(error);
  return run;
}

namespace {

std::optional<HeadlessRun> Parse(const std::vector<std::string>& args, std::string& error) {
  HeadlessRun run;
  std::optional<std::string> keysFile;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // i is captured by reference, so taking a value also moves the loop past it. The next argument
    // is taken whatever it looks like: in "--data --report" the folder is "--report".
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    if (arg == "--data") {
      if (!value(v)) return std::nullopt;
      run.machine.workingDirectory = v;
    } else if (arg == "--keys") {
      if (!value(v)) return std::nullopt;
      keysFile = v;
    } else if (arg == "--until") {
      uint64_t ms = 0;
      if (!value(v)) return std::nullopt;
      // The comma operator stores the message and then yields the empty result, here and in the
      // branches below.
      if (!Number(v, ms) || ms > kLatestMs)
        return error = "--until: '" + v + "' is not a time in ms", std::nullopt;
      run.host.untilMs = ms;
    } else if (arg == "--clock") {
      if (!value(v)) return std::nullopt;
      if (!ParseClock(v, run.machine.startClockCs))
        return error = "--clock: '" + v + "' is not a time HH:MM:SS.CC", std::nullopt;
    } else if (arg == "--no-xms") {
      run.machine.xmsPresent = false;
    } else if (arg == "--xms-kb") {
      if (!value(v)) return std::nullopt;
      if (!Number(v, run.machine.xmsKb) || run.machine.xmsKb > 65535)
        return error = "--xms-kb: '" + v + "' is not a size from 0 to 65535 KB", std::nullopt;
    } else if (arg == "--heap-bytes") {
      if (!value(v)) return std::nullopt;
      if (!Number(v, run.machine.heapBytes) || run.machine.heapBytes > 640u * 1024u)
        return error = "--heap-bytes: '" + v + "' is not a size from 0 to 655360", std::nullopt;
    } else if (arg == "--capture") {
      if (!value(v)) return std::nullopt;
      run.host.captureDir = v;
    } else if (arg == "--capture-at") {
      if (!value(v)) return std::nullopt;
      std::stringstream list(v + ",");  // so that a trailing comma leaves an empty item
      std::string item;
      while (std::getline(list, item, ',')) {
        uint64_t ms = 0;
        if (!Number(item, ms) || ms > kLatestMs)
          return error = "--capture-at: '" + item + "' is not a time in ms", std::nullopt;
        // A repeated --capture-at adds to the list, where a repeated --until or --data replaces
        // the earlier value. The times may come in any order, as HeadlessHost sorts them.
        run.host.captureAtMs.push_back(ms);
      }
      if (run.host.captureAtMs.empty())
        return error = "--capture-at needs at least one time", std::nullopt;
    } else if (arg == "--report") {
      run.report = true;
    } else if (arg == "--test-skip-data-check") {
      run.skipDataCheck = true;
    } else if (arg == "--frame-log") {
      if (!value(v)) return std::nullopt;
      run.host.frameLog = v;
    } else {
      error = "unknown argument '" + arg + "'";
      return std::nullopt;
    }
  }
  if (!run.host.captureAtMs.empty() && !run.host.captureDir) {
    error = "--capture-at needs --capture DIR";
    return std::nullopt;
  }
  std::error_code ec;
  // With an error_code a missing path gives false instead of an exception. The default folder is
  // tested as well when --data is absent.
  if (!std::filesystem::is_directory(run.machine.workingDirectory, ec)) {
    error = "--data: '" + run.machine.workingDirectory.string() + "' is not a folder";
    return std::nullopt;
  }
  if (keysFile) {
    std::ifstream in(*keysFile, std::ios::binary);
    // On some systems a folder opens as a stream, so the kind of file is tested too.
    if (!in || !std::filesystem::is_regular_file(*keysFile, ec))
      return error = "--keys: cannot read '" + *keysFile + "'", std::nullopt;
    std::stringstream text;
    // An empty file sets the failbit of text, but str() still gives an empty string, which parses
    // to an empty schedule.
    text << in.rdbuf();
    if (in.bad()) return error = "--keys: cannot read '" + *keysFile + "'", std::nullopt;
    std::string scriptError;
    auto keys = ParseKeyScript(text.str(), scriptError);
    if (!keys) return error = *keysFile + ": " + scriptError, std::nullopt;
    run.host.keys = std::move(*keys);
  }
  return run;
}

}  // namespace

// The counts are those Machine::ReleaseEverything took before it cleared the machine, so they show
// what the program itself left behind.
std::string DescribeRunReport(const RunReport& report) {
  std::string text = "run report: exit " + std::to_string(report.exitStatus);
  if (report.stoppedByHost) text += " (stopped by the runner)";
  text += report.keyboardVectorRestored ? ", keyboard restored" : ", keyboard NOT restored";
  text += ", heap blocks " + std::to_string(report.heapBlocksLeft);
  text += ", xms blocks " + std::to_string(report.xmsBlocksLeft);
  text += ", files open " + std::to_string(report.filesLeftOpen);
  return text;
}

}  // namespace pc
