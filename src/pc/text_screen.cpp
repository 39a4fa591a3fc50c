#include "pc/text_screen.h"

#include <algorithm>

namespace pc {

void TextScreen::Clear() {
  for (std::size_t i = 0; i < cells_.size(); i += 2) {
    cells_[i] = ' ';
    cells_[i + 1] = kLightGreyOnBlack;
  }
  row_ = column_ = 0;
}

void TextScreen::SetCursor(int row, int column) {
  row_ = std::clamp(row, 0, kTextRows - 1);
  column_ = std::clamp(column, 0, kTextColumns - 1);
}

void TextScreen::LineFeed() {
  if (row_ < kTextRows - 1) {
    ++row_;
    return;
  }
  const uint8_t attribute = Attribute(row_, column_);
  const std::size_t line = std::size_t{kTextColumns} * 2;
  std::copy(cells_.begin() + line, cells_.end(), cells_.begin());
  for (std::size_t i = cells_.size() - line; i < cells_.size(); i += 2) {
    cells_[i] = ' ';
    cells_[i + 1] = attribute;
  }
}

void TextScreen::Teletype(uint8_t code) {
  switch (code) {
    case 0x07:  // bell: the PC's speaker is not part of this PC
      return;
    case 0x08:
      if (column_ > 0) --column_;
      return;
    case 0x09:
      do Teletype(' ');
      while (column_ % 8 != 0);
      return;
    case 0x0A:
      LineFeed();
      return;
    case 0x0D:
      column_ = 0;
      return;
    default:
      cells_[Offset(row_, column_)] = code;
      if (++column_ == kTextColumns) {
        column_ = 0;
        LineFeed();
      }
      return;
  }
}

void TextScreen::Write(std::string_view text) {
  for (const char c : text) Teletype(static_cast<uint8_t>(c));
}

}  // namespace pc
