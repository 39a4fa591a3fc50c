/*
 * Gives the game its run-time services on top of the pc:: calls, with their shared state in one
 * record, rt. Static initialisers queue memory regions and StartRunTime clears them, rt included,
 * so a seed, script or exit procedure has to be set after that call. Random draws come either from
 * a 64-bit generator or from an installed script. File operations check the handle and the DOS
 * error, and a failure ends in RunTimeError, which prints, runs the exit procedure and leaves with
 * the error number.
 */
#include "platform/runtime.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct ZeroedRegion {
  void* memory;
  std::size_t bytes;
};

// A function-local static is built on first use, so initialisers in other source files can
// register regions whatever order they run in.
std::vector<ZeroedRegion>& ZeroedRegions() {
  static std::vector<ZeroedRegion> regions;
  return regions;
}

// The run-time's own variables.
struct RunTimeState {
  uint64_t randomState;
  uint64_t drawCount;
  RandomScript* script;
  uint16_t fileStatus;
  void (*exitProcedure)();
};
RunTimeState rt;
// The constant exists for its initialiser, which registers rt before main begins.
const int zeroRunTime = ZeroAtStart(rt);

// splitmix64: small, fast and good enough for a game; every draw is one 64-bit step.
uint64_t NextRandom(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The pointer is cleared before the call, so a procedure that itself ends the program, or hits an
// error stop, is not entered a second time.
void RunExitProcedure() {
  if (auto* procedure = rt.exitProcedure) {
    rt.exitProcedure = nullptr;
    procedure();
  }
}

}  // namespace

void RegisterZeroedAtStart(void* memory, std::size_t bytes) {
  ZeroedRegions().push_back({memory, bytes});
}

void StartRunTime() {
  for (const ZeroedRegion& region : ZeroedRegions()) std::memset(region.memory, 0, region.bytes);
}

// ---- Delays, random numbers, clock ---------------------------------------------------------

// The delay loop counts its own microseconds from the call, so the delay lasts the asked time
// wherever inside a millisecond it began.
void DelayMs(uint16_t ms) {
  if (ms == 0) return;
  // Widening to 64 bits first keeps the product from overflowing. The loop rereads the clock after
  // each Halt, so an early wake-up cannot shorten the delay.
  const uint64_t end = pc::MicrosecondsSinceStart() + uint64_t{ms} * 1000u;
  while (pc::MicrosecondsSinceStart() < end) pc::Halt(end);
}

// Lemire's multiply-and-reject: uniform for every bound, one multiplication in the usual case.
namespace {
// A draw from 0 to bound − 1 without bias: the 16-bit draws whose product with the bound
// falls below `threshold` in its low half are drawn again.
uint16_t DrawBelow(uint64_t& state, uint32_t bound, uint32_t threshold) {
  for (;;) {
    // The top 16 bits of the step are used. Since the bound is below 65536 too, the product fits
    // in 32 bits, and its high half is the result: bound 6 and r = 40000 give 240000, which is 3 ×
    // 65536 + 43392, so 3.
    const auto r = static_cast<uint32_t>(NextRandom(state) >> 48);
    const uint32_t product = r * bound;
    if ((product & 0xFFFFu) >= threshold) return static_cast<uint16_t>(product >> 16);
  }
}
// Equals 65536 mod bound, the number of draws to reject. For bound 6 it is 4, leaving 65532 draws,
// exactly 10922 for each result.
uint32_t Threshold(uint32_t bound) { return (0x10000u - bound) % bound; }
}  // namespace

// Counts results asked for, not generator steps, so a rejected draw adds nothing. The script is
// consulted before the zero test and therefore sees a bound of 0 as well.
uint16_t RandomBelow(uint16_t n) {
  ++rt.drawCount;
  if (rt.script != nullptr) return rt.script->Next(n);
  if (n == 0) return 0;
  return DrawBelow(rt.randomState, n, Threshold(n));
}

void RandomsBelow(uint16_t n, std::span<uint16_t> draws) {
  // These cases go through RandomBelow, which counts each draw itself; the fast path below has to
  // add the whole row at once.
  if (rt.script != nullptr || n == 0) {
    for (uint16_t& d : draws) d = RandomBelow(n);
    return;
  }
  rt.drawCount += draws.size();
  const uint32_t threshold = Threshold(n);
  uint64_t state = rt.randomState;  // kept in a register through the whole row
  for (uint16_t& d : draws) d = DrawBelow(state, n, threshold);
  // Without this store the next draw would repeat the row.
  rt.randomState = state;
}

void SeedRandom(uint64_t seed) { rt.randomState = seed; }

void SeedRandomFromClock() {
  // The seed is the time of day in hundredths of a second: 01:02:03.04 gives 360000 + 12000 + 300
  // + 4 = 372304.
  const pc::TimeOfDay t = pc::DosGetTime();
  SeedRandom(uint64_t{t.hours} * 360000u + uint64_t{t.minutes} * 6000u +
             uint64_t{t.seconds} * 100u + t.hundredths);
}

