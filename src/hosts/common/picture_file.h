// The displayed picture as files: a PNG of the screen memory seen through the colour
// registers, and the CRC-32 that frame logs and tests compare.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "hosts/common/frame_log.h"  // Crc32
#include "pc/vga.h"

namespace pc {

// 320x200 RGB, 8 bits a component, in the colours of DacToRgb.
void ToRgb(const Frame& screen, const DacRegisters& dac, std::span<uint8_t, 64000 * 3> rgb);
// The picture as a PNG file, written through OutputFile: false when the file could not be
// created or written (the line saying why is already on standard error).
bool WritePng(const std::filesystem::path& path, const Frame& screen, const DacRegisters& dac);
// Any picture of colour register numbers, `width` x `height`, such as the text screen's.
bool WritePng(const std::filesystem::path& path, std::span<const uint8_t> picture, int width,
              int height, const DacRegisters& dac);
bool WriteRgbPng(const std::filesystem::path& path, std::span<const uint8_t> rgb, int width,
                 int height);

}  // namespace pc
