// The window's status screen before the PC is on (what a duel's connection does), without a
// display: its lines on the PC's text screen as DOS's console would write them, broken between
// words, and its picture with the cursor's blink.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/window/status_screen.h"
#include "pc/character_rom.h"
#include "pc/text_screen.h"
#include "pc/vga.h"

namespace {

using pc::window::StatusScreen;

std::string RowText(const pc::TextScreen& text, int row) {
  std::string line;
  for (int column = 0; column < pc::kTextColumns; ++column)
    line.push_back(static_cast<char>(text.Character(row, column)));
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

TEST(WindowStatusScreen, LinesFollowOneAnotherWithTheCursorAfterTheLast) {
  StatusScreen status;
  status.Say("pojedynek: joining 127.0.0.1:5");
  status.Say("pojedynek: --join: cannot reach '127.0.0.1:5': Connection refused");
  EXPECT_EQ(RowText(status.Text(), 0), "pojedynek: joining 127.0.0.1:5");
  EXPECT_EQ(RowText(status.Text(), 1),
            "pojedynek: --join: cannot reach '127.0.0.1:5': Connection refused");
  EXPECT_EQ(RowText(status.Text(), 2), "");
  EXPECT_EQ(status.Text().CursorRow(), 2);
  EXPECT_EQ(status.Text().CursorColumn(), 0);
  // In the colours DOS writes with, through those a mode set leaves.
  EXPECT_EQ(status.Text().Attribute(0, 0), pc::kLightGreyOnBlack);
  EXPECT_EQ(status.Dac(), pc::Vga().Dac());
}

TEST(WindowStatusScreen, LongLinesBreakBetweenWords) {
  const std::string line =
      "pojedynek: waiting for the other player on port 28475 (give them 192.168.100.200:28475, "
      "[2001:db8::1]:28475, 127.0.0.1:28475)";
  const std::vector<std::string> rows = StatusScreen::Rows(line);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "pojedynek: waiting for the other player on port 28475 (give them");
  EXPECT_EQ(rows[1], "192.168.100.200:28475, [2001:db8::1]:28475, 127.0.0.1:28475)");
  for (const std::string& row : rows) EXPECT_LE(row.size(), 80u);

  StatusScreen status;
  status.Say(line);
  EXPECT_EQ(RowText(status.Text(), 0), rows[0]);
  EXPECT_EQ(RowText(status.Text(), 1), rows[1]);
  EXPECT_EQ(status.Text().CursorRow(), 2);
}

TEST(WindowStatusScreen, AWordWiderThanTheScreenIsCutAndAFullRowTakesOneRow) {
  const std::string word(100, 'x');
  EXPECT_EQ(StatusScreen::Rows(word),
            (std::vector<std::string>{word.substr(0, 80), word.substr(80)}));
  const std::string full(80, 'y');
  EXPECT_EQ(StatusScreen::Rows(full), std::vector<std::string>{full});
  EXPECT_EQ(StatusScreen::Rows(""), std::vector<std::string>{""});

  // A row as wide as the screen: the teletype has gone to the next row, no empty one follows.
  StatusScreen status;
  status.Say(full);
  status.Say("next");
  EXPECT_EQ(RowText(status.Text(), 0), full);
  EXPECT_EQ(RowText(status.Text(), 1), "next");
  EXPECT_EQ(status.Text().CursorRow(), 2);
}

TEST(WindowStatusScreen, ANewlinePartsALineAndEachPartBreaksOnItsOwn) {
  const std::string wide(85, 'w');
  EXPECT_EQ(StatusScreen::Rows("Kod pokoju:\n\n   A B C   D E F\n" + wide),
            (std::vector<std::string>{"Kod pokoju:", "", "   A B C   D E F", wide.substr(0, 80),
                                      wide.substr(80)}));
  EXPECT_EQ(StatusScreen::Rows("a\n"), (std::vector<std::string>{"a", ""}));
  StatusScreen status;
  status.Say("one\ntwo");
  EXPECT_EQ(RowText(status.Text(), 0), "one");
  EXPECT_EQ(RowText(status.Text(), 1), "two");
  EXPECT_EQ(status.Text().CursorRow(), 2);
}

TEST(WindowStatusScreen, WhatIsNotPrintableShowsAsAQuestionMark) {
  EXPECT_EQ(StatusScreen::Rows("a\tb\x07\x1b[2Jc\xff"), std::vector<std::string>{"a?b??[2Jc?"});
}

TEST(WindowStatusScreen, BelowTheLastRowTheScreenMovesUp) {
  StatusScreen status;
  for (int i = 0; i < 30; ++i) status.Say("line " + std::to_string(i));
  EXPECT_EQ(RowText(status.Text(), 0), "line 6");
  EXPECT_EQ(RowText(status.Text(), 23), "line 29");
  EXPECT_EQ(status.Text().CursorRow(), 24);
}

TEST(WindowStatusScreen, ThePictureIsThePcsTextScreenWithTheCursorBlinking) {
  StatusScreen status;
  status.Say("pojedynek: joining 127.0.0.1:5");
  // The same line written through the PC's teletype, drawn by the PC's text display.
  pc::TextScreen text;
  text.Write("pojedynek: joining 127.0.0.1:5\r\n");
  pc::TextPicture want{};
  pc::DrawText(pc::ViewAt(text, 0), pc::kCharacterRom, want);

  EXPECT_TRUE(status.Draw(0));
  EXPECT_EQ(status.Picture(), want);
  EXPECT_FALSE(status.Draw(5));  // nothing changed
  const uint64_t blink = status.NextChangeRefresh(0);
  EXPECT_EQ(blink, pc::kCursorBlinkRefreshes);
  EXPECT_TRUE(status.Draw(blink));  // the cursor off
  pc::DrawText(pc::ViewAt(text, blink), pc::kCharacterRom, want);
  EXPECT_EQ(status.Picture(), want);

  status.Say("pojedynek: --join: cannot reach '127.0.0.1:5': Connection refused");
  EXPECT_TRUE(status.Draw(blink + 1));
}

}  // namespace
