#include "pc/machine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace pc {

namespace {

Machine* current = nullptr;

static_assert(kTextScreenBytes == kTextBytes);

constexpr uint8_t kKeyboardVector = 9;
constexpr uint16_t kFirstFileHandle = 5;
constexpr std::size_t kMaxOpenFiles = 15;
constexpr uint32_t kHeapGranule = 8;
constexpr uint64_t kTimerTickUs = 54925;  // the PC's 18.2 Hz timer
// The BIOS counts timer ticks from midnight and starts again at this count; DOS makes its time
// of day from the count, so the hundredths step with the tick (by 5 or 6).
constexpr uint64_t kTicksPerDay = 0x1800B0;
constexpr uint64_t kCsPerDay = 8640000;

// What the text screen shows around the program: the command that started it, typed at the
// prompt, and the prompt again once it has ended.
constexpr std::string_view kDosPrompt = "C:\\POJEDYNEK>";
constexpr std::string_view kCommand = "pojedynek";

namespace dos_error {
constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kPathNotFound = 3;
constexpr uint16_t kTooManyOpenFiles = 4;
constexpr uint16_t kInvalidHandle = 6;
constexpr uint16_t kReadFault = 30;
}  // namespace dos_error

// Only bare names reach the working directory: no drive, no folder, nothing that climbs out.
bool IsBareName(std::string_view name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return c == '/' || c == '\\' || c == ':' || c == '\0'; });
}

}  // namespace

Machine::Machine(MachineSettings settings, Host& host)
    : settings_(std::move(settings)), host_(host), xms_(settings_.xmsKb, settings_.xmsHandles) {
  vectors_[kKeyboardVector] = &Machine::SystemKeyboardHandler;
}

Machine::~Machine() {
  for (auto& [block, bytes] : heap_) std::free(block);
  if (current == this) current = nullptr;
}

Machine& Machine::Current() { return *current; }

RunReport Machine::RunProgram(const std::function<void()>& entry) {
  RunReport report;
  Machine* previous = current;
  current = this;
  vga_.Write(kDosPrompt);
  vga_.Write(kCommand);
  vga_.Write("\r\n");
  try {
    entry();
    report.exitStatus = 0;
  } catch (const ProgramEnd& end) {
    report.exitStatus = end.status;
  } catch (const HostStop& stop) {
    report.exitStatus = stop.status;
    report.stoppedByHost = true;
  }
  // DOS's prompt comes back through the teletype in whatever mode the program left.
  if (!report.stoppedByHost) {
    vga_.Write("\r\n");
    vga_.Write(kDosPrompt);
  }
  ReleaseEverything(report);
  current = previous;
  return report;
}

void Machine::ReleaseEverything(RunReport& report) {
  report.keyboardVectorRestored = vectors_[kKeyboardVector] == &Machine::SystemKeyboardHandler;
  report.heapBlocksLeft = heap_.size();
  report.xmsBlocksLeft = xms_.BlocksInUse();
  report.filesLeftOpen = files_.size();
  for (const auto& [handle, file] : files_) {
    if (FileUse* use = UseOf(file)) use->leftOpen = true;
  }
  vectors_[kKeyboardVector] = &Machine::SystemKeyboardHandler;
  files_.clear();
  for (auto& [block, bytes] : heap_) std::free(block);
  heap_.clear();
  heapUsed_ = 0;
  regions_.clear();
  xms_.FreeAll();
  keyboard_.Reset();
}

// ---- Conventional memory -------------------------------------------------------------------

RealPtr Machine::RealAddress(void* memory, uint32_t bytes) {
  auto* p = static_cast<uint8_t*>(memory);
  if (p == vga_.Memory().data()) return kScreenSegmentAddress;
  if (p == vga_.Text().Memory().data()) return kTextSegmentAddress;
  for (auto& [segment, region] : regions_) {
    if (region.memory == p) {
      region.bytes = std::max(region.bytes, bytes);
      return RealPtr{segment} << 16;
    }
  }
  if (nextSegment_ >= 0xA000) nextSegment_ = 0x1000;  // segments of released regions come back
  while (regions_.contains(nextSegment_)) ++nextSegment_;
  const uint16_t segment = nextSegment_++;
  regions_[segment] = Region{p, bytes};
  return RealPtr{segment} << 16;
}

