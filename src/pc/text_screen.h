// The VGA's text mode 03h as the game's PC has it: 80x25 character cells of two bytes each at
// B800:0000 (the character's code, then its attribute: background colour in the high nibble,
// foreground in the low), the cursor that the BIOS keeps, and the BIOS teletype (interrupt
// 10h, function 0Eh), through which DOS writes its console.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pc/character_rom.h"

namespace pc {

constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;
constexpr std::size_t kTextBytes = std::size_t{kTextColumns} * kTextRows * 2;  // 4000
constexpr uint8_t kLightGreyOnBlack = 0x07;

using TextCells = std::array<uint8_t, kTextBytes>;

// The BIOS teletype's handling of one character at a cursor column, the same on the text
// screen and in mode 13h: the bell is ignored (the PC's speaker is not part of this PC),
// backspace steps back within the line, tab moves to the next multiple of 8, line feed and
// carriage return do what they say; any other code is put at the cursor, which moves on and
// wraps to a new line after the last column. `put(code)` draws at the cursor, `lineFeed()`
// moves down a line (scrolling at the bottom).
template <class Put, class LineFeed>
void TeletypeCharacter(uint8_t code, int& column, int columns, Put&& put, LineFeed&& lineFeed) {
  switch (code) {
    case 0x07:
      return;
    case 0x08:
      if (column > 0) --column;
      return;
    case 0x09:
      do TeletypeCharacter(' ', column, columns, put, lineFeed);
      while (column % 8 != 0);
      return;
    case 0x0A:
      lineFeed();
      return;
    case 0x0D:
      column = 0;
      return;
    default:
      put(code);
      if (++column == columns) {
        column = 0;
        lineFeed();
      }
      return;
  }
}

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

// ---- What the monitor shows ----------------------------------------------------------------
// Mode 03h on the VGA: 720x400 pixels, cells of 9x16 (the 8 columns of a glyph and a ninth,
// which repeats the eighth for the line-drawing codes C0h to DFh so that their lines join and
// is paper for every other code). Colours 0 to 15 of an attribute are shown through colour
// registers 0 to 15. Bit 7 of an attribute makes the character blink (the background then has
// the 8 colours of bits 4 to 6). The cursor is scan lines 13 and 14 of its cell, across the
// whole cell, in the cell's foreground colour.
//
// Blinking counts the monitor's refreshes: the cursor is on for 16 refreshes, then off for 16
// (at 70 refreshes a second it blinks about 2.2 times a second); blinking characters take
// twice as long, 32 on and 32 off.
constexpr int kTextPictureWidth = 720;
constexpr int kTextPictureHeight = 400;
constexpr int kCellWidth = 9, kCellHeight = 16;
constexpr int kCursorFirstLine = 13, kCursorLastLine = 14;
constexpr uint64_t kCursorBlinkRefreshes = 16;
constexpr uint64_t kCharacterBlinkRefreshes = 32;

// The picture of the text screen: one colour register number a pixel, row after row.
using TextPicture = std::array<uint8_t, std::size_t{kTextPictureWidth} * kTextPictureHeight>;

// Everything the picture depends on at one refresh.
struct TextView {
  TextCells cells{};
  int cursorRow = 0, cursorColumn = 0;
  bool cursorShown = false;   // the cursor's blink is in its visible half
  bool blinkersShown = true;  // blinking characters are in their visible half
  friend bool operator==(const TextView&, const TextView&) = default;
};

// The view of `screen` at refresh `refreshIndex`. Halves of a blink that nothing on the screen
// shows are left at one value, so that an unchanging screen gives an unchanging view.
TextView ViewAt(const TextScreen& screen, uint64_t refreshIndex);
// The first refresh after `refreshIndex` at which the view of `screen` can change by itself
// (the blinking), or 0 when it never does.
uint64_t NextBlinkRefresh(const TextScreen& screen, uint64_t refreshIndex);

// Draws `view` into `picture`; with `previous`, the view that `picture` holds, only the cells
// that look different.
void DrawText(const TextView& view, const CharacterSet& font, TextPicture& picture,
              const TextView* previous = nullptr);

}  // namespace pc
