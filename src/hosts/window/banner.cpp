/*
 * Lays lines of text out as a strip for the bottom of a box and draws them into a pixel buffer of
 * its own. SetLines only stores the text and marks the layout stale; Prepare wraps it with
 * WrapLines, picks glyph height and scale, and paints background, top edge and glyphs. The place
 * and the pixels therefore match the text only after Prepare has run for the current box.
 */
#include "hosts/window/banner.h"

#include <algorithm>
#include <cstddef>

#include "pc/character_rom.h"

namespace pc::window {

namespace {

// Cells of margin around the text, and the share of the box the banner may take at most.
constexpr int kMarginCells = 1;
constexpr int kLargestShareDivisor = 3;
constexpr uint32_t kBrightInk = 0xFFF0D060u;
constexpr uint32_t kInk = 0xFFE8E8E8u;

}  // namespace

// With 10 columns, "the quick brown" becomes "the quick" and "brown". Several spaces between words
// shrink to one. An empty line gives an empty row, while a line of spaces alone gives none.
std::vector<std::string> WrapLines(const std::vector<std::string>& lines, int columns,
                                   std::vector<bool>* firsts) {
  std::vector<std::string> rows;
  if (firsts != nullptr) firsts->clear();
  // At least one column, as the cutting loop below would never end with a width of 0.
  const auto width = static_cast<std::size_t>(std::max(columns, 1));
  for (std::size_t n = 0; n < lines.size(); ++n) {
    std::string row;
    auto push = [&] {
      rows.push_back(row);
      // Grows together with rows, so that both have the same index.
      if (firsts != nullptr) firsts->push_back(n == 0);
      row.clear();
    };
    std::size_t at = 0;
    const std::string& line = lines[n];
    while (at < line.size()) {
      while (at < line.size() && line[at] == ' ') ++at;
      if (at >= line.size()) break;
      std::size_t end = line.find(' ', at);
      if (end == std::string::npos) end = line.size();
      std::string word = line.substr(at, end - at);
      at = end;
      // With 4 columns "abcdefghij" gives the rows "abcd" and "efgh"; "ij" goes on as an ordinary
      // word and may share its row with the next one.
      while (word.size() > width) {  // longer than a row: cut
        if (!row.empty()) push();
        row = word.substr(0, width);
        push();
        word.erase(0, width);
      }
      if (word.empty()) continue;
      if (!row.empty() && row.size() + 1 + word.size() > width) push();
      row += (row.empty() ? "" : " ") + word;
    }
    if (!row.empty() || line.empty()) push();
  }
  return rows;
}

bool Banner::SetLines(std::vector<std::string> lines) {
  if (lines == lines_) return false;
  lines_ = std::move(lines);
  // Prepare compares only the box, so new text in the same box needs this to be laid out again.
  laidOut_ = false;
  return true;
}

bool Banner::Prepare(int boxWidth, int boxHeight) {
  if (laidOut_ && boxWidth == boxWidth_ && boxHeight == boxHeight_) return false;
  // Set before the early returns, so that a box without room is not tried again at each drawing.
  laidOut_ = true;
  boxWidth_ = boxWidth;
  boxHeight_ = boxHeight;
  place_ = {};
  pixels_.clear();
  rows_.clear();
  if (lines_.empty() || boxWidth <= 0 || boxHeight <= 0) return true;
  // The largest glyphs that fit: 8x16 enlarged, else 8x16, else 8x8.
  const int columns = boxWidth / 8 - 2 * kMarginCells;
  if (columns <= 0) return true;
  for (const int glyphHeight : {16, 8}) {
    rows_ = WrapLines(lines_, columns, &bright_);
    const auto rowCount = static_cast<int>(rows_.size());
    std::size_t longest = 0;
    for (const std::string& row : rows_) longest = std::max(longest, row.size());
    const int cellsWide = static_cast<int>(longest) + 2 * kMarginCells;
    const int scaleAcross = boxWidth / (8 * cellsWide);
    // The extra row is the margin, half above and half below. In a box of 640x480, two rows of at
    // most 30 characters give 640 / (8 * 32) = 2 across and 160 / (16 * 3) = 3 down, so the scale
    // is 2.
    const int scaleDown = boxHeight / kLargestShareDivisor / (glyphHeight * (rowCount + 1));
    const int scale = std::min(scaleAcross, scaleDown);
    if (scale >= 1) {
      glyphHeight_ = glyphHeight;
      scale_ = std::min(scale, 3);
      break;
    }
    if (glyphHeight == 8) {
      // Rows() then agrees with the empty place.
      rows_.clear();
      return true;  // no room even for the smallest glyphs
    }
  }
  const int rowHeight = glyphHeight_ * scale_;
  const int height =
      rowHeight * static_cast<int>(rows_.size()) + rowHeight;  // half above, half below
  place_ = {0, boxHeight - height, boxWidth, height};
  pixels_.assign(static_cast<std::size_t>(boxWidth) * static_cast<std::size_t>(height),
                 kLegendBackground);
  // The top edge is as thick as one enlarged glyph pixel.
  std::fill_n(pixels_.begin(),
              static_cast<std::size_t>(boxWidth) * static_cast<std::size_t>(scale_), kLegendFrame);
  const uint8_t* glyphs = glyphHeight_ == 16 ? kCharacterRom.data() : kCharacterRom8x8.data();
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    const std::string& row = rows_[r];
    const uint32_t ink = bright_[r] ? kBrightInk : kInk;
    const int textWidth = static_cast<int>(row.size()) * 8 * scale_;
    // The scale left room for a cell on either side of the longest row, so left is at least 8 *
    // scale_ and no glyph runs over the edge of the buffer.
    const int left = (boxWidth - textWidth) / 2;
    const int top = rowHeight / 2 + static_cast<int>(r) * rowHeight;
    for (std::size_t i = 0; i < row.size(); ++i) {
      // char may be signed; without the cast to uint8_t a code above 127 could point before the
      // table.
      const uint8_t* glyph =
          glyphs + static_cast<std::size_t>(static_cast<uint8_t>(row[i])) * glyphHeight_;
      const int x0 = left + static_cast<int>(i) * 8 * scale_;
      for (int gy = 0; gy < glyphHeight_; ++gy)
        for (int bit = 0; bit < 8; ++bit) {
          // The highest bit is the leftmost pixel; a clear bit leaves the background.
          if ((glyph[gy] & (0x80 >> bit)) == 0) continue;
          for (int dy = 0; dy < scale_; ++dy)
            std::fill_n(pixels_.begin() +
                            static_cast<std::ptrdiff_t>(top + gy * scale_ + dy) * boxWidth + x0 +
                            bit * scale_,
                        scale_, ink);
        }
    }
  }
  return true;
}

}  // namespace pc::window