uint8_t* Machine::Resolve(RealPtr address, uint32_t bytes) {
  const auto segment = static_cast<uint16_t>(address >> 16);
  const uint32_t offset = address & 0xFFFF;
  if (segment == 0xA000) {
    if (uint64_t{offset} + bytes > kScreenBytes) return nullptr;
    return vga_.Memory().data() + offset;
  }
  if (segment == 0xB800) {
    if (uint64_t{offset} + bytes > kTextScreenBytes) return nullptr;
    return vga_.Text().Memory().data() + offset;
  }
  auto it = regions_.find(segment);
  if (it == regions_.end() || uint64_t{offset} + bytes > it->second.bytes) return nullptr;
  return it->second.memory + offset;
}

// ---- Ports ---------------------------------------------------------------------------------

uint8_t Machine::In(uint16_t port) {
  switch (port) {
    case 0x60:
      return keyboard_.ReadData(host_.NowUs());
    case 0x61:
      return portB_;
    case 0x3C8:
      return vga_.WriteIndex();
    case 0x3C9:
      return vga_.ReadData();
    case 0x3DA: {
      Service();
      polledRetrace_ = true;
      const bool retrace = InRetraceAt(host_.NowUs());
      return retrace ? 0x09 : 0x00;
    }
    default:
      return 0xFF;
  }
}

void Machine::Out(uint16_t port, uint8_t value) {
  switch (port) {
    case 0x20:
      if (value == 0x20) {
        ++eoiCount_;
        keyboard_.EndOfInterrupt(host_.NowUs());
      }
      return;
    case 0x61:
      portB_ = value;
      return;
    case 0x3C7:
      vga_.WriteReadIndex(value);
      return;
    case 0x3C8:
      vga_.WriteWriteIndex(value);
      return;
    case 0x3C9:
      vga_.WriteData(value);
      return;
    default:
      return;
  }
}

// The system's own keyboard handler, in place before the game hooks interrupt 9 and after it
// gives the vector back: it takes the byte, acknowledges it and ends the interrupt.
void Machine::SystemKeyboardHandler() {
  Machine& m = Current();
  (void)m.In(0x60);
  const uint8_t v = m.In(0x61);
  m.Out(0x61, static_cast<uint8_t>(v | 0x80));
  m.Out(0x61, static_cast<uint8_t>(v & 0x7F));
  m.Out(0x20, 0x20);
}

// ---- The point where the devices run -------------------------------------------------------

void Machine::Service(std::optional<bool> asPresented) {
  if (inInterrupt_) return;
  host_.PollInput(*this);
  // The handler is the program's: after it, the screen memory is compared anew.
  if (DeliverKeyBytes()) asPresented.reset();
  Refresh(asPresented);
  if (closeRequested_ && vectors_[kKeyboardVector] != &Machine::SystemKeyboardHandler) {
    closeRequested_ = false;
    throw CloseRequest{};
  }
}

// A byte that has come over the link gets its interrupt 9 here. The controller takes the next
// byte only once the handler has read port 60h and ended the interrupt, and the next needs a
// millisecond on the link, so one call delivers one byte at most.
bool Machine::DeliverKeyBytes() {
  keyboard_.AdvanceTo(host_.NowUs());
  bool handled = false;
  while (keyboard_.InterruptRequested()) {
    keyboard_.BeginInterrupt();
    InterruptHandler handler = vectors_[kKeyboardVector];
    if (handler == nullptr) {  // nobody there: the byte is lost, the controller goes on
      keyboard_.ReadData(host_.NowUs());
      keyboard_.EndOfInterrupt(host_.NowUs());
      continue;
    }
    handled = true;
    inInterrupt_ = true;
    try {
      handler();
    } catch (...) {
      inInterrupt_ = false;
      throw;
    }
    inInterrupt_ = false;
  }
  return handled;
}

