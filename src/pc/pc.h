// The calls through which the game reaches its PC: I/O ports, the screen memory, interrupt
// vectors, the BIOS video service, the XMS driver, DOS services and HLT.
//
// Nothing here knows whether the PC is a window, a test or a web page: these functions forward
// to the machine that `RunProgram` (machine.h) has put in place for the current run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pc {

// ---- Real-mode addresses -------------------------------------------------------------------
// A far pointer: segment in the high 16 bits, offset in the low 16 bits. Conventional memory
// that the game hands to a device (row buffers, heap blocks, the XMS move record) is given a
// segment of its own by `RealAddress`; the screen memory is always A000:0000, the text
// screen's B800:0000.
using RealPtr = uint32_t;
constexpr RealPtr kScreenSegmentAddress = 0xA0000000u;
constexpr RealPtr kTextSegmentAddress = 0xB8000000u;

// Registers `bytes` of conventional memory and returns its real-mode address. The same region
// gives the same address every time. Devices refuse to touch memory outside a registered region.
RealPtr RealAddress(void* memory, uint32_t bytes);

// ---- Ports and screen memory ---------------------------------------------------------------
uint8_t In(uint16_t port);
void Out(uint16_t port, uint8_t value);
uint8_t* ScreenMemory();  // 64000 bytes, the frame of mode 13h
constexpr std::size_t kScreenBytes = 64000;
// 80x25 cells of two bytes, the character's code and its attribute, row after row: the text
// screen of mode 03h.
uint8_t* TextMemory();
constexpr std::size_t kTextScreenBytes = 4000;

// ---- BIOS video (interrupt 10h, function 00h) ----------------------------------------------
void BiosSetVideoMode(uint8_t mode);

// ---- Interrupt vectors (DOS functions 35h and 25h) -----------------------------------------
using InterruptHandler = void (*)();
InterruptHandler GetVector(uint8_t number);
void SetVector(uint8_t number, InterruptHandler handler);

// ---- XMS (interrupt 2Fh, AX = 4300h / 4310h, and the driver's far entry point) -------------
struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0;
};
void Interrupt2F(Registers& regs);
void CallFar(RealPtr entry, Registers& regs);

// ---- DOS files, heap, console, end of program ----------------------------------------------
// File handles are DOS handles (5 and up). Every call returns a DOS error code, 0 on success.
uint16_t DosOpen(std::string_view name, uint16_t& handle);
uint16_t DosRead(uint16_t handle, std::span<uint8_t> buffer, uint16_t& bytesRead);
uint16_t DosSeek(uint16_t handle, uint32_t offset, uint32_t& position);
uint16_t DosTell(uint16_t handle, uint32_t& position);
uint16_t DosClose(uint16_t handle);

// Heap of conventional memory with the limit of a real-mode program. nullptr when full.
void* DosAllocate(uint32_t bytes);
void DosRelease(void* block);

// Writes at the text screen's cursor as the BIOS teletype does (and to the host's console).
void ConsoleWrite(std::string_view text);

// Ends the program: unwinds to `RunProgram`, which returns `status`.
[[noreturn]] void DosExit(uint8_t status);

// ---- Time ----------------------------------------------------------------------------------
struct TimeOfDay {
  uint8_t hours = 0, minutes = 0, seconds = 0, hundredths = 0;
};
TimeOfDay DosGetTime();
// Milliseconds since the machine was switched on.
uint64_t MillisecondsSinceStart();
// Microseconds since the machine was switched on: the run-time's delay loop, calibrated at
// start, counts its own time this finely.
uint64_t MicrosecondsSinceStart();

// HLT: wait for the next interrupt (a key byte, a timer tick, the retrace the game polls).
// Every waiting loop of the game calls it in its body.
void Halt();
// The same, for a loop that knows when it will be done: the wait ends at `wakeByUs` at the
// latest (a moment of MicrosecondsSinceStart).
void Halt(uint64_t wakeByUs);

// ---- Closing from outside ------------------------------------------------------------------
// Thrown out of a call above (at the next point where the PC runs) once the host was asked to
// close: the window was closed, or the program got SIGINT or SIGTERM. It comes only while the
// game has its keyboard hook in place, that is between start-up and shut-down. Each screen
// gives back its pictures and passes it on; the game then leaves as from its options screen.
struct CloseRequest {};

}  // namespace pc
