// The character sets of the PC's VGA, the leftmost pixel of a row byte in bit 7: 256 glyphs of
// 8x16 pixels, 16 row bytes each, for text mode, and 256 glyphs of 8x8, 8 row bytes each, with
// which the BIOS draws characters in graphics mode. The build makes them from data/pc-font.bin
// and data/pc-font-8x8.bin (code page 437; see data/PC-FONT-NOTICE.txt).
#pragma once

#include <array>
#include <cstdint>

namespace pc {

using CharacterSet = std::array<uint8_t, 256 * 16>;
extern const CharacterSet kCharacterRom;

using CharacterSet8x8 = std::array<uint8_t, 256 * 8>;
extern const CharacterSet8x8 kCharacterRom8x8;

}  // namespace pc
