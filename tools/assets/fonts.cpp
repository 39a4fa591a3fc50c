// The fonts, packed from their glyph art (fonts/*.txt): 256 glyphs of 16 row bytes (8 in the
// PC's 8x8 set). In the game's two fonts bit 0 of a row byte is the leftmost pixel; in the
// PC's character sets, as in a VGA's, bit 7 is. Codes without art stay empty.
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "art.h"

namespace art {

std::vector<uint8_t> FontBytes(const std::string& artPath, bool leftmostHigh, int rows) {
  std::ifstream in(artPath);
  if (!in) throw std::runtime_error("cannot read " + artPath);
  std::vector<uint8_t> font(256 * size_t(rows), 0);
  std::string line;
  int code = -1, row = 0;
  while (std::getline(in, line)) {
    if (line.empty() || (line[0] == '#' && line.size() > 1 && line[1] == ' ')) continue;
    if (line.rfind("char ", 0) == 0) {
      std::istringstream fields(line.substr(5));
      fields >> code;
      if (code < 0 || code > 255) throw std::runtime_error("bad glyph code in " + artPath);
      row = 0;
      continue;
    }
    if (code < 0 || row >= rows) throw std::runtime_error("stray glyph row in " + artPath);
    if (line.size() != 8) throw std::runtime_error("glyph rows are 8 wide in " + artPath);
    uint8_t bits = 0;
    for (int k = 0; k < 8; ++k)
      if (line[size_t(k)] == '#') bits = uint8_t(bits | 1 << (leftmostHigh ? 7 - k : k));
    font[size_t(code) * size_t(rows) + size_t(row++)] = bits;
  }
  return font;
}

std::vector<uint8_t> PcFontBytes(const std::string& sources) {
  return FontBytes(sources + "/fonts/pc.txt", true);
}

std::vector<uint8_t> PcFont8x8Bytes(const std::string& sources) {
  return FontBytes(sources + "/fonts/pc8x8.txt", true, 8);
}

}  // namespace art
