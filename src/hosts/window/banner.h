// A strip of text that the window draws over the bottom of the picture, outside the PC: what a
// duel over the network has to tell the player (who they play and who sets the options, that
// the other machine holds the game, why the duel ended). Like the legend it is drawn into
// pixels of its own in the PC's glyphs, which each drawing path puts over the picture; the
// game cannot tell it is there. Free of SDL, so that the unit tests check its layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/window/legend.h"

namespace pc::window {

class Banner {
 public:
  // The lines to show (printable ASCII, the first in the banner's bright ink), none to show
  // no banner. True when they changed.
  bool SetLines(std::vector<std::string> lines);
  const std::vector<std::string>& Lines() const { return lines_; }
  bool Shown() const { return !lines_.empty(); }

  // Lays the banner out for a box of `boxWidth` x `boxHeight` pixels (the picture's place)
  // and draws it: as wide as the box, at its bottom, no taller than a third of it; its text in
  // the PC's 8x16 glyphs enlarged by the largest whole multiple that fits, or its 8x8 glyphs
  // where the 8x16 ones do not, the words of a line too long for the box carried to the next.
  // False when it was laid out for these lines and this box already.
  bool Prepare(int boxWidth, int boxHeight);
  // Its place in the box, and Place().width x Place().height pixels, row by row (0xAARRGGBB,
  // opaque). An empty place when there is no banner or no room for one.
  const Legend::Rect& Place() const { return place_; }
  const uint32_t* Pixels() const { return pixels_.data(); }
  // The lines as laid out (carried words included), the glyphs' height and the scale.
  const std::vector<std::string>& Rows() const { return rows_; }
  int GlyphHeight() const { return glyphHeight_; }
  int Scale() const { return scale_; }

 private:
  std::vector<std::string> lines_;
  bool laidOut_ = false;
  int boxWidth_ = -1, boxHeight_ = -1;
  std::vector<std::string> rows_;
  std::vector<bool> bright_;  // of each row: its line is the first
  int glyphHeight_ = 16, scale_ = 1;
  Legend::Rect place_;
  std::vector<uint32_t> pixels_;
};

// The rows of `lines` within `columns` characters: each line's words carried to the next row
// where they would pass the edge (a word longer than a row is cut); `firsts` says of each row
// whether it belongs to the first line.
std::vector<std::string> WrapLines(const std::vector<std::string>& lines, int columns,
                                   std::vector<bool>* firsts = nullptr);

}  // namespace pc::window
