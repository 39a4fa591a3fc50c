// The stand-in PC: the devices behind the calls of pc.h, and the host that gives them a clock,
// input, a display and a console.
//
// A host (headless, window, web page) builds a Machine with its settings, then calls
// `RunProgram`, which runs the game's entry on this thread and returns its exit status. The
// devices run only when the game calls into the PC; `Service` is that point.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/keyboard_device.h"
#include "pc/pc.h"
#include "pc/vga.h"
#include "pc/xms_driver.h"

namespace pc {

class Machine;

// What a host gives the PC.
class Host {
 public:
  virtual ~Host() = default;
  // Microseconds since the machine was switched on.
  virtual uint64_t NowUs() = 0;
  // Sleep until `deadlineUs`, or less when input arrives; input goes to `machine.Keyboard()`
  // as key transitions at their moments.
  virtual void WaitUntil(uint64_t deadlineUs, Machine& machine) = 0;
  // A chance to take input without sleeping; called at every point where the PC runs.
  virtual void PollInput(Machine& /*machine*/) {}
  // The displayed picture changed at the refresh that began at `refreshUs`.
  virtual void Present(const Frame& screen, const DacRegisters& dac, uint64_t refreshUs) = 0;
  // The same in text mode: the text screen as the monitor shows it (text_screen.h), 720x400.
  virtual void PresentText(const TextPicture& /*picture*/, const DacRegisters& /*dac*/,
                           uint64_t /*refreshUs*/) {}
  // Text written to the console (standard output on the desktop).
  virtual void Console(std::string_view text) = 0;
};

struct MachineSettings {
  std::filesystem::path workingDirectory = ".";
  bool xmsPresent = true;
  uint32_t xmsKb = 16 * 1024;
  uint16_t xmsHandles = 32;
  uint32_t heapBytes = 400 * 1024;
  // Time of day when the machine is switched on, in hundredths of a second since midnight.
  uint32_t startClockCs = 12 * 360000;
};

// What a finished run left behind; tests read it.
struct RunReport {
  int exitStatus = 0;
  bool stoppedByHost = false;
  bool keyboardVectorRestored = true;
  std::size_t heapBlocksLeft = 0;
  std::size_t xmsBlocksLeft = 0;
  std::size_t filesLeftOpen = 0;
};

// One opening of a file by the program, as the PC saw it: what was read through the handle and
// what memory the program took while the handle was open (the loaders take a picture's
// extended-memory block and a font's heap block between opening and closing its file, and
// take nothing when they refuse it). The headless runner's --load-log lists these.
struct FileUse {
  std::string name;
  uint16_t openError = 0;  // the DOS error of the open; 0 when it opened
  uint32_t bytesRead = 0;
  uint32_t xmsBlocks = 0;   // extended-memory blocks allocated while it was open
  uint32_t heapBlocks = 0;  // heap blocks allocated while it was open
  bool leftOpen = false;    // still open when the program ended
};

// Thrown by `DosExit` and caught by `RunProgram`; nothing else may catch it.
struct ProgramEnd {
  int status;
};
// Thrown by a host that stops the run from outside (the headless time limit).
struct HostStop {
  int status;
};

class Machine {
 public:
  // How many openings of files FileUses keeps, the newest: the game opens a few files at every
  // screen, and a session in the window may go on for hours. The runs of the tests and of the
  // damage matrix open far fewer, so that their load logs list every opening.
  static constexpr std::size_t kFileUsesKept = 4096;

  Machine(MachineSettings settings, Host& host);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Runs `entry` with this machine as the current PC. Every PC resource is given back afterwards.
  RunReport RunProgram(const std::function<void()>& entry);

  // The machine of the run in progress; only valid inside `RunProgram`.
  static Machine& Current();

  // Devices and their state, for hosts and tests.
  Vga& VgaCard() { return vga_; }
  pc::Keyboard& Keyboard() { return keyboard_; }
  XmsDriver& Xms() { return xms_; }
  Host& HostSide() { return host_; }
  const MachineSettings& Settings() const { return settings_; }
  // The openings of files since the machine was made, in order, those refused included: the
  // newest kFileUsesKept of them.
  const std::deque<FileUse>& FileUses() const { return fileUses_; }
  // Their names alone.
  std::vector<std::string> OpenedFiles() const;
  uint8_t SystemControlPortB() const { return portB_; }
  uint32_t EndOfInterruptCount() const { return eoiCount_; }
  std::size_t HeapBlocksInUse() const { return heap_.size(); }
  uint32_t HeapBytesInUse() const { return heapUsed_; }
  uint64_t NowUs() { return host_.NowUs(); }