void SetRandomScript(RandomScript* script) { rt.script = script; }
uint64_t RandomDrawCount() { return rt.drawCount; }

pc::TimeOfDay ReadClock() { return pc::DosGetTime(); }

// ---- Interrupt vectors ---------------------------------------------------------------------

pc::InterruptHandler GetInterruptVector(uint8_t number) { return pc::GetVector(number); }
void SetInterruptVector(uint8_t number, pc::InterruptHandler handler) {
  pc::SetVector(number, handler);
}

// ---- Heap ----------------------------------------------------------------------------------

void* AllocateBlock(uint32_t bytes) {
  void* block = pc::DosAllocate(bytes);
  // RunTimeError does not return, so callers never receive null.
  if (block == nullptr) RunTimeError(runtime_error::kHeapOverflow, "AllocateBlock");
  return block;
}

void ReleaseBlock(void* block, uint32_t /*bytes*/) {
  if (block != nullptr) pc::DosRelease(block);
}

// ---- Console and end of program ------------------------------------------------------------

void ConsoleWrite(std::string_view text) { pc::ConsoleWrite(text); }

void ConsoleWriteLine(std::string_view text) {
  pc::ConsoleWrite(text);
  pc::ConsoleWrite("\r\n");
}

void EndProgram(uint8_t status) {
  RunExitProcedure();
  pc::DosExit(status);
}

void SetExitProcedure(void (*procedure)()) { rt.exitProcedure = procedure; }

void RunTimeError(uint8_t number, std::string_view where) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03u", unsigned{number});
  std::string line = "Runtime error ";
  line += digits;
  line += " at ";
  line += where;
  line += ".";
  ConsoleWriteLine(line);
  RunExitProcedure();
  pc::DosExit(number);
}

// ---- Data files ----------------------------------------------------------------------------

namespace {
// Caps the 16-bit code to fit the exit status; a plain cast would turn 256 into 0, which reads as
// success.
uint8_t ErrorNumber(uint16_t dosError) {
  return static_cast<uint8_t>(dosError > 255 ? 255 : dosError);
}
}  // namespace

// The record is reset first, so a failed open leaves it closed. The status is overwritten on
// success too, and no older error lingers.
void OpenDataFileTested(DataFile& file, std::string_view name) {
  file = DataFile{};
  uint16_t handle = 0;
  const uint16_t error = pc::DosOpen(name, handle);
  rt.fileStatus = error;
  if (error == 0) file = DataFile{handle, true};
}

void OpenDataFile(DataFile& file, std::string_view name) {
  OpenDataFileTested(file, name);
  if (const uint16_t error = TakeFileStatus(); error != 0)
    RunTimeError(ErrorNumber(error), "OpenDataFile");
}

uint16_t TakeFileStatus() {
  const uint16_t status = rt.fileStatus;
  rt.fileStatus = 0;
  return status;
}

void ReadDataBlock(DataFile& file, std::span<uint8_t> buffer, uint16_t* bytesRead) {
  if (!file.open) RunTimeError(runtime_error::kFileNotOpen, "ReadDataBlock");
  uint16_t done = 0;
  if (const uint16_t error = pc::DosRead(file.handle, buffer, done); error != 0)
    RunTimeError(ErrorNumber(error), "ReadDataBlock");
  // A caller that passes no count demands a full buffer: 500 bytes read into 768 is then an error
  // stop, whereas with a count it simply receives 500.
  if (bytesRead != nullptr) {
    *bytesRead = done;
  } else if (done < buffer.size()) {
    RunTimeError(runtime_error::kShortRead, "ReadDataBlock");
  }
}

void SeekDataFile(DataFile& file, uint32_t offset) {
  if (!file.open) RunTimeError(runtime_error::kFileNotOpen, "SeekDataFile");
  uint32_t position = 0;
  if (const uint16_t error = pc::DosSeek(file.handle, offset, position); error != 0)
    RunTimeError(ErrorNumber(error), "SeekDataFile");
}

uint32_t DataFilePosition(DataFile& file) {
  if (!file.open) RunTimeError(runtime_error::kFileNotOpen, "DataFilePosition");
  uint32_t position = 0;
  if (const uint16_t error = pc::DosTell(file.handle, position); error != 0)
    RunTimeError(ErrorNumber(error), "DataFilePosition");
  return position;
}

void CloseDataFile(DataFile& file) {
  if (!file.open) RunTimeError(runtime_error::kFileNotOpen, "CloseDataFile");
  // Marked closed before the DOS call, so even if that fails, the exit procedure finds the file
  // closed.
  file.open = false;
  if (const uint16_t error = pc::DosClose(file.handle); error != 0)
    RunTimeError(ErrorNumber(error), "CloseDataFile");
}