// The monitor draws each refresh from the screen memory as it stands when the refresh's
// retrace ends: a frame copied during a retrace is on screen in the refresh that follows it.
void Machine::Refresh(std::optional<bool> asPresented) {
  const uint64_t now = host_.NowUs();
  if (now < kRetraceUs) return;
  const uint64_t index = RefreshDrawnAt(now);
  if (!vga_.GraphicsMode()) {
    presentedOnce_ = false;  // back in graphics mode, the first picture is shown anew
    RefreshText(index);
    return;
  }
  textShown_ = false;
  if (index == lastRefreshIndex_ && presentedOnce_) return;
  lastRefreshIndex_ = index;
  if (asPresented ? *asPresented : AsPresented()) return;
  presentedScreen_ = vga_.Memory();
  presentedDac_ = vga_.Dac();
  presentedOnce_ = true;
  host_.Present(presentedScreen_, presentedDac_, RefreshStartUs(index));
}

void Machine::RefreshText(uint64_t index) {
  if (textShown_ && index == lastTextRefreshIndex_) return;
  lastTextRefreshIndex_ = index;
  TextView view = ViewAt(vga_.Text(), index);
  if (textShown_ && view == shownText_ && vga_.Dac() == shownTextDac_) return;
  // The picture holds the last view drawn, whether shown since or not.
  DrawText(view, kCharacterRom, *textPicture_, textDrawn_ ? &shownText_ : nullptr);
  textDrawn_ = true;
  shownText_ = std::move(view);
  shownTextDac_ = vga_.Dac();
  textShown_ = true;
  host_.PresentText(*textPicture_, shownTextDac_, RefreshStartUs(index));
}

bool Machine::AsPresented() const {
  return presentedOnce_ && SameBytes(vga_.Memory(), presentedScreen_) &&
         SameBytes(vga_.Dac(), presentedDac_);
}

uint64_t Machine::NextDisplayChangeUs() const {
  if (vga_.GraphicsMode()) return 0;
  const uint64_t index = RefreshIndexAt(host_.NowUs());
  return RefreshStartUs(NextBlinkRefresh(vga_.Text(), index));
}

void Machine::Halt(uint64_t wakeByUs) {
  const uint64_t now = host_.NowUs();
  uint64_t deadline = (now / kTimerTickUs + 1) * kTimerTickUs;
  deadline = std::min(deadline, wakeByUs);
  if (polledMilliseconds_) deadline = std::min(deadline, (now / 1000 + 1) * 1000);
  if (polledRetrace_) deadline = std::min(deadline, NextRetraceEdgeUs(now));
  // The keyboard repeats and sends by itself; a byte that arrives is an interrupt.
  deadline = std::min(deadline, std::max(keyboard_.NextEventUs(), now + 1));
  // The monitor refreshes on its own; a changed picture is shown at the next refresh. A
  // picture that is on the screen already needs no refresh to wait for: only the program
  // changes the screen memory and the colours, and it runs again only after this wait: what is
  // found here holds for the refresh after it too.
  const uint64_t drawing = NextDrawingUs(now);
  std::optional<bool> asPresented;
  if (drawing < deadline) {
    if (vga_.GraphicsMode()) asPresented = AsPresented();
    if (!asPresented.value_or(false)) deadline = drawing;
  }
  polledMilliseconds_ = polledRetrace_ = false;
  host_.WaitUntil(deadline, *this);
  Service(asPresented);
}

// ---- Interrupt 2Fh and the XMS driver ------------------------------------------------------

namespace {
constexpr RealPtr kXmsEntry = 0xF0001234u;  // where the driver's control function lives
}

void Machine::Interrupt2F(Registers& regs) {
  if (regs.ax == 0x4300) {
    regs.ax = static_cast<uint16_t>((regs.ax & 0xFF00) | (settings_.xmsPresent ? 0x80 : 0x00));
  } else if (regs.ax == 0x4310 && settings_.xmsPresent) {
    regs.es = static_cast<uint16_t>(kXmsEntry >> 16);
    regs.bx = static_cast<uint16_t>(kXmsEntry & 0xFFFF);
  }
}

void Machine::CallFar(RealPtr entry, Registers& regs) {
  if (entry != kXmsEntry || !settings_.xmsPresent) return;  // nothing lives there
  const RealPtr recordAddress = RealPtr{regs.ds} << 16 | regs.si;
  const auto function = static_cast<uint8_t>(regs.ax >> 8);
  const uint8_t* record = function == 0x0B ? Resolve(recordAddress, 16) : nullptr;
  const uint64_t allocatedBefore = xms_.AllocationCount();
  xms_.Call(regs, record, [this](RealPtr a, uint32_t n) { return Resolve(a, n); });
  if (xms_.AllocationCount() != allocatedBefore) NoteBlockTaken(&FileUse::xmsBlocks);
}

