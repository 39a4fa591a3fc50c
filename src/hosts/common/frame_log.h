// The frame log: one line for each picture of mode 13h that the monitor shows, "MS SCREEN DAC"
// with the refresh's start in milliseconds and the CRC-32 of the screen memory and of the
// colour registers in hex. The headless runner and the window write it, so that a session and
// its replay can be held against each other picture for picture.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "pc/vga.h"

namespace pc {

// The CRC-32 of zlib and PNG.
uint32_t Crc32(std::span<const uint8_t> bytes);
std::string FrameLogLine(const Frame& screen, const DacRegisters& dac, uint64_t refreshUs);

}  // namespace pc
