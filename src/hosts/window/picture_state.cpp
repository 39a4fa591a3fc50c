/*
 * Each presented picture is compared with a kept copy, and the differences are recorded twice: for
 * the last picture alone, and added up for all pictures since the last drawing. Take marks what is
 * due, DirtyBands reads the rows out, and Drawn clears them, so the bands have to be fetched
 * before Drawn.
 */
#include "hosts/window/picture_state.h"

#include <cstddef>
#include <cstring>

namespace pc::window {

PictureState::Taken PictureState::Take(const uint8_t* indices, int width, int height,
                                       const DacRegisters& registers, uint64_t refreshUs,
                                       uint64_t realNowUs, bool whole) {
  wholeDue_ = wholeDue_ || !have_ || whole;
  const auto rowSize = static_cast<std::size_t>(width);
  const std::size_t count = rowSize * static_cast<std::size_t>(height);
  changed_.clear();
  const bool newColours = !have_ || registers != dac_;
  if (newColours) {
    dac_ = registers;
    const RgbColours rgb = DacToRgb(dac_);
    for (std::size_t i = 0; i < rgb.size(); ++i) colours_[i] = rgb[i] | 0xFF000000u;  // opaque
  }
  // New colours change pixels whose register numbers stay the same, which the row comparison below
  // would miss, so here each row counts as changed.
  if (newColours || width != width_ || height != height_) {
    indices_.assign(indices, indices + count);
    width_ = width;
    height_ = height;
    changed_.push_back({0, height});
    dirtyRows_.assign(static_cast<std::size_t>(height), 1);
  } else {
    for (int y = 0; y < height; ++y) {
      const std::size_t at = static_cast<std::size_t>(y) * rowSize;
      if (std::memcmp(indices + at, indices_.data() + at, rowSize) == 0) continue;
      std::memcpy(indices_.data() + at, indices + at, rowSize);
      dirtyRows_[static_cast<std::size_t>(y)] = 1;
      AddChangedRow(changed_, y);
    }
  }
  have_ = true;
  if (changed_.empty() && !wholeDue_) return Taken::kSame;
  changedUs_ = realNowUs;
  const Taken taken = due_ ? Taken::kSuperseded : Taken::kDue;
  // Only the first undrawn picture sets this time: with pictures taken at 1000 and 9000, Overdue
  // still counts from 1000, however many follow.
  if (!due_) dueSinceUs_ = realNowUs;
  due_ = true;
  dueRefreshUs_ = refreshUs;
  return taken;
}

void PictureState::Drawn() {
  due_ = wholeDue_ = false;
  std::fill(dirtyRows_.begin(), dirtyRows_.end(), 0);
}

void PictureState::DirtyBands(std::vector<RowBand>& bands) const {
  bands.clear();
  for (int y = 0; y < height_ && static_cast<std::size_t>(y) < dirtyRows_.size(); ++y)
    if (dirtyRows_[static_cast<std::size_t>(y)] != 0) AddChangedRow(bands, y);
}

}  // namespace pc::window
