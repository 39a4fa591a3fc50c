// pojedynek: the game in a window. The data files come from --data, the current folder or the
// installed data folder beside the program (apps/data_folder.h);
// the console goes to standard output; the exit status is the game's. Closing the window,
// SIGINT and SIGTERM leave the game as its options screen does: credits, exit status 0.
// When the game ends by itself, the window keeps its last text screen (the credits, or the
// message it stopped with) until a key or a click; --no-farewell closes it at once.
// --record FILE writes the session as it is played (the start clock and every key transition
// at its moment, hosts/common/key_script.h), which pojedynek-headless --keys FILE and --replay FILE
// play again picture for picture.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apps/data_folder.h"
#include "apps/window_icon.h"
#include "cli/command_line.h"
#include "flow/data_files.h"
#include "flow/game.h"
#include "hosts/common/key_script.h"
#include "hosts/common/output_file.h"
#include "hosts/window/window_host.h"
#include "pc/machine.h"

namespace {

constexpr const char* kUsage =
    "usage: pojedynek [--data DIR] [--window WxH] [--full-screen] [--square-pixels]\n"
    "                 [--drawing auto|gpu|cpu] [--no-vsync] [--no-farewell] [--log] [--stats]\n"
    "                 [--clock HH:MM:SS.CC] [--record FILE | --replay FILE] [--frame-log FILE]\n"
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
    "                   ends it\n"
    "  --frame-log FILE a line for each picture shown: time, CRC-32 of screen and colours\n"
    "exit status: the game's; 2 for a bad argument or replay, 74 when the recording or the\n"
    "frame log cannot be created or written\n";

// The time of day on the desktop's clock, in hundredths of a second since midnight, as a PC
// whose clock was set would have it.
uint32_t LocalClockCs() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return 12 * 360000;
  const auto cs =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000 /
      10;
  return static_cast<uint32_t>(local.tm_hour * 360000 + local.tm_min * 6000 + local.tm_sec * 100 +
                               cs);
}

bool ParseSize(const std::string& text, int& width, int& height) {
  const std::vector<std::string_view> sides = cli::Split(text, 'x');
  if (sides.size() != 2) return false;
  const std::optional<int> w = cli::Number(sides[0], 160, 16384);
  const std::optional<int> h = cli::Number(sides[1], 100, 16384);
  if (!w || !h) return false;
  width = *w;
  height = *h;
  return true;
}

