// The picture the window shows, as both drawing paths take it in: the screen's colour register
// numbers as the PC last presented them, the 256 pixels its colour registers make, the rows that
// changed, and whether a picture is due on the window. The display (display.h) keeps one; the
// host asks it when to draw. Free of SDL, so that the unit tests check it without a display.
//
// A picture is taken when the PC presents it and drawn when the host is about to sleep, so that
// of the pictures of one wake-up (the clock catching up) only the last is drawn, with every row
// that any of them changed.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "hosts/common/row_bands.h"
#include "pc/vga.h"

namespace pc::window {

class PictureState {
 public:
  // What taking a picture made of it.
  enum class Taken {
    kSame,        // nothing changed and nothing is to be drawn whole: no picture due for it
    kDue,         // a picture is due now, none was before
    kSuperseded,  // a picture was due already: this one replaces it before it was drawn
  };

  // Takes in a picture of `width` x `height` colour register numbers seen through `registers`,
  // presented for the PC's refresh at `refreshUs` and taken at real time `realNowUs`. Every row
  // of a picture of another size or in other colours counts as changed, else the rows that
  // differ from the last. The first picture, and one taken with `whole` (the window was exposed
  // or resized), have the whole window drawn, bars and all.
  Taken Take(const uint8_t* indices, int width, int height, const DacRegisters& registers,
             uint64_t refreshUs, uint64_t realNowUs, bool whole);
  // The window shows the picture taken last: nothing is due, no row is dirty.
  void Drawn();

  bool Have() const { return have_; }
  bool Due() const { return due_; }
  // The window is to be drawn whole with the picture due, not only its dirty rows.
  bool WholeDue() const { return wholeDue_; }
  // A picture has been due for `refreshLengthUs` of real time and more: the program has been
  // busy since, and the host draws it without waiting to sleep.
  bool Overdue(uint64_t realNowUs, uint64_t refreshLengthUs) const {
    return due_ && realNowUs - std::min(dueSinceUs_, realNowUs) >= refreshLengthUs;
  }
  // The PC's refresh the picture due was presented for (the last of those superseded).
  uint64_t DueRefreshUs() const { return dueRefreshUs_; }
  // Real time the screen last changed; 0 before it ever did.
  uint64_t ChangedUs() const { return changedUs_; }

  int Width() const { return width_; }
  int Height() const { return height_; }
  // width x height colour register numbers, row by row.
  const uint8_t* Indices() const { return indices_.data(); }
  // The pixel of each colour register, 0xAARRGGBB, opaque.
  const uint32_t* Colours() const { return colours_.data(); }
  // The bands of rows that changed with the picture taken last (all of them when it is new).
  const std::vector<RowBand>& Changed() const { return changed_; }
  // The bands of rows changed since the window last showed them (Drawn), into `bands`.
  void DirtyBands(std::vector<RowBand>& bands) const;

 private:
  std::vector<uint8_t> indices_;
  DacRegisters dac_{};
  std::array<uint32_t, 256> colours_{};
  int width_ = 320, height_ = 200;
  bool have_ = false;
  std::vector<RowBand> changed_;
  std::vector<uint8_t> dirtyRows_;  // one a row, 1 where it changed since Drawn
  bool due_ = false;
  bool wholeDue_ = false;
  uint64_t dueSinceUs_ = 0;    // real time the first picture not drawn yet was taken
  uint64_t dueRefreshUs_ = 0;  // the refresh of the last
  uint64_t changedUs_ = 0;
};

}  // namespace pc::window
