// A stand-in PC for tests: a headless host with virtual time, a machine, and a way to run a
// piece of game code as the program and read what it left behind.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <string>
#include <vector>

#include "pc/headless/headless_host.h"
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

  // Runs `body` as the whole program: the run-time is started first, as the game's entry does.
  pc::RunReport Run(const std::function<void()>& body) {
    return machine.RunProgram([&] {
      StartRunTime();
      body();
    });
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
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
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
