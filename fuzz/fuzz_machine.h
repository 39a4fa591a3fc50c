// What the fuzz targets share: the input written as a data file in a folder of its own, and a
// fresh stand-in PC with the screen up on which the game's own code runs.
//
// An error stop of the run-time is an allowed outcome (the run simply ends with its number);
// a crash, a sanitizer report or a hang is a finding, and so is a run report that shows an
// orderly end leaving a heap block, an extended-memory block or an open file behind, or any
// end leaving the keyboard vector taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "graphics/screen.h"
#include "hosts/headless/arguments.h"
#include "hosts/headless/headless_host.h"
#include "pc/machine.h"
#include "platform/runtime.h"

namespace fuzz {

inline const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "pojedynek-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern);
  }();
  return folder;
}

inline void WriteInput(const std::string& name, const uint8_t* data, std::size_t size) {
  std::ofstream(Folder() / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Reads the bytes after the file's contents as the parameters of the draws: small numbers
// taken one at a time, 0 once they run out.
class Parameters {
 public:
  Parameters(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return size_ == 0 ? 0 : data_[--size_]; }
  int16_t Coordinate() {
    const uint8_t hi = Byte(), lo = Byte();
    return static_cast<int16_t>(static_cast<uint16_t>(hi << 8 | lo));
  }
  // Mostly near the screen, now and then anywhere.
  int16_t Near(int range) {
    const int16_t v = Coordinate();
    return (Byte() & 7) == 0 ? v : static_cast<int16_t>(v % range);
  }

 private:
  const uint8_t* data_;
  std::size_t size_;
};

// Aborts (a finding for the fuzzer) when the report shows what no end may leave.
inline void CheckRunReport(const pc::RunReport& report, bool orderlyEnd) {
  const bool leftBehind =
      report.heapBlocksLeft != 0 || report.xmsBlocksLeft != 0 || report.filesLeftOpen != 0;
  if (!report.keyboardVectorRestored || report.stoppedByHost || (orderlyEnd && leftBehind)) {
    std::fprintf(stderr, "%s\n", pc::DescribeRunReport(report).c_str());
    std::abort();
  }
}

// Runs `body` on a fresh machine after the screen's start-up, as the game does it, and checks
// its run report.
inline int RunOnMachine(const std::function<void()>& body) {
  pc::HeadlessOptions options;
  options.echoConsole = false;
  pc::HeadlessHost host(options);
  pc::MachineSettings settings;
  settings.workingDirectory = Folder();
  settings.xmsKb = 4096;
  pc::Machine machine(settings, host);
  bool orderlyEnd = false;
  const pc::RunReport report = machine.RunProgram([&] {
    StartRunTime();
    InitGraphics();
    SetGraphicsMode();
    BackBuffer = static_cast<uint8_t*>(AllocateBlock(kFrameBytes));
    SetDrawTarget(BackBuffer);
    ClearBuffer(0);
    body();
    ReleaseBlock(BackBuffer, kFrameBytes);
    orderlyEnd = true;
  });
  CheckRunReport(report, orderlyEnd);
  return report.exitStatus;
}

}  // namespace fuzz
