// pojedynek: the game in a window. The data files come from --data, the current folder or the
// installed data folder beside the program (apps/data_folder.h);
// the console goes to standard output; the exit status is the game's. Closing the window,
// SIGINT, SIGTERM and SIGHUP leave the game as its options screen does: credits, exit status 0.
// When the game ends by itself, the window keeps its last text screen (the credits, or the
// message it stopped with) until a key or a click; --no-farewell closes it at once.
// --record FILE writes the session as it is played (the start clock and every key transition
// at its moment, hosts/common/key_script.h), which pojedynek-headless --keys FILE and --replay FILE
// play again picture for picture. The command line is read by hosts/window/arguments.h, before
// anything is made or opened. --host and --join play a duel over the network (hosts/net): the
// two machines meet once the window is open and before the PC is switched on; what the
// connection does is shown in the window, on a text screen of its own, in Polish, and said on
// standard error in English.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/data_folder.h"
#include "apps/network_duel.h"
#include "apps/window_icon.h"
#include "cli/command_line.h"
#include "flow/data_files.h"
#include "flow/game.h"
#include "hosts/common/key_script.h"
#include "hosts/common/output_file.h"
#include "hosts/window/arguments.h"
#include "hosts/window/window_host.h"
#include "pc/machine.h"

namespace {

// A duel given up as it started: how long its last frame may take to get through.
constexpr uint64_t kGoodbyeUs = 1'000'000;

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

int Run(int argc, char** argv) {
  std::string error;
  std::optional<pc::window::WindowRun> run =
      pc::window::ParseWindowArguments(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!run) {
    std::fprintf(stderr, "pojedynek: %s\n", error.c_str());
    return 2;
  }
  if (run->help) {
    std::fputs(pc::window::kWindowUsage, stdout);
    return 0;
  }
  pc::MachineSettings& settings = run->machine;
  if (run->clockFromDesktop) settings.startClockCs = LocalClockCs();
  pc::window::WindowOptions& window = run->window;
  window.icon = apps::kWindowIconRgba;
  window.iconSide = apps::kWindowIconSide;
  // A folder named by --data was checked with the arguments; the one looked for is checked here.
  if (!run->dataGiven) settings.workingDirectory = apps::DataFolderOrSay("pojedynek", argv[0]);
  std::error_code ec;
  if (!std::filesystem::is_directory(settings.workingDirectory, ec)) {
    std::fprintf(stderr, "pojedynek: no folder %s\n",
                 cli::Printable(cli::Quoted(settings.workingDirectory.string())).c_str());
    return 2;
  }

  // The game says itself when its files are wrong; a hint for the one who named the wrong
  // folder goes to standard error.
  for (const ExpectedSum& file : ExpectedSums) {
    if (!run->dataGiven) break;
    if (!std::filesystem::exists(settings.workingDirectory / std::string(file.file), ec)) {
      std::fprintf(stderr,
                   "pojedynek: no %.*s in %s (start it in the data folder, or --data DIR)\n",
                   static_cast<int>(file.file.size()), file.file.data(),
                   cli::Printable(cli::Quoted(settings.workingDirectory.string())).c_str());
      break;
    }
  }

  auto host = pc::window::WindowHost::Open(window, error);
  if (!host) {
    std::fprintf(stderr, "pojedynek: %s\n", error.c_str());
    return 1;
  }
  pc::window::WindowHost::CloseOnSignals();

  // A duel over the network meets the other machine before the PC is switched on: the window
  // shows on a text screen what the connection does, and standard error says it too. One that
  // cannot start shows why until a key and makes no file; closing the window gives it up.
  std::optional<pc::net::DuelStart> duel;
  if (run->duel) {
    const bool waited = host->ShowStatusWhile([&](const std::function<void(std::string_view)>& show,
                                                  const std::function<bool()>& stopRequested) {
      // Standard error has the English, the window's text screen the player's language.
      auto say = [&show](const pc::net::Said& line) {
        std::fprintf(stderr, "pojedynek: %s\n", line.en.c_str());
        show(line.pl);
      };
      duel = apps::StartDuel(*run->duel, settings, say, error, stopRequested);
      say(duel ? apps::DescribeDuelStart(*duel) : pc::net::CannotStart(error));
    });
    if (!waited) {
      // Given up as the duel started: the other machine is told that this player left.
      if (duel) {
        apps::StartSession(*duel)->Leave("the other player closed the game");
        duel->link->Close(kGoodbyeUs);
      }
      return 0;
    }
    if (!duel) {
      if (run->farewell) host->HoldStatus();
      return pc::net::kConnectionStatus;
    }
  }

  // The files are made once the window is open and the game will run, so that a run that
  // cannot start leaves an earlier recording as it was; one that cannot be made ends it.
  std::optional<pc::OutputFile> recording, frameLog;
  if (run->record) {
    recording = pc::OutputFile::Create(*run->record, "the recording");
    if (!recording) return pc::kWriteFailedStatus;
    recording->WriteLine(pc::ClockLine(settings.startClockCs));
  }
  if (run->frameLog) {
    frameLog = pc::OutputFile::Create(*run->frameLog, "the frame log");
    if (!frameLog) return pc::kWriteFailedStatus;
  }
  if (recording) host->RecordTo(*recording);
  if (run->replay) host->Replay(std::move(*run->replay));
  if (run->cutShort) std::fprintf(stderr, "pojedynek: %s\n", run->cutShort->c_str());
  if (frameLog) host->LogFramesTo(*frameLog);
  std::unique_ptr<pc::net::DuelSession> session;
  if (duel) {
    session = apps::StartSession(*duel);
    host->PlayOver(*session);
  }
  pc::Machine machine(settings, *host);
  const pc::RunReport report = machine.RunProgram(&RunGame);
  // The game ended by itself: so does the other machine's, at the same moment. (A game closed
  // by its player has told the other machine already.)
  if (session && !report.stoppedByHost) session->Finish();
  if (run->stats) {
    const pc::window::WindowStats& s = host->Stats();
    std::fprintf(
        stderr,
        "renderer %s: %llu presents (display latency mean %.2f ms, max %.2f ms after the "
        "refresh began), %llu superseded before drawn, %llu redraws, %llu waits, %llu wake-ups, "
        "%llu key transitions, %llu holds by the other machine (longest %.1f ms)\n",
        host->RendererName().c_str(), static_cast<unsigned long long>(s.presents),
        s.presents
            ? static_cast<double>(s.presentLateSumUs) / 1000.0 / static_cast<double>(s.presents)
            : 0.0,
        static_cast<double>(s.presentLateMaxUs) / 1000.0,
        static_cast<unsigned long long>(s.superseded), static_cast<unsigned long long>(s.redraws),
        static_cast<unsigned long long>(s.waits), static_cast<unsigned long long>(s.wakeUps),
        static_cast<unsigned long long>(s.keyTransitions), static_cast<unsigned long long>(s.holds),
        static_cast<double>(s.longestHoldUs) / 1000.0);
  }
  // A file that failed said so when it did; the game went on, the status tells.
  const bool recordingLost = recording && !recording->Close();
  const bool frameLogLost = frameLog && !frameLog->Close();
  if (run->farewell) host->HoldFinalScreen(machine);
  if (host->DuelFailed()) return pc::net::kConnectionStatus;
  return recordingLost || frameLogLost ? pc::kWriteFailedStatus : report.exitStatus;
}

}  // namespace

// Standard output (the game's console) is checked at the end of every run, the usage's too.
int main(int argc, char** argv) {
  pc::IgnoreClosedPipes();
  return pc::EndStandardOutput(Run(argc, argv));
}
