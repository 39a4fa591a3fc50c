// Run-time services: program start with zeroed variables, delays, the random source, the clock,
// interrupt vectors, the heap, the console, data files and the error stop.
//
// Every other subsystem calls these; they reach the PC only through pc/pc.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "pc/pc.h"

// ---- Strings -------------------------------------------------------------------------------

// A length-prefixed byte string of 0 to 255 characters, for strings kept in global records.
struct PString {
  uint8_t length = 0;
  std::array<char, 255> chars{};

  PString() = default;
  // Text becomes a string implicitly, as on assignment in the game's real-mode code: cut to its
  // first 255 characters, as many as the length byte counts.
  PString(std::string_view text) { Assign(text); }  // NOLINT(google-explicit-constructor)
  void Assign(std::string_view text) {
    length = static_cast<uint8_t>(text.size() > 255 ? 255 : text.size());
    for (std::size_t i = 0; i < length; ++i) chars[i] = text[i];
  }
  std::string_view View() const { return {chars.data(), length}; }
  operator std::string_view() const { return View(); }  // NOLINT
};

// ---- Program start -------------------------------------------------------------------------

// Global storage without an initial value is zero when the program starts. Each module
// registers its variables with ZeroAtStart; StartRunTime zeroes them all.
void RegisterZeroedAtStart(void* memory, std::size_t bytes);
template <class T>
int ZeroAtStart(T& variable) {
  static_assert(std::is_trivially_copyable_v<T>, "only plain records can be zeroed");
  RegisterZeroedAtStart(&variable, sizeof variable);
  return 0;
}

// Starts the run-time: zeroes the registered variables and readies the console and delays.
void StartRunTime();

// ---- Delays, random numbers, clock ---------------------------------------------------------

// Busy wait of ms milliseconds; 0 returns at once.
void DelayMs(uint16_t ms);

// The game's one random source: a uniform draw from 0 to n − 1 (0 when n is 0).
uint16_t RandomBelow(uint16_t n);
// As many draws as `draws` holds, each as RandomBelow(n) gives it, in order.
void RandomsBelow(uint16_t n, std::span<uint16_t> draws);
void SeedRandomFromClock();
void SeedRandom(uint64_t seed);

// Tests and tools replace the random source by a fixed list of results. The source asks the
// list for each draw with the bound it was given.
class RandomScript {
 public:
  virtual ~RandomScript() = default;
  virtual uint16_t Next(uint16_t bound) = 0;
};
void SetRandomScript(RandomScript* script);  // nullptr: back to the generator
uint64_t RandomDrawCount();                  // draws since the program started

pc::TimeOfDay ReadClock();

// ---- Interrupt vectors ---------------------------------------------------------------------
pc::InterruptHandler GetInterruptVector(uint8_t number);
void SetInterruptVector(uint8_t number, pc::InterruptHandler handler);

// ---- Heap ----------------------------------------------------------------------------------
// A block of the heap; no room is the error stop 203.
void* AllocateBlock(uint32_t bytes);
void ReleaseBlock(void* block, uint32_t bytes);

// ---- Console and end of program ------------------------------------------------------------
void ConsoleWrite(std::string_view text);
void ConsoleWriteLine(std::string_view text);
[[noreturn]] void EndProgram(uint8_t status);

// Called on every way out of the program, the error stop included; the keyboard uses it to
// give interrupt 9 back. Only one procedure is kept.
void SetExitProcedure(void (*procedure)());

// ---- Data files ----------------------------------------------------------------------------

// A data file opened for reading with records of one byte.
struct DataFile {
  uint16_t handle = 0;
  bool open = false;
};

// The failure of an open is either tested by TakeFileStatus right after it (the Tested form),
// or it ends in the error stop. Reads, seeks and closes always stop on failure.
void OpenDataFile(DataFile& file, std::string_view name);
void OpenDataFileTested(DataFile& file, std::string_view name);
uint16_t TakeFileStatus();  // 0 = success; clears the status

// Reads up to buffer.size() bytes. With `bytesRead` a short read is normal; without it, a
// short read is the error stop 100.
void ReadDataBlock(DataFile& file, std::span<uint8_t> buffer, uint16_t* bytesRead = nullptr);
void SeekDataFile(DataFile& file, uint32_t offset);
uint32_t DataFilePosition(DataFile& file);
void CloseDataFile(DataFile& file);

// ---- Error stop ----------------------------------------------------------------------------
namespace runtime_error {
constexpr uint8_t kShortRead = 100;
constexpr uint8_t kFileNotOpen = 103;
constexpr uint8_t kHeapOverflow = 203;
}  // namespace runtime_error

// Writes "Runtime error NNN at WHERE." and ends the program with NNN as exit status.
[[noreturn]] void RunTimeError(uint8_t number, std::string_view where);
