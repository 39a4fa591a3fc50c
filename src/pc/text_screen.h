// The VGA's text mode 03h as the game's PC has it: 80x25 character cells of two bytes each at
// B800:0000 (the character's code, then its attribute: background colour in the high nibble,
// foreground in the low), the cursor that the BIOS keeps, and the BIOS teletype (interrupt
// 10h, function 0Eh), through which DOS writes its console.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pc {

constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;
constexpr std::size_t kTextBytes = std::size_t{kTextColumns} * kTextRows * 2;  // 4000
constexpr uint8_t kLightGreyOnBlack = 0x07;

using TextCells = std::array<uint8_t, kTextBytes>;

class TextScreen {
 public:
  TextScreen() { Clear(); }

  // What setting mode 03h leaves: spaces in light grey on black, the cursor at the top left.
  void Clear();

  TextCells& Memory() { return cells_; }
  const TextCells& Memory() const { return cells_; }
  uint8_t Character(int row, int column) const { return cells_[Offset(row, column)]; }
  uint8_t Attribute(int row, int column) const { return cells_[Offset(row, column) + 1]; }

  int CursorRow() const { return row_; }
  int CursorColumn() const { return column_; }
  void SetCursor(int row, int column);

  // One character as the teletype writes it: bell, backspace, tab, line feed and carriage
  // return move the cursor (a tab to the next multiple of eight, as DOS expands it); every
  // other code is drawn at the cursor, keeping the cell's attribute, and the cursor moves on,
  // to the next line at the end of one. A line feed on the bottom line scrolls the screen up;
  // the new bottom line is blank in the attribute of the cell under the cursor.
  void Teletype(uint8_t code);
  void Write(std::string_view text);

 private:
  static std::size_t Offset(int row, int column) {
    return (std::size_t(row) * kTextColumns + std::size_t(column)) * 2;
  }
  void LineFeed();

  TextCells cells_{};
  int row_ = 0, column_ = 0;
};

}  // namespace pc
