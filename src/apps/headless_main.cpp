// pojedynek-headless: the whole game on the stand-in PC with virtual time, scripted keys and
// captures of the screen. Tests and tools rely on its command line; see the README.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/data_folder.h"
#include "apps/network_duel.h"
#include "flow/data_files.h"
#include "flow/game.h"
#include "hosts/common/output_file.h"
#include "hosts/headless/arguments.h"
#include "hosts/headless/headless_host.h"
#include "pc/machine.h"

namespace {

int Run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(pc::kHeadlessUsage, stdout);
    return 0;
  }
  std::string error;
  auto run = pc::ParseHeadlessArguments(args, error);
  if (!run) {
    std::fprintf(stderr, "pojedynek-headless: %s\n", error.c_str());
    return 2;
  }
  if (run->cutShort) std::fprintf(stderr, "pojedynek-headless: %s\n", run->cutShort->c_str());
  if (!run->dataGiven)
    run->machine.workingDirectory = apps::DataFolderOrSay("pojedynek-headless", argv[0]);
  SumTable sumsOfThisRun{};
  if (run->skipDataCheck) {
    sumsOfThisRun = apps::SumsOfFilesIn(run->machine.workingDirectory);
    CheckedSums = &sumsOfThisRun;
  }
  // A duel over the network meets the other machine before anything is made: a duel that
  // cannot start leaves no file behind.
  // It has no screen of its own for them: the English on standard error.
  auto say = [](const pc::net::Said& line) {
    std::fprintf(stderr, "pojedynek-headless: %s\n", line.en.c_str());
  };
  std::optional<pc::net::DuelStart> duel;
  if (run->duel) {
    duel = apps::StartDuel(*run->duel, run->machine, say, error);
    if (!duel) {
      std::fprintf(stderr, "pojedynek-headless: %s\n", error.c_str());
      return pc::net::kConnectionStatus;
    }
    say(apps::DescribeDuelStart(*duel));
  }
  // The load log before the host's files, so that a run refused for any of them leaves no
  // file behind: refused for the host's, it takes the empty load log away again.
  std::optional<pc::OutputFile> loadLog;
  if (run->loadLog) {
    loadLog = pc::OutputFile::Create(*run->loadLog, "the load log");
    if (!loadLog) return pc::kWriteFailedStatus;
  }
  pc::HeadlessHost host(run->host);
  if (host.StartFailed()) {
    if (loadLog) {
      loadLog->Close();
      std::error_code ec;
      std::filesystem::remove(*run->loadLog, ec);
    }
    return pc::kWriteFailedStatus;
  }
  std::optional<pc::OutputFile> recording;
  if (run->record) {
    recording = pc::OutputFile::Create(*run->record, "the recording");
    if (!recording) return pc::kWriteFailedStatus;
    recording->WriteLine(pc::ClockLine(run->machine.startClockCs));
    host.RecordTo(*recording);
  }
  std::unique_ptr<pc::net::DuelSession> session;
  if (duel) {
    session = apps::StartSession(*duel);
    host.PlayOver(*session);
  }
  pc::Machine machine(run->machine, host);
  const pc::RunReport report = machine.RunProgram(&RunGame);
  // The game ended by itself: so does the other machine's, at the same moment.
  if (session && !report.stoppedByHost) session->Finish();
  const bool recordingLost = recording && !recording->Close();
  // What the PC shows once the program has ended (DOS's prompt below its last words), as
  // the window and the page keep showing it.
  if (!report.stoppedByHost) machine.RefreshDisplay();
  host.Finish();
  if (loadLog) {
    for (const pc::FileUse& use : machine.FileUses()) loadLog->WriteLine(pc::DescribeFileUse(use));
    loadLog->Close();
  }
  if (report.stoppedByHost)
    std::fprintf(stderr, "stopped at %llu ms\n",
                 static_cast<unsigned long long>(host.NowUs() / 1000));
  if (run->report) std::fprintf(stderr, "%s\n", pc::DescribeRunReport(report).c_str());
  const bool loadLogFailed = loadLog && loadLog->Failed();
  if (host.DuelFailed()) return pc::net::kConnectionStatus;
  return host.WriteFailed() || loadLogFailed || recordingLost ? pc::kWriteFailedStatus
                                                              : report.exitStatus;
}

}  // namespace

// Standard output is checked at the end of every run, the usage's too.
int main(int argc, char** argv) {
  pc::IgnoreClosedPipes();
  return pc::EndStandardOutput(Run(argc, argv));
}
