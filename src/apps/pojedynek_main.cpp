// pojedynek: the game in a window. The data files come from --data, the current folder or the
// installed data folder beside the program (apps/data_folder.h);
// the console goes to standard output; the exit status is the game's. Closing the window,
// SIGINT and SIGTERM leave the game as its options screen does: credits, exit status 0.
// When the game ends by itself, the window keeps its last text screen (the credits, or the
// message it stopped with) until a key or a click; --no-farewell closes it at once.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/data_folder.h"
#include "apps/window_icon.h"
#include "cli/command_line.h"
#include "flow/data_files.h"
#include "flow/game.h"
#include "pc/machine.h"
#include "pc/output_file.h"
#include "pc/sdl/sdl_host.h"

namespace {

constexpr const char* kUsage =
    "usage: pojedynek [--data DIR] [--window WxH] [--full-screen] [--square-pixels]\n"
    "                 [--drawing auto|gpu|cpu] [--no-vsync] [--no-farewell] [--log] [--stats]\n"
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
    "  --stats          presents, waits and display latency at the end, on standard error\n";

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
  pc::WindowOptions window;
  window.icon = apps::kWindowIconRgba;
  window.iconSide = apps::kWindowIconSide;
  bool stats = false;
  bool dataGiven = false;
  bool farewell = true;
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
    } else {
      std::fprintf(stderr, "pojedynek: unknown argument '%s'\n%s", cli::Printable(a).c_str(),
                   kUsage);
      return 2;
    }
  }
  if (pc::SdlHost::NoDesktop()) {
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

  std::string error;
  auto host = pc::SdlHost::Open(window, error);
  if (!host) {
    std::fprintf(stderr, "pojedynek: %s (pojedynek-headless runs without a display)\n",
                 error.c_str());
    return 1;
  }
  pc::SdlHost::CloseOnSignals();
  pc::Machine machine(settings, *host);
  const pc::RunReport report = machine.RunProgram(&RunGame);
  if (stats) {
    const pc::WindowStats& s = host->Stats();
    std::fprintf(
        stderr,
        "renderer %s: %llu presents (display latency mean %.2f ms, max %.2f ms after the "
        "refresh began), %llu redraws, %llu waits, %llu key transitions\n",
        host->RendererName().c_str(), static_cast<unsigned long long>(s.presents),
        s.presents
            ? static_cast<double>(s.presentLateSumUs) / 1000.0 / static_cast<double>(s.presents)
            : 0.0,
        static_cast<double>(s.presentLateMaxUs) / 1000.0,
        static_cast<unsigned long long>(s.redraws), static_cast<unsigned long long>(s.waits),
        static_cast<unsigned long long>(s.keyTransitions));
  }
  if (farewell) host->HoldFinalScreen(machine);
  return report.exitStatus;
}

}  // namespace

// Standard output (the game's console) is checked at the end of every run, the usage's too.
int main(int argc, char** argv) {
  return pc::EndStandardOutput(Run(argc, argv));
}
