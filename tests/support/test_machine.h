// A stand-in PC for tests: a headless host with virtual time, a machine, and a way to run a
// piece of game code as the program and read what it left behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/headless/headless_host.h"
#include "pc/machine.h"
#include "platform/runtime.h"

namespace test {

inline std::filesystem::path SourceDir() { return POJEDYNEK_SOURCE_DIR; }
inline std::filesystem::path DataDir() { return SourceDir() / "data"; }

struct TestPc {
  explicit TestPc(pc::MachineSettings settings = {}, pc::HeadlessOptions options = Quiet())
      : host(std::move(options)), machine(std::move(settings), host) {}

  static pc::HeadlessOptions Quiet() {
    pc::HeadlessOptions o;
    o.echoConsole = false;
    o.untilMs = 600000;  // a run that waits for keys that never come fails instead of hanging
    return o;
  }

  // How a run is expected to end. A run that ends any other way fails the test, so that a
  // body cut short by an exit, an error stop or the time limit cannot pass with its later
  // checks skipped.
  struct Ending {
    enum Kind { kBodyEnd, kExit, kErrorStop, kTimeLimit };
    Kind kind = kBodyEnd;
    int status = 0;
  };
  // The body ran to its end: exit status 0, the host did not stop it.
  static Ending BodyEnd() { return {Ending::kBodyEnd, 0}; }
  // `EndProgram(status)` ended it.
  static Ending Exit(int status) { return {Ending::kExit, status}; }
  // The run-time error stop with this number ended it.
  static Ending ErrorStop(int number) { return {Ending::kErrorStop, number}; }
  // The host's time limit (`untilMs`) ended it.
  static Ending TimeLimit() { return {Ending::kTimeLimit, 124}; }

  // Runs `body` as the whole program: the run-time is started first, as the game's entry does.
  pc::RunReport Run(const std::function<void()>& body, Ending expected = BodyEnd()) {
    bool bodyEnded = false;
    const std::size_t consoleBefore = host.ConsoleText().size();
    const pc::RunReport report = machine.RunProgram([&] {
      StartRunTime();
      body();
      bodyEnded = true;
    });
    const std::string console = host.ConsoleText().substr(consoleBefore);
    const bool errorLine = console.find("Runtime error ") != std::string::npos;
    std::string got;
    if (bodyEnded) {
      got = "the body ran to its end";
    } else if (report.stoppedByHost) {
      got =
          "the host stopped the run (time limit) at " + std::to_string(host.NowUs() / 1000) + " ms";
    } else if (errorLine) {
      got = "the run-time error stop " + std::to_string(report.exitStatus);
    } else {
      got = "an exit before the body's end";
    }
    got += ", exit status " + std::to_string(report.exitStatus);
    bool asExpected = false;
    const char* want = "";
    switch (expected.kind) {
      case Ending::kBodyEnd:
        want = "the body to run to its end with exit status 0";
        asExpected = bodyEnded && !report.stoppedByHost && report.exitStatus == 0;
        break;
      case Ending::kExit:
        want = "an exit with EndProgram";
        asExpected = !bodyEnded && !report.stoppedByHost && !errorLine &&
                     report.exitStatus == expected.status;
        break;
      case Ending::kErrorStop:
        want = "the run-time error stop";
        asExpected = !bodyEnded && !report.stoppedByHost && errorLine &&
                     report.exitStatus == expected.status;
        break;
      case Ending::kTimeLimit:
        want = "the host's time limit";
        asExpected = !bodyEnded && report.stoppedByHost && report.exitStatus == 124;
        break;
    }
    if (!asExpected) {
      ADD_FAILURE() << "expected " << want
                    << (expected.kind == Ending::kExit || expected.kind == Ending::kErrorStop
                            ? " " + std::to_string(expected.status)
                            : std::string())
                    << ", but " << got;
    }
    return report;
  }

  // The keys of a key script, as pojedynek-headless reads them.
  static pc::HeadlessOptions Keys(std::string_view script) {
    pc::HeadlessOptions o = Quiet();
    std::string error;
    auto parsed = pc::ParseKeyScript(script, error);
    if (!parsed) throw std::invalid_argument(error);
    o.keys = std::move(parsed->keys);
    o.closeAtUs = std::move(parsed->closeAtUs);
    return o;
  }

  pc::HeadlessHost host;
  pc::Machine machine;
};

// A folder of its own under the system's temporary folder, removed at the end of the test.
struct TempDir {
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pojedynek-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream(path / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  std::filesystem::path path;
};

// A machine whose working directory is `dir`.
inline pc::MachineSettings In(const TempDir& dir) {
  pc::MachineSettings s;
  s.workingDirectory = dir.path;
  return s;
}

}  // namespace test
