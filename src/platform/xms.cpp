/*
 * Reaches extended memory through the driver's far entry point. XmsInit has to succeed first,
 * because it finds the address that CallDriver jumps to. Requests travel in registers, a move also
 * through the shared XmsMoveRecord, and Succeeded turns the reply into a bool.
 */
#include "platform/xms.h"

#include "platform/runtime.h"

std::array<uint8_t, 16> XmsMoveRecord;
uint8_t XmsLastError;

namespace {
pc::RealPtr XmsEntryPoint;
const int zeroXms =
    ZeroAtStart(XmsMoveRecord) + ZeroAtStart(XmsLastError) + ZeroAtStart(XmsEntryPoint);

// Low byte first: 0x1234 is stored as 34h, 12h.
void Put16(std::size_t at, uint16_t v) {
  XmsMoveRecord[at] = static_cast<uint8_t>(v);
  XmsMoveRecord[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::size_t at, uint32_t v) {
  Put16(at, static_cast<uint16_t>(v));
  Put16(at + 2, static_cast<uint16_t>(v >> 16));
}

pc::Registers CallDriver(uint8_t function, pc::Registers regs = {}) {
  // The function number goes in AH, replacing any AX the caller set.
  regs.ax = static_cast<uint16_t>(function << 8);
  pc::CallFar(XmsEntryPoint, regs);
  return regs;
}

// Success leaves XmsLastError alone, so it keeps the code of the latest failure and means
// something only after a false result.
bool Succeeded(const pc::Registers& regs) {
  if (regs.ax == 1) return true;
  XmsLastError = static_cast<uint8_t>(regs.bx & 0xFF);
  return false;
}
}  // namespace

bool XmsInit() {
  pc::Registers regs;
  regs.ax = 0x4300;
  pc::Interrupt2F(regs);
  if ((regs.ax & 0xFF) != 0x80) return false;
  regs = {};
  regs.ax = 0x4310;
  pc::Interrupt2F(regs);
  // The driver returns its address in ES:BX; the segment goes in the high half.
  XmsEntryPoint = pc::RealPtr{regs.es} << 16 | regs.bx;
  return true;
}

// Function 08h reports the largest free block in AX, not the total.
uint16_t XmsFreeKb() { return CallDriver(0x08).ax; }

bool XmsAlloc(uint16_t& handle, uint16_t sizeKb) {
  pc::Registers regs;
  regs.dx = sizeKb;
  regs = CallDriver(0x09, regs);
  handle = regs.dx;
  return Succeeded(regs);
}

bool XmsFree(uint16_t handle) {
  pc::Registers regs;
  regs.dx = handle;
  return Succeeded(CallDriver(0x0A, regs));
}

bool XmsMove(uint16_t sourceHandle, uint32_t sourceOffset, uint16_t destHandle, uint32_t destOffset,
             uint32_t length) {
  // The fields fill bytes 0 to 15 without gaps, as the driver expects, and DS:SI then points at
  // them.
  Put32(0, length);
  Put16(4, sourceHandle);
  Put32(6, sourceOffset);
  Put16(10, destHandle);
  Put32(12, destOffset);
  const pc::RealPtr record = pc::RealAddress(XmsMoveRecord.data(), 16);
  pc::Registers regs;
  regs.ds = static_cast<uint16_t>(record >> 16);
  regs.si = static_cast<uint16_t>(record & 0xFFFF);
  return Succeeded(CallDriver(0x0B, regs));
}
