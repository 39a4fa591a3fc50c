// The character set of the PC's VGA: 256 glyphs of 8x16 pixels, 16 row bytes each, the
// leftmost pixel in bit 7. The build makes it from data/pc-font.bin (code page 437; see
// data/PC-FONT-NOTICE.txt).
#pragma once

#include <array>
#include <cstdint>

namespace pc {

using CharacterSet = std::array<uint8_t, 256 * 16>;
extern const CharacterSet kCharacterRom;

}  // namespace pc