int Run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  pc::MachineSettings settings;
  pc::window::WindowOptions window;
  window.icon = apps::kWindowIconRgba;
  window.iconSide = apps::kWindowIconSide;
  bool stats = false;
  bool dataGiven = false;
  bool farewell = true;
  std::optional<uint32_t> clockCs;
  std::optional<std::string> recordPath, replayPath, frameLogPath;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--data" && hasValue) {
      settings.workingDirectory = args[++i];
      dataGiven = true;
    } else if (a == "--window" && hasValue) {
      if (!ParseSize(args[++i], window.width, window.height)) {
        std::fprintf(stderr, "pojedynek: '%s' is not a window size like 960x720\n",
                     cli::Printable(args[i]).c_str());
        return 2;
      }
    } else if (a == "--full-screen") {
      window.fullScreen = true;
    } else if (a == "--square-pixels") {
      window.squarePixels = true;
    } else if (a == "--drawing" && hasValue &&
               (args[i + 1] == "auto" || args[i + 1] == "gpu" || args[i + 1] == "cpu")) {
      window.drawing = args[++i];
    } else if (a == "--no-vsync") {
      window.vsync = false;
    } else if (a == "--no-farewell") {
      farewell = false;
    } else if (a == "--log") {
      window.log = true;
    } else if (a == "--stats") {
      stats = true;
    } else if (a == "--clock" && hasValue) {
      clockCs = cli::ClockCs(args[++i]);
      if (!clockCs) {
        std::fprintf(stderr, "pojedynek: %s\n",
                     cli::Printable(cli::NotA(a, args[i], cli::kClockForm)).c_str());
        return 2;
      }
    } else if (a == "--record" && hasValue) {
      recordPath = args[++i];
    } else if (a == "--replay" && hasValue) {
      replayPath = args[++i];
    } else if (a == "--frame-log" && hasValue) {
      frameLogPath = args[++i];
    } else {
      std::fprintf(stderr, "pojedynek: unknown argument '%s'\n%s", cli::Printable(a).c_str(),
                   kUsage);
      return 2;
    }
  }
  if (recordPath && replayPath) {
    std::fputs("pojedynek: --record and --replay do not go together\n", stderr);
    return 2;
  }
  std::optional<pc::KeyScript> replay;
  if (replayPath) {
    std::ifstream in(*replayPath, std::ios::binary);
    std::error_code ec;
    std::stringstream text;
    if (in && std::filesystem::is_regular_file(*replayPath, ec)) text << in.rdbuf();
    if (!in || in.bad() || !std::filesystem::is_regular_file(*replayPath, ec)) {
      std::fprintf(stderr, "pojedynek: --replay: cannot read '%s'\n",
                   cli::Printable(*replayPath).c_str());
      return 2;
    }
    std::string error;
    replay = pc::ParseKeyScript(text.str(), error);
    if (!replay) {
      std::fprintf(stderr, "pojedynek: %s\n", cli::Printable(*replayPath + ": " + error).c_str());
      return 2;
    }
  }
  settings.startClockCs = clockCs                          ? *clockCs
                          : replay && replay->startClockCs ? *replay->startClockCs
                                                           : LocalClockCs();
  if (pc::window::WindowHost::NoDesktop()) {
    std::fputs(
        "pojedynek: there is no desktop to open a window on; pojedynek-headless runs the game "
        "without one, and make web builds it for a browser\n",
        stderr);
    return 1;
  }
  if (!dataGiven) settings.workingDirectory = apps::DataFolderOrSay("pojedynek", argv[0]);
  std::error_code ec;
  if (!std::filesystem::is_directory(settings.workingDirectory, ec)) {
    std::fprintf(stderr, "pojedynek: no folder '%s'\n", settings.workingDirectory.c_str());
    return 2;
  }

  // The game says itself when its files are wrong; a hint for the one who named the wrong
  // folder goes to standard error.
  for (const ExpectedSum& file : ExpectedSums) {
    if (!dataGiven) break;
    if (!std::filesystem::exists(settings.workingDirectory / std::string(file.file), ec)) {
      std::fprintf(
          stderr, "pojedynek: no %.*s in '%s' (start it in the data folder, or --data DIR)\n",
          static_cast<int>(file.file.size()), file.file.data(), settings.workingDirectory.c_str());
      break;
    }
  }

  // The files are made before the window opens; one that cannot be is refused at once.
  std::optional<pc::OutputFile> recording, frameLog;
  if (recordPath) {
    recording = pc::OutputFile::Create(*recordPath, "the recording");
    if (!recording) return pc::kWriteFailedStatus;
    recording->WriteLine(pc::ClockLine(settings.startClockCs));
  }
  if (frameLogPath) {
    frameLog = pc::OutputFile::Create(*frameLogPath, "the frame log");
    if (!frameLog) return pc::kWriteFailedStatus;
  }

  std::string error;
  auto host = pc::window::WindowHost::Open(window, error);
  if (!host) {
    std::fprintf(stderr, "pojedynek: %s (pojedynek-headless runs without a display)\n",
                 error.c_str());
    return 1;
  }
  pc::window::WindowHost::CloseOnSignals();
  if (recording) host->RecordTo(*recording);
  if (replay) host->Replay(std::move(*replay));
  if (frameLog) host->LogFramesTo(*frameLog);
  pc::Machine machine(settings, *host);
  const pc::RunReport report = machine.RunProgram(&RunGame);
  if (stats) {
    const pc::window::WindowStats& s = host->Stats();
    std::fprintf(
        stderr,
        "renderer %s: %llu presents (display latency mean %.2f ms, max %.2f ms after the "
        "refresh began), %llu superseded before drawn, %llu redraws, %llu waits, %llu wake-ups, "
        "%llu key transitions\n",
        host->RendererName().c_str(), static_cast<unsigned long long>(s.presents),
        s.presents
            ? static_cast<double>(s.presentLateSumUs) / 1000.0 / static_cast<double>(s.presents)
            : 0.0,
        static_cast<double>(s.presentLateMaxUs) / 1000.0,
        static_cast<unsigned long long>(s.superseded), static_cast<unsigned long long>(s.redraws),
        static_cast<unsigned long long>(s.waits), static_cast<unsigned long long>(s.wakeUps),
        static_cast<unsigned long long>(s.keyTransitions));
  }
  // A file that failed said so when it did; the game went on, the status tells.
  const bool recordingLost = recording && !recording->Close();
  const bool frameLogLost = frameLog && !frameLog->Close();
  if (farewell) host->HoldFinalScreen(machine);
  return recordingLost || frameLogLost ? pc::kWriteFailedStatus : report.exitStatus;
}

}  // namespace

// Standard output (the game's console) is checked at the end of every run, the usage's too.
int main(int argc, char** argv) { return pc::EndStandardOutput(Run(argc, argv)); }
