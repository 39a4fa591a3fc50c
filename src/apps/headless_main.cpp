// pojedynek-headless: the whole game on the stand-in PC with virtual time, scripted keys and
// captures of the screen. Tests and tools rely on its command line; see the README.
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "apps/data_folder.h"
#include "flow/data_files.h"
#include "flow/game.h"
#include "hosts/common/output_file.h"
#include "hosts/headless/arguments.h"
#include "hosts/headless/headless_host.h"
#include "pc/machine.h"

namespace {

// The byte sums of the data files as they are in `folder`, computed as the start-up check
// computes them (a file that cannot be opened sums to 0), for --test-skip-data-check.
SumTable SumsOfFilesIn(const std::filesystem::path& folder) {
  SumTable sums = ExpectedSums;
  for (ExpectedSum& row : sums) {
    row.sum = 0;
    const auto path = folder / std::string(row.file);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    std::ifstream in(path, std::ios::binary);
    std::array<char, 4096> block;
    while (in.read(block.data(), block.size()) || in.gcount() > 0) {
      for (std::streamsize i = 0; i < in.gcount(); ++i)
        row.sum = static_cast<uint16_t>(row.sum +
                                        static_cast<uint8_t>(block[static_cast<std::size_t>(i)]));
    }
  }
  return sums;
}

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
    sumsOfThisRun = SumsOfFilesIn(run->machine.workingDirectory);
    CheckedSums = &sumsOfThisRun;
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
  pc::Machine machine(run->machine, host);
  const pc::RunReport report = machine.RunProgram(&RunGame);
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
  return host.WriteFailed() || loadLogFailed ? pc::kWriteFailedStatus : report.exitStatus;
}

}  // namespace

// Standard output is checked at the end of every run, the usage's too.
int main(int argc, char** argv) {
  pc::IgnoreClosedPipes();
  return pc::EndStandardOutput(Run(argc, argv));
}