  // The point where the PC runs: input, key interrupts, the display refresh.
  void Service() { Service(std::nullopt); }
  // After the run the host may hold the last screen: this shows it as the monitor does now
  // (the cursor goes on blinking), and the next says when it changes by itself next, 0 for
  // never.
  void RefreshDisplay() {
    // The last writes too, made since the refresh that was shown last.
    textShown_ = textShown_ && vga_.Text().Memory() == shownText_.cells;
    presentedOnce_ = AsPresented();
    Refresh(presentedOnce_);
  }
  uint64_t NextDisplayChangeUs() const;
  // The host wants the program to end in order (see CloseRequest in pc.h).
  void RequestClose() { closeRequested_ = true; }
  bool CloseRequested() const { return closeRequested_; }

  // Implementation of pc.h.
  RealPtr RealAddress(void* memory, uint32_t bytes);
  uint8_t* Resolve(RealPtr address, uint32_t bytes);
  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);
  InterruptHandler GetVector(uint8_t number) const { return vectors_[number]; }
  void SetVector(uint8_t number, InterruptHandler handler) { vectors_[number] = handler; }
  void Interrupt2F(Registers& regs);
  void CallFar(RealPtr entry, Registers& regs);
  uint16_t DosOpen(std::string_view name, uint16_t& handle);
  uint16_t DosRead(uint16_t handle, std::span<uint8_t> buffer, uint16_t& bytesRead);
  uint16_t DosSeek(uint16_t handle, uint32_t offset, uint32_t& position);
  uint16_t DosTell(uint16_t handle, uint32_t& position);
  uint16_t DosClose(uint16_t handle);
  void* DosAllocate(uint32_t bytes);
  void DosRelease(void* block);
  void ConsoleWrite(std::string_view text);
  TimeOfDay DosGetTime();
  uint64_t MillisecondsSinceStart();
  void Halt(uint64_t wakeByUs = kNever);
  uint64_t MicrosecondsSinceStart();
  // The BIOS count of timer ticks since midnight, as the PC's clock stands now.
  uint32_t TimerTicks();

  static void SystemKeyboardHandler();

 private:
  struct Region {
    uint8_t* memory;
    uint32_t bytes;
  };
  struct OpenFile {
    std::vector<uint8_t> contents;
    uint32_t position = 0;
    uint64_t use = 0;  // the number of its opening, counted from 0 (see UseOf)
  };

  // Service, where the caller found what AsPresented() says (`asPresented`) and the program
  // has not run since.
  void Service(std::optional<bool> asPresented);
  // True when the program's keyboard handler ran.
  bool DeliverKeyBytes();
  // `asPresented` as in Service: the comparison with the picture presented last is made once.
  void Refresh(std::optional<bool> asPresented);
  void RefreshText(uint64_t refreshIndex);
  // The screen memory and colours are those of the picture presented last.
  bool AsPresented() const;
  void ReleaseEverything(RunReport& report);
  uint16_t OpenNamed(std::string_view name, uint16_t& handle);  // DosOpen but its note
  // The entry of the file's opening in fileUses_, or none once it has been dropped.
  FileUse* UseOf(const OpenFile& file);
  // A block was allocated: every file open now is noted as having taken it.
  void NoteBlockTaken(uint32_t FileUse::*count);

  MachineSettings settings_;
  Host& host_;
  Vga vga_;
  pc::Keyboard keyboard_;
  XmsDriver xms_;
  std::array<InterruptHandler, 256> vectors_{};
  uint8_t portB_ = 0;
  uint32_t eoiCount_ = 0;
  bool inInterrupt_ = false;
  bool closeRequested_ = false;

  std::map<uint16_t, Region> regions_;  // by segment
  uint16_t nextSegment_ = 0x1000;

  std::map<uint16_t, OpenFile> files_;  // by DOS handle
  std::deque<FileUse> fileUses_;
  uint64_t firstUse_ = 0;  // the number of the opening in fileUses_.front(): how many were dropped

  std::map<void*, uint32_t> heap_;
  uint32_t heapUsed_ = 0;

  // What the game polled since the last HLT, so that HLT wakes when that can have changed.
  bool polledRetrace_ = false;
  bool polledMilliseconds_ = false;
  uint64_t lastRefreshIndex_ = 0;
  bool presentedOnce_ = false;
  Frame presentedScreen_{};
  DacRegisters presentedDac_{};
  bool textShown_ = false;
  bool textDrawn_ = false;  // textPicture_ holds shownText_
  uint64_t lastTextRefreshIndex_ = 0;
  TextView shownText_{};
  DacRegisters shownTextDac_{};
  std::unique_ptr<TextPicture> textPicture_ = std::make_unique<TextPicture>();
};

}  // namespace pc
