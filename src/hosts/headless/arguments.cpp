/*
 * Turns the argument list of the headless runner into a HeadlessRun, or into one printable error
 * line. A single pass over the arguments fills the settings, and each argument is offered to the
 * duel options first. Checks that involve more than one option wait until the pass is over, so the
 * order in which the options were typed does not matter to them. The key script is read last,
 * because what it may set depends on whether --until and --clock were given. A separate function
 * puts what a finished run left behind into one line of text.
 */
#include "hosts/headless/arguments.h"

#include <utility>

#include "cli/command_line.h"
#include "hosts/common/output_file.h"
#include "hosts/common/script_file.h"

namespace pc {

// The default ports, the exit numbers and the 10 s are written out in this text, not built from
// the constants, so a change to one of those values has to be made here as well.
const char* const kHeadlessUsage =
    "usage: pojedynek-headless [--data DIR] [--keys FILE] [--until MS] [--clock HH:MM:SS.CC]\n"
    "                          [--no-xms] [--xms-kb N] [--heap-bytes N]\n"
    "                          [--capture DIR] [--capture-at MS[,MS...]] [--frame-log FILE]\n"
    "                          [--report] [--load-log FILE] [--test-skip-data-check]\n"
    "                          [--record FILE] [--host [PORT] [--delay MS] | --join HOST[:PORT]]\n"
    "                          [--relay HOST[:PORT] (--host [--delay MS] | --join CODE |\n"
    "                           --watch CODE)]\n"
    "--keys FILE plays a key script or a recording of the window or the page (its clock line\n"
    "sets the start clock unless --clock is given; a recording without its close line closes\n"
    "10 s after its last input, unless --until is given)\n"
    "exit status: the game's; 2 for a bad argument or key script, 124 when stopped by --until,\n"
    "74 when the frame log, the load log or a capture cannot be created or written, 69 when a\n"
    "duel over the network cannot start or does not end in order\n"
    "--host opens a duel over the network (the left player, on PORT, 28475 by default), --join\n"
    "joins one (the right player); --keys then plays this machine's seat; with --relay the\n"
    "machines meet in a room of the relay (port 28476 by default): --host opens one and says\n"
    "its code, --join CODE enters it, --watch CODE follows its duel without a seat\n";

namespace {

std::optional<HeadlessRun> Parse(const std::vector<std::string>& args, std::string& error);

}  // namespace

std::optional<HeadlessRun> ParseHeadlessArguments(const std::vector<std::string>& args,
                                                  std::string& error) {
  // Parse puts arguments and paths into its messages as they came; the one call of cli::Printable
  // below covers all its refusals, so a new refusal in Parse needs no escaping of its own.
  auto run = Parse(args, error);
  if (!run) error = cli::Printable(error);  // one line, whatever bytes the input held
  return run;
}

namespace {

// Stops at the first problem with `error` set and nothing returned. An option with a single value
// that is given twice keeps the later value, while the times of --capture-at add up.
std::optional<HeadlessRun> Parse(const std::vector<std::string>& args, std::string& error) {
  HeadlessRun run;
  std::optional<std::string> keysFile;
  bool clockGiven = false;
  net::DuelArguments duel;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The duel options come first: kTaken ends the work on this argument, kBad has its error line
    // already, and kNotMine lets the chain of comparisons below try it.
    switch (duel.Take(args, i, error)) {
      case net::DuelArguments::Taken::kTaken:
        continue;
      case net::DuelArguments::Taken::kBad:
        return std::nullopt;
      case net::DuelArguments::Taken::kNotMine:
        break;
    }
    // Takes the next argument as the value and moves i onto it, so that the loop's own step passes
    // both. With "--until 500" at 0 and 1, i becomes 1 here and the loop goes on at 2. The value
    // is taken whatever it looks like, even when it begins with dashes.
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
      run.dataGiven = true;
    } else if (arg == "--keys") {
      if (!value(v)) return std::nullopt;
      keysFile = v;
    } else if (arg == "--until") {
      if (!value(v)) return std::nullopt;
      run.host.untilMs = cli::Number<uint64_t>(v, 0, kLatestMs);
      // The comma sets the error line and then yields the empty result, so one return does both;
      // the other refusals of this form work the same way.
      if (!run.host.untilMs) return error = cli::NotA(arg, v, "a time in ms"), std::nullopt;
    } else if (arg == "--clock") {
      if (!value(v)) return std::nullopt;
      const std::optional<uint32_t> cs = cli::ClockCs(v);
      if (!cs) return error = cli::NotA(arg, v, cli::kClockForm), std::nullopt;
      run.machine.startClockCs = *cs;
      // Remembered apart from the value, since the start clock has a value without --clock too and
      // a recording's clock line may replace only that one.
      clockGiven = true;
    } else if (arg == "--no-xms") {
      run.machine.xmsPresent = false;
    } else if (arg == "--xms-kb") {
      if (!value(v)) return std::nullopt;
      const std::optional<uint32_t> kb = cli::Number<uint32_t>(v, 0, 65535);
      if (!kb) return error = cli::NotA(arg, v, "a size from 0 to 65535 KB"), std::nullopt;
      run.machine.xmsKb = *kb;
    } else if (arg == "--heap-bytes") {
      if (!value(v)) return std::nullopt;
      const std::optional<uint32_t> bytes = cli::Number<uint32_t>(v, 0, 640u * 1024u);
      if (!bytes) return error = cli::NotA(arg, v, "a size from 0 to 655360"), std::nullopt;
      run.machine.heapBytes = *bytes;
    } else if (arg == "--capture") {
      if (!value(v)) return std::nullopt;
      run.host.captureDir = v;
    } else if (arg == "--capture-at") {
      if (!value(v)) return std::nullopt;
      // "100,250" adds 100 and 250. The list is kept in the order given here; the host sorts it.
      for (const std::string_view item : cli::Split(v, ',')) {
        const std::optional<uint64_t> ms = cli::Number<uint64_t>(item, 0, kLatestMs);
        if (!ms) return error = cli::NotA(arg, item, "a time in ms"), std::nullopt;
        run.host.captureAtMs.push_back(*ms);
      }
      if (run.host.captureAtMs.empty())
        return error = "--capture-at needs at least one time", std::nullopt;
    } else if (arg == "--report") {
      run.report = true;
    } else if (arg == "--load-log") {
      if (!value(v)) return std::nullopt;
      run.loadLog = v;
    } else if (arg == "--test-skip-data-check") {
      run.skipDataCheck = true;
    } else if (arg == "--record") {
      if (!value(v)) return std::nullopt;
      run.record = v;
    } else if (arg == "--frame-log") {
      if (!value(v)) return std::nullopt;
      run.host.frameLog = v;
    } else {
      error = "unknown argument " + cli::Quoted(arg);
      return std::nullopt;
    }
  }
  // Checked after the pass, when both names are known. Two logs written to one file would spoil
  // each other.
  if (run.loadLog && run.host.frameLog && SameFile(*run.loadLog, *run.host.frameLog)) {
    error = "--load-log: " + cli::Quoted(run.loadLog->string()) + " is the file --frame-log writes";
    return std::nullopt;
  }
  // Pointers to the optionals in `run`, not copies, each with the option to name in the refusal.
  // The recording is compared with both logs, and a log that was not asked for is skipped.
  const std::pair<const std::optional<std::filesystem::path>*, const char*> others[] = {
      {&run.loadLog, "--load-log"}, {&run.host.frameLog, "--frame-log"}};
  for (const auto& [other, option] : others) {
    if (run.record && *other && SameFile(*run.record, **other)) {
      error =
          "--record: " + cli::Quoted(run.record->string()) + " is the file " + option + " writes";
      return std::nullopt;
    }
  }
  bool duelFits = false;
  // An empty duel is a good result when no duel was asked for, so whether the options fit together
  // comes back in duelFits and not in the optional.
  run.duel = duel.Finish(duelFits, error);
  if (!duelFits) return std::nullopt;
  if (!run.host.captureAtMs.empty() && !run.host.captureDir) {
    error = "--capture-at needs --capture DIR";
    return std::nullopt;
  }
  // With an error_code a failed look at the folder gives false instead of an exception, so a
  // missing folder and one that cannot be looked at end in the same refusal.
  std::error_code ec;
  if (!std::filesystem::is_directory(run.machine.workingDirectory, ec)) {
    error = "--data: " + cli::Quoted(run.machine.workingDirectory.string()) + " is not a folder";
    return std::nullopt;
  }
  if (keysFile) {
    std::optional<KeyScript> script = ReadKeyScriptFile(*keysFile, "--keys", error);
    if (!script) return std::nullopt;
    // A recording cut short would wait for keys for ever; it ends after its last input,
    // unless --until says where to stop.
    if (!run.host.untilMs) run.cutShort = EndCutRecording(*script, *keysFile);
    // The moves come after EndCutRecording, which needs the script whole. The clock is read after
    // them, which is fine as it is not among what was moved.
    run.host.keys = std::move(script->keys);
    run.host.closeAtUs = std::move(script->closeAtUs);
    // A recording's clock line sets the start, unless --clock says otherwise.
    if (script->startClockCs && !clockGiven) run.machine.startClockCs = *script->startClockCs;
  }
  return run;
}

}  // namespace

// Builds the line from the left, with the part in brackets only when the host stopped the run:
// "run report: exit 124 (stopped by the runner), keyboard restored, heap blocks 0, ...".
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
