// The window's own text screen before the PC is switched on: what a duel's connection does,
// line after line, as a DOS network driver would write it on the PC's console before the
// program runs. It is the PC's text screen as the window shows it (pc/text_screen.h: 80x25
// cells of 9x16, the PC's character set and its text colours, the cursor blinking after the
// last line), but the host's own: the PC is not on yet, and its screen memory is not touched.
// Free of SDL, so that the unit tests check it without a display.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/text_screen.h"
#include "pc/vga.h"

namespace pc::window {

class StatusScreen {
 public:
  StatusScreen();

  // One line at the cursor, and the cursor to the start of the next, as the teletype writes
  // it (a line below the last row moves the screen up), in the rows of Rows.
  void Say(std::string_view line);
  // The rows a line takes on the screen: a line longer than the screen is wide is broken
  // between words (within a word longer than a row), so that an address to give stays whole;
  // the spaces at a break go. A '\n' parts a line in two (the room's code stands on a row of
  // its own). Other bytes that are not printable ASCII show as '?'.
  static std::vector<std::string> Rows(std::string_view line);

  // Draws the screen as it looks at the monitor's refresh `refreshIndex` (the cursor blinks
  // by it); true when the picture changed since it was drawn last (the first time, always).
  bool Draw(uint64_t refreshIndex);
  // The first refresh after `refreshIndex` at which the picture changes by itself (the
  // cursor's blink).
  uint64_t NextChangeRefresh(uint64_t refreshIndex) const;

  const TextPicture& Picture() const { return *picture_; }
  // The colour registers the picture is seen through: those a mode set leaves.
  const DacRegisters& Dac() const { return vga_->Dac(); }
  const TextScreen& Text() const { return vga_->Text(); }

 private:
  std::unique_ptr<Vga> vga_;  // the text screen and the colours of a PC just switched to text
  std::unique_ptr<TextPicture> picture_;
  TextView shown_;
  bool drawn_ = false;
};

}  // namespace pc::window
