/*
 * Keeps an 80x25 text screen as pairs of code and attribute bytes and turns it into a picture of
 * colour numbers. Characters arrive through Teletype, whose control-code rules are a template
 * shared with the graphics mode; that template calls back here to store a code or feed a line.
 * Drawing takes two steps: ViewAt freezes the cells, the cursor and the blink phases at one
 * refresh, then DrawText paints that view. NextBlinkRefresh tells how long such a view holds while
 * the cells and the cursor are left alone.
 */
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
  // Positions off the screen move to the nearest edge, since Offset does no range check: (-1, 80)
  // becomes (0, 79).
  row_ = std::clamp(row, 0, kTextRows - 1);
  column_ = std::clamp(column, 0, kTextColumns - 1);
}

void TextScreen::LineFeed() {
  if (row_ < kTextRows - 1) {
    ++row_;
    return;
  }
  // Read before the copy below, which moves the cell under the cursor. When a full line wraps, the
  // column is already 0 here, so the attribute comes from the line's first cell.
  const uint8_t attribute = Attribute(row_, column_);
  const std::size_t line = std::size_t{kTextColumns} * 2;
  std::copy(cells_.begin() + line, cells_.end(), cells_.begin());
  for (std::size_t i = cells_.size() - line; i < cells_.size(); i += 2) {
    cells_[i] = ' ';
    cells_[i + 1] = attribute;
  }
}

void TextScreen::Teletype(uint8_t code) {
  TeletypeCharacter(
      code, column_, kTextColumns, [this](uint8_t c) { cells_[Offset(row_, column_)] = c; },
      [this] { LineFeed(); });
}

void TextScreen::Write(std::string_view text) {
  for (const char c : text) Teletype(static_cast<uint8_t>(c));
}

}  // namespace pc

namespace pc {

namespace {

bool AnyBlinking(const TextCells& cells) {
  for (std::size_t i = 1; i < cells.size(); i += 2)
    if ((cells[i] & 0x80) != 0) return true;
  return false;
}

}  // namespace

TextView ViewAt(const TextScreen& screen, uint64_t refreshIndex) {
  TextView view;
  view.cells = screen.Memory();
  view.cursorRow = screen.CursorRow();
  view.cursorColumn = screen.CursorColumn();
  view.cursorShown = refreshIndex / kCursorBlinkRefreshes % 2 == 0;
  // At refresh 40, 40 / 16 = 2 is even and shows the cursor, while 40 / 32 = 1 is odd and hides
  // the blinking characters.
  view.blinkersShown = !AnyBlinking(view.cells) || refreshIndex / kCharacterBlinkRefreshes % 2 == 0;
  return view;
}

uint64_t NextBlinkRefresh(const TextScreen& screen, uint64_t refreshIndex) {
  // The cursor is always on the screen: the BIOS keeps it inside the 80x25 cells.
  uint64_t next = (refreshIndex / kCursorBlinkRefreshes + 1) * kCursorBlinkRefreshes;
  if (AnyBlinking(screen.Memory()))
    next = std::min(next, (refreshIndex / kCharacterBlinkRefreshes + 1) * kCharacterBlinkRefreshes);
  return next;
}

namespace {

// What one cell looks like: its code, its attribute, and the blinks that concern it.
uint32_t CellLook(const TextView& view, int row, int column) {
  const std::size_t cell = (std::size_t(row) * kTextColumns + std::size_t(column)) * 2;
  const uint8_t attribute = view.cells[cell + 1];
  const bool cursor = view.cursorShown && row == view.cursorRow && column == view.cursorColumn;
  const bool hidden = (attribute & 0x80) != 0 && !view.blinkersShown;
  // `hidden` is set for blinking cells alone, so a change of the blink phase does not redraw
  // steady ones.
  return uint32_t{view.cells[cell]} | uint32_t{attribute} << 8 | uint32_t{cursor} << 16 |
         uint32_t{hidden} << 17;
}

}  // namespace

void DrawText(const TextView& view, const CharacterSet& font, TextPicture& picture,
              const TextView* previous) {
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) {
      if (previous != nullptr && CellLook(view, row, column) == CellLook(*previous, row, column))
        continue;
      const std::size_t cell = (std::size_t(row) * kTextColumns + std::size_t(column)) * 2;
      const uint8_t code = view.cells[cell];
      const uint8_t attribute = view.cells[cell + 1];
      // Attribute 9Eh gives paper 1 and ink 14, with bit 7 left out of the paper because it means
      // blinking.
      const auto paper = static_cast<uint8_t>(attribute >> 4 & 0x07);
      uint8_t ink = attribute & 0x0F;
      if ((attribute & 0x80) != 0 && !view.blinkersShown) ink = paper;
      const bool lineDrawing = code >= 0xC0 && code <= 0xDF;
      const bool cursorHere =
          view.cursorShown && row == view.cursorRow && column == view.cursorColumn;
      const uint8_t* glyph = &font[std::size_t{code} * kCellHeight];
      uint8_t* out = picture.data() + std::size_t(row) * kCellHeight * kTextPictureWidth +
                     std::size_t(column) * kCellWidth;
      for (int line = 0; line < kCellHeight; ++line, out += kTextPictureWidth) {
        if (cursorHere && line >= kCursorFirstLine && line <= kCursorLastLine) {
          std::fill(out, out + kCellWidth, ink);
          continue;
        }
        const uint8_t bits = glyph[line];
        for (int x = 0; x < 8; ++x) out[x] = (bits >> (7 - x) & 1) != 0 ? ink : paper;
        out[8] = lineDrawing && (bits & 1) != 0 ? ink : paper;
      }
    }
  }
}

}  // namespace pc
