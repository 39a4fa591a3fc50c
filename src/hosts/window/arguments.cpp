/*
 * Turns the words of the command line into one WindowRun, or into nothing and one line of error.
 * ParseWindowArguments wraps Parse, which walks the words once and offers each to the duel's own
 * parser before trying the window's options. Rules that concern several options wait until the
 * loop is over, because the words may come in any order. The replay file is read after those rules
 * and the data folder is checked last, so a mistake in the words is refused before the replay is
 * opened.
 */
#include "hosts/window/arguments.h"

#include <system_error>

#include "cli/command_line.h"
#include "hosts/common/output_file.h"
#include "hosts/common/script_file.h"

namespace pc::window {

// The text is written by hand and repeats the names, ranges and defaults used elsewhere, so an
// option changed in Parse needs its line changed here too. The pointer is const, and it is the
// extern declaration in the header that lets other sources link to it.
const char* const kWindowUsage =
    "usage: pojedynek [--data DIR] [--window WxH] [--full-screen] [--square-pixels]\n"
    "                 [--drawing auto|gpu|cpu] [--no-vsync] [--no-farewell] [--log] [--stats]\n"
    "                 [--clock HH:MM:SS.CC] [--record FILE | --replay FILE] [--frame-log FILE]\n"
    "                 [--host [PORT] [--delay MS] | --join HOST[:PORT]]\n"
    "                 [--relay HOST[:PORT] (--host [--delay MS] | --join CODE | --watch CODE)]\n"
    "  --data DIR       the folder with the data files (default: the current one when it\n"
    "                   holds them, else the installed one)\n"
    "  --window WxH     window size in desktop points (default: fits the desktop)\n"
    "  --full-screen    start in desktop full screen (Alt+Enter toggles it)\n"
    "  --square-pixels  show 320x200 with square pixels instead of the 4:3 monitor shape\n"
    "  --drawing WHO    who enlarges the picture: the graphics card (gpu), the processor (cpu)\n"
    "                   or auto, the graphics card where the desktop has one (default)\n"
    "  --no-vsync       present without waiting for the desktop's refresh\n"
    "  --no-farewell    close the window as soon as the game ends, without waiting for a key\n"
    "  --log            what the window does, on standard error\n"
    "  --stats          presents, waits and display latency at the end, on standard error\n"
    "  --clock TIME     the time of day when the PC is switched on (default: the local time,\n"
    "                   or the replay's)\n"
    "  --record FILE    write the session to FILE as it is played, to be played again\n"
    "  --replay FILE    play a recorded session; the keys are ignored, closing the window\n"
    "                   ends it (a recording without its close line ends 10 s after its\n"
    "                   last input)\n"
    "  --frame-log FILE a line for each picture shown: time, CRC-32 of screen and colours\n"
    "  --host [PORT]    open a duel over the network and wait for the other player on PORT\n"
    "                   (default 28475; 0: one the system picks); this machine plays left\n"
    "  --delay MS       the input delay of the duel opened (default: from the round trip)\n"
    "  --join HOST[:PORT] join the duel opened there; this machine plays right\n"
    "  --relay HOST[:PORT] meet the other player in a room of the relay there (port 28476 by\n"
    "                   default): --host opens a room and shows its code, --join CODE enters\n"
    "                   it (the right player)\n"
    "  --watch CODE     with --relay: watch the duel of the room CODE, without a seat\n"
    "keys in the game (F1 shows them in the window, in Polish; F1 or Esc puts them away):\n"
    "  intro            hold any key to skip it\n"
    "  options screen   arrows move the cursor, Enter switches a choice or presses a button,\n"
    "                   Page Up / Page Down change a number or a slider\n"
    "  one player       Right / Left step, Ctrl strikes, Up guards\n"
    "  two players      the left player: A / D step, Caps Lock strikes, W guards; the right\n"
    "                   player as alone: arrows, Ctrl, Up\n"
    "  duel             Space pauses (again to go on), Esc shows how to leave, F11 and F12\n"
    "                   together go back to the options screen\n"
    "  window           Alt+Enter full screen on and off, F1 the legend of these keys\n"
    "exit status: the game's; 2 for a bad argument or replay, 74 when the recording or the\n"
    "frame log cannot be created or written, 69 when a duel over the network cannot start\n"
    "or does not end in order\n";

namespace {

// "WxH" in desktop points, from 160x100 to 16384x16384.
bool ParseSize(const std::string& text, int& width, int& height) {
  // "640x400" gives the two sides 640 and 400; "640x400x2" gives three and is refused.
  const std::vector<std::string_view> sides = cli::Split(text, 'x');
  if (sides.size() != 2) return false;
  const std::optional<int> w = cli::Number(sides[0], 160, 16384);
  const std::optional<int> h = cli::Number(sides[1], 100, 16384);
  if (!w || !h) return false;
  // Written only once both sides are valid, so a refused size leaves the caller's width and height
  // as they were.
  width = *w;
  height = *h;
  return true;
}

// Declared ahead so that the public function can come first. Both unnamed namespaces in this
// source are the same one, so the definition below matches this declaration.
std::optional<WindowRun> Parse(const std::vector<std::string>& args, std::string& error);

}  // namespace

std::optional<WindowRun> ParseWindowArguments(const std::vector<std::string>& args,
                                              std::string& error) {
  // Parse may put the raw words of the user into its message; every refusal passes through here,
  // so the text is made printable in one place.
  auto run = Parse(args, error);
  if (!run) error = cli::Printable(error);  // one line, whatever bytes the input held
  return run;
}

namespace {

std::optional<WindowRun> Parse(const std::vector<std::string>& args, std::string& error) {
  WindowRun run;
  std::optional<std::string> replayFile;
  net::DuelArguments duel;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The duel's parser sees each word first, so a word it takes never reaches the branches below.
    // A result other than kBad or kTaken leaves the word to them.
    const net::DuelArguments::Taken taken = duel.Take(args, i, error);
    if (taken == net::DuelArguments::Taken::kBad) return std::nullopt;
    if (taken == net::DuelArguments::Taken::kTaken) continue;
    // Moves i onto the value, so that the loop's own step then reaches the next option: with
    // "--data d", i goes from 0 to 1 here and to 2 in the loop. The next word is taken whatever it
    // looks like, even one that begins with dashes. arg refers to the element and not to i, so it
    // still names the option in later messages.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    // Returns at once, so neither the later words nor the checks after the loop matter. A bad word
    // before it is still refused first.
    if (arg == "--help" || arg == "-h") {
      run.help = true;
      return run;
    } else if (arg == "--data") {
      if (!value(v)) return std::nullopt;
      // Only stored here. When --data is given twice the last one stands, and only that one is
      // checked after the loop.
      run.machine.workingDirectory = v;
      run.dataGiven = true;
    } else if (arg == "--window") {
      if (!value(v)) return std::nullopt;
      // The comma operator sets the error first and then yields nullopt as the value returned;
      // --drawing and --clock use the same form.
      if (!ParseSize(v, run.window.width, run.window.height))
        return error = cli::NotA(arg, v, "a size WxH from 160x100 to 16384x16384"), std::nullopt;
    } else if (arg == "--full-screen") {
      run.window.fullScreen = true;
    } else if (arg == "--square-pixels") {
      run.window.squarePixels = true;
    } else if (arg == "--drawing") {
      if (!value(v)) return std::nullopt;
      if (v != "auto" && v != "gpu" && v != "cpu")
        return error = cli::NotA(arg, v, "auto, gpu or cpu"), std::nullopt;
      run.window.drawing = v;
    } else if (arg == "--no-vsync") {
      run.window.vsync = false;
    } else if (arg == "--no-farewell") {
      run.farewell = false;
    } else if (arg == "--log") {
      run.window.log = true;
    } else if (arg == "--stats") {
      run.stats = true;
    } else if (arg == "--clock") {
      if (!value(v)) return std::nullopt;
      const std::optional<uint32_t> cs = cli::ClockCs(v);
      if (!cs) return error = cli::NotA(arg, v, cli::kClockForm), std::nullopt;
      run.machine.startClockCs = *cs;
      // Also makes the clock line of a replay give way below, wherever --clock stands among the
      // words.
      run.clockFromDesktop = false;
    } else if (arg == "--record") {
      if (!value(v)) return std::nullopt;
      run.record = v;
    } else if (arg == "--replay") {
      if (!value(v)) return std::nullopt;
      // Only the name is kept for now; the file is read once all the words and their combinations
      // have passed.
      replayFile = v;
    } else if (arg == "--frame-log") {
      if (!value(v)) return std::nullopt;
      run.frameLog = v;
    } else {
      error = "unknown argument " + cli::Quoted(arg);
      return std::nullopt;
    }
  }
  // An empty result alone cannot tell "no duel asked for" from "bad duel options", so the second
  // comes back through duelOk.
  bool duelOk = true;
  run.duel = duel.Finish(duelOk, error);
  if (!duelOk) return std::nullopt;
  if (run.duel && replayFile) {
    error = std::string(run.duel->opens ? "--host" : "--join") + " and --replay do not go together";
    return std::nullopt;
  }
  if (run.record && replayFile) {
    error = "--record and --replay do not go together";
    return std::nullopt;
  }
  // Both options write their file during the session, so one file for both would mix the recording
  // with the frame log.
  if (run.record && run.frameLog && SameFile(*run.record, *run.frameLog)) {
    error = "--frame-log: " + cli::Quoted(run.frameLog->string()) + " is the file --record writes";
    return std::nullopt;
  }
  if (replayFile) {
    run.replay = ReadKeyScriptFile(*replayFile, "--replay", error);
    if (!run.replay) return std::nullopt;
    // A recording cut short would replay for ever; it closes the window after its last input.
    run.cutShort = EndCutRecording(*run.replay, *replayFile);
    // The recording's clock line sets the start, unless --clock says otherwise.
    if (run.replay->startClockCs && run.clockFromDesktop) {
      run.machine.startClockCs = *run.replay->startClockCs;
      run.clockFromDesktop = false;
    }
  }
  std::error_code ec;
  // The overload with an error code does not throw: a path that cannot be examined counts as not
  // being a folder. Without --data nothing is checked, as the folder is still to be found.
  if (run.dataGiven && !std::filesystem::is_directory(run.machine.workingDirectory, ec)) {
    error = "--data: " + cli::Quoted(run.machine.workingDirectory.string()) + " is not a folder";
    return std::nullopt;
  }
  return run;
}

}  // namespace

}  // namespace pc::window