void Machine::NoteBlockTaken(uint32_t FileUse::*count) {
  for (const auto& [handle, file] : files_) {
    if (FileUse* use = UseOf(file)) ++(use->*count);
  }
}

// ---- DOS -----------------------------------------------------------------------------------

uint16_t Machine::DosOpen(std::string_view name, uint16_t& handle) {
  handle = 0;
  fileUses_.push_back(FileUse{.name = std::string(name)});
  if (fileUses_.size() > kFileUsesKept) {
    fileUses_.pop_front();
    ++firstUse_;
  }
  const uint16_t error = OpenNamed(name, handle);
  fileUses_.back().openError = error;
  return error;
}

// A file can stay open while kFileUsesKept other openings follow it; its entry is dropped then,
// and what it reads and takes afterwards is noted nowhere.
FileUse* Machine::UseOf(const OpenFile& file) {
  if (file.use < firstUse_) return nullptr;
  return &fileUses_[static_cast<std::size_t>(file.use - firstUse_)];
}

std::vector<std::string> Machine::OpenedFiles() const {
  std::vector<std::string> names;
  for (const FileUse& use : fileUses_) names.push_back(use.name);
  return names;
}

uint16_t Machine::OpenNamed(std::string_view name, uint16_t& handle) {
  if (!IsBareName(name)) return dos_error::kPathNotFound;
  if (files_.size() >= kMaxOpenFiles) return dos_error::kTooManyOpenFiles;
  const std::filesystem::path path = settings_.workingDirectory / std::string(name);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return dos_error::kFileNotFound;
  std::ifstream in(path, std::ios::binary);
  if (!in) return dos_error::kFileNotFound;
  // One block read: a byte-by-byte stream iterator made every open cost milliseconds.
  OpenFile file;
  file.use = firstUse_ + fileUses_.size() - 1;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return dos_error::kReadFault;
  file.contents.resize(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(file.contents.data()), static_cast<std::streamsize>(size));
  if (in.bad() || static_cast<std::uintmax_t>(in.gcount()) != size) return dos_error::kReadFault;
  uint16_t h = kFirstFileHandle;
  while (files_.contains(h)) ++h;
  files_[h] = std::move(file);
  handle = h;
  return 0;
}

uint16_t Machine::DosRead(uint16_t handle, std::span<uint8_t> buffer, uint16_t& bytesRead) {
  bytesRead = 0;
  auto it = files_.find(handle);
  if (it == files_.end()) return dos_error::kInvalidHandle;
  OpenFile& f = it->second;
  const std::size_t available = f.position < f.contents.size() ? f.contents.size() - f.position : 0;
  const std::size_t n = std::min({available, buffer.size(), std::size_t{0xFFFF}});
  if (n > 0) std::memcpy(buffer.data(), f.contents.data() + f.position, n);
  f.position += static_cast<uint32_t>(n);
  bytesRead = static_cast<uint16_t>(n);
  if (FileUse* use = UseOf(f)) use->bytesRead += static_cast<uint32_t>(n);
  return 0;
}

uint16_t Machine::DosSeek(uint16_t handle, uint32_t offset, uint32_t& position) {
  auto it = files_.find(handle);
  if (it == files_.end()) return dos_error::kInvalidHandle;
  it->second.position = offset;  // beyond the end is allowed; a read there reads nothing
  position = offset;
  return 0;
}

uint16_t Machine::DosTell(uint16_t handle, uint32_t& position) {
  auto it = files_.find(handle);
  if (it == files_.end()) return dos_error::kInvalidHandle;
  position = it->second.position;
  return 0;
}

uint16_t Machine::DosClose(uint16_t handle) {
  return files_.erase(handle) == 1 ? 0 : dos_error::kInvalidHandle;
}

