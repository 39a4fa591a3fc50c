/*
 * Formats one log line from two checksums, using a CRC table that is built on the first call and
 * kept for later ones.
 */
#include "hosts/common/frame_log.h"

#include <array>
#include <cstdio>

namespace pc {

uint32_t Crc32(std::span<const uint8_t> bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      // The polynomial is in reflected form, so bits leave at the low end.
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (const uint8_t b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::string FrameLogLine(const Frame& screen, const DacRegisters& dac, uint64_t refreshUs) {
  char line[48];
  // Division drops the fraction, so 16999 us prints as 16; the longest line is 35 characters.
  std::snprintf(line, sizeof line, "%llu %08x %08x",
                static_cast<unsigned long long>(refreshUs / 1000), Crc32(screen), Crc32(dac));
  return line;
}

}  // namespace pc
