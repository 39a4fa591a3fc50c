// The extended-memory interface: one driver call per operation, no bookkeeping of our own
// beyond the driver's address and the last error code. Every picture lives in a block here.
#pragma once

#include <array>
#include <cstdint>

#include "pc/pc.h"

// The Extended Memory Move Structure, filled by XmsMove before each move (little-endian).
extern std::array<uint8_t, 16> XmsMoveRecord;
extern uint8_t XmsLastError;

bool XmsInit();
uint16_t XmsFreeKb();
bool XmsAlloc(uint16_t& handle, uint16_t sizeKb);
bool XmsFree(uint16_t handle);
bool XmsMove(uint16_t sourceHandle, uint32_t sourceOffset, uint16_t destHandle, uint32_t destOffset,
             uint32_t length);

// The real-mode address of conventional memory, for the offsets of handle 0 in a move.
inline uint32_t ConventionalAddress(void* memory, uint32_t bytes) {
  return pc::RealAddress(memory, bytes);
}
