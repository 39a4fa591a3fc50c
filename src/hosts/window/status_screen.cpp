#include "hosts/window/status_screen.h"

#include <utility>

#include "pc/character_rom.h"

namespace pc::window {

StatusScreen::StatusScreen()
    : vga_(std::make_unique<Vga>()), picture_(std::make_unique<TextPicture>()) {}

std::vector<std::string> StatusScreen::Rows(std::string_view line) {
  // Several lines in one, parted by '\n': the rows of each in turn.
  if (const std::size_t newline = line.find('\n'); newline != std::string_view::npos) {
    std::vector<std::string> rows = Rows(line.substr(0, newline));
    for (std::string& row : Rows(line.substr(newline + 1))) rows.push_back(std::move(row));
    return rows;
  }
  std::string text;
  for (const char c : line) {
    const auto code = static_cast<uint8_t>(c);
    text.push_back(code >= 0x20 && code < 0x7F ? c : '?');
  }
  constexpr std::size_t kWidth = kTextColumns;
  std::vector<std::string> rows;
  std::size_t at = 0;
  while (text.size() - at > kWidth) {
    // The last space that leaves the row at most kWidth wide; none: the word is cut.
    std::size_t cut = text.rfind(' ', at + kWidth);
    if (cut == std::string::npos || cut <= at) cut = at + kWidth;
    std::size_t end = cut;
    while (end > at && text[end - 1] == ' ') --end;
    rows.push_back(text.substr(at, end - at));
    at = cut;
    while (at < text.size() && text[at] == ' ') ++at;
  }
  if (at < text.size() || rows.empty()) rows.push_back(text.substr(at));
  return rows;
}

void StatusScreen::Say(std::string_view line) {
  TextScreen& text = vga_->Text();
  for (const std::string& row : Rows(line)) {
    text.Write(row);
    // A row as wide as the screen has taken the cursor to the next row already.
    if (row.size() < static_cast<std::size_t>(kTextColumns)) text.Write("\r\n");
  }
}

bool StatusScreen::Draw(uint64_t refreshIndex) {
  const TextView view = ViewAt(vga_->Text(), refreshIndex);
  if (drawn_ && view == shown_) return false;
  DrawText(view, kCharacterRom, *picture_, drawn_ ? &shown_ : nullptr);
  shown_ = view;
  drawn_ = true;
  return true;
}

uint64_t StatusScreen::NextChangeRefresh(uint64_t refreshIndex) const {
  return NextBlinkRefresh(vga_->Text(), refreshIndex);
}

}  // namespace pc::window