void* Machine::DosAllocate(uint32_t bytes) {
  const uint32_t granules = (std::max<uint32_t>(bytes, 1) + kHeapGranule - 1) / kHeapGranule;
  const uint64_t rounded = uint64_t{granules} * kHeapGranule;
  if (heapUsed_ + rounded > settings_.heapBytes) return nullptr;
  void* block = std::calloc(static_cast<std::size_t>(rounded), 1);
  if (block == nullptr) return nullptr;
  heap_[block] = static_cast<uint32_t>(rounded);
  heapUsed_ += static_cast<uint32_t>(rounded);
  NoteBlockTaken(&FileUse::heapBlocks);
  return block;
}

void Machine::DosRelease(void* block) {
  auto it = heap_.find(block);
  if (it == heap_.end()) return;
  heapUsed_ -= it->second;
  std::free(block);
  heap_.erase(it);
  std::erase_if(regions_, [block](const auto& entry) { return entry.second.memory == block; });
}

uint32_t Machine::TimerTicks() {
  const uint64_t atStart = uint64_t{settings_.startClockCs} % kCsPerDay * kTicksPerDay / kCsPerDay;
  return static_cast<uint32_t>((atStart + host_.NowUs() / kTimerTickUs) % kTicksPerDay);
}

// DOS writes its console through the BIOS teletype, which draws on the text screen in mode
// 03h and into the picture in mode 13h; the host gets the same text (standard output on the
// desktop).
void Machine::ConsoleWrite(std::string_view text) {
  vga_.Write(text);
  host_.Console(text);
}

// The time of day as DOS makes it from the BIOS tick count: it changes only with a tick.
TimeOfDay Machine::DosGetTime() {
  Service();
  const auto cs = static_cast<uint32_t>(uint64_t{TimerTicks()} * kCsPerDay / kTicksPerDay);
  return TimeOfDay{static_cast<uint8_t>(cs / 360000), static_cast<uint8_t>(cs / 6000 % 60),
                   static_cast<uint8_t>(cs / 100 % 60), static_cast<uint8_t>(cs % 100)};
}

uint64_t Machine::MillisecondsSinceStart() {
  Service();
  polledMilliseconds_ = true;
  return host_.NowUs() / 1000u;
}

uint64_t Machine::MicrosecondsSinceStart() {
  Service();
  return host_.NowUs();
}

// ---- pc.h ----------------------------------------------------------------------------------

RealPtr RealAddress(void* memory, uint32_t bytes) { return current->RealAddress(memory, bytes); }
uint8_t In(uint16_t port) { return current->In(port); }
void Out(uint16_t port, uint8_t value) { current->Out(port, value); }
uint8_t* ScreenMemory() { return current->VgaCard().Memory().data(); }
uint8_t* TextMemory() { return current->VgaCard().Text().Memory().data(); }
void BiosSetVideoMode(uint8_t mode) { current->VgaCard().SetMode(mode); }
InterruptHandler GetVector(uint8_t number) { return current->GetVector(number); }
void SetVector(uint8_t number, InterruptHandler handler) { current->SetVector(number, handler); }
void Interrupt2F(Registers& regs) { current->Interrupt2F(regs); }
void CallFar(RealPtr entry, Registers& regs) { current->CallFar(entry, regs); }
uint16_t DosOpen(std::string_view name, uint16_t& handle) { return current->DosOpen(name, handle); }
uint16_t DosRead(uint16_t handle, std::span<uint8_t> buffer, uint16_t& bytesRead) {
  return current->DosRead(handle, buffer, bytesRead);
}
uint16_t DosSeek(uint16_t handle, uint32_t offset, uint32_t& position) {
  return current->DosSeek(handle, offset, position);
}
uint16_t DosTell(uint16_t handle, uint32_t& position) { return current->DosTell(handle, position); }
uint16_t DosClose(uint16_t handle) { return current->DosClose(handle); }
void* DosAllocate(uint32_t bytes) { return current->DosAllocate(bytes); }
void DosRelease(void* block) { current->DosRelease(block); }
void ConsoleWrite(std::string_view text) { current->ConsoleWrite(text); }
void DosExit(uint8_t status) { throw ProgramEnd{status}; }
TimeOfDay DosGetTime() { return current->DosGetTime(); }
uint64_t MillisecondsSinceStart() { return current->MillisecondsSinceStart(); }
uint64_t MicrosecondsSinceStart() { return current->MicrosecondsSinceStart(); }
void Halt() { current->Halt(); }
void Halt(uint64_t wakeByUs) { current->Halt(wakeByUs); }

}  // namespace pc
