// The text screen of mode 03h: the cells at B800:0000, the BIOS teletype through which DOS
// writes the console, scrolling, and what a mode switch leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow/game.h"
#include "pc/pc.h"
#include "pc/text_screen.h"
#include "test_machine.h"

namespace {

// One row of the text screen as the characters it shows, trailing spaces dropped, and
// whether every cell of it is light grey on black.
std::string RowText(const pc::TextScreen& screen, int row) {
  std::string text;
  for (int c = 0; c < pc::kTextColumns; ++c) text += static_cast<char>(screen.Character(row, c));
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::vector<std::string> Rows(const pc::TextScreen& screen) {
  std::vector<std::string> rows;
  for (int r = 0; r < pc::kTextRows; ++r) rows.push_back(RowText(screen, r));
  return rows;
}

int CellsNotGreyOnBlack(const pc::TextScreen& screen) {
  int n = 0;
  for (int r = 0; r < pc::kTextRows; ++r)
    for (int c = 0; c < pc::kTextColumns; ++c)
      if (screen.Attribute(r, c) != 0x07) ++n;
  return n;
}

std::vector<std::string> Padded(std::vector<std::string> rows) {
  rows.resize(pc::kTextRows);
  return rows;
}

const std::vector<std::string> kOpeningCredits = {
    "Na podstawie gry \"Starcie na mieczu\"",
    "ktora stworzyla Pracownia Gier Polnocnych.",
    "Napisal zespol Pojedynku.",
    "POJEDYNEK",
    "Najnowsza wersja gry: http://pojedynek.example.org/",
    "Pisz do nas (po polsku lub angielsku): autorzy@pojedynek.example.org",
};

TEST(TextScreen, ShowsTheCommandAndTheCreditsDuringTheFirstSecond) {
  pc::MachineSettings settings;
  settings.workingDirectory = test::DataDir();
  pc::HeadlessOptions options = test::TestPc::Quiet();
  options.untilMs = 500;
  test::TestPc pc(settings, options);
  const pc::RunReport report = pc.machine.RunProgram(&RunGame);
  ASSERT_TRUE(report.stoppedByHost);
  const pc::TextScreen& text = pc.machine.VgaCard().Text();
  std::vector<std::string> want = {"C:\\POJEDYNEK>pojedynek"};
  want.insert(want.end(), kOpeningCredits.begin(), kOpeningCredits.end());
  EXPECT_EQ(Rows(text), Padded(want));
  EXPECT_EQ(CellsNotGreyOnBlack(text), 0);
  // After the empty line: the cursor waits at the start of the next one.
  EXPECT_EQ(text.CursorRow(), 8);
  EXPECT_EQ(text.CursorColumn(), 0);
}

TEST(TextScreen, AfterTheGameTheClosingCreditsAndThePromptOnAClearedScreen) {
  pc::MachineSettings settings;
  settings.workingDirectory = test::DataDir();
  test::TestPc pc(settings, test::TestPc::Keys("2000 down Esc\n5000 up Esc\n6000 down Right\n"
                                               "6100 up Right\n6200 down Enter\n6300 up Enter\n"));
  const pc::RunReport report = pc.machine.RunProgram(&RunGame);
  ASSERT_EQ(report.exitStatus, 0);
  ASSERT_FALSE(report.stoppedByHost);
  const pc::TextScreen& text = pc.machine.VgaCard().Text();
  // Setting mode 03h again cleared the opening credits; then DOS showed its prompt.
  std::vector<std::string> want = kOpeningCredits;
  want.push_back("");
  want.push_back("C:\\POJEDYNEK>");
  EXPECT_EQ(Rows(text), Padded(want));
  EXPECT_EQ(CellsNotGreyOnBlack(text), 0);
  EXPECT_EQ(text.CursorRow(), 7);
  EXPECT_EQ(text.CursorColumn(), 13);
}

TEST(TextScreen, ScrollsUpAtTheBottomLine) {
  pc::TextScreen text;
  for (int i = 0; i < 30; ++i) text.Write("line " + std::to_string(i) + "\r\n");
  std::vector<std::string> want;
  for (int i = 6; i < 30; ++i) want.push_back("line " + std::to_string(i));
  want.push_back("");
  EXPECT_EQ(Rows(text), want);
  EXPECT_EQ(CellsNotGreyOnBlack(text), 0);
  EXPECT_EQ(text.CursorRow(), 24);
  EXPECT_EQ(text.CursorColumn(), 0);

  // The line that comes in takes the attribute of the cell under the cursor; the characters
  // keep the attributes of their cells.
  text.Memory()[(24 * 80 + 0) * 2 + 1] = 0x1E;
  text.Write("x\b\n");
  EXPECT_EQ(RowText(text, 23), "x");
  EXPECT_EQ(text.Attribute(23, 0), 0x1E);
  EXPECT_EQ(text.Attribute(23, 1), 0x07);
  for (int c = 0; c < pc::kTextColumns; ++c) EXPECT_EQ(text.Attribute(24, c), 0x1E) << c;
}

TEST(TextScreen, TeletypeControlCodes) {
  struct Case {
    const char* text;
    std::string row0, row1;
    int row, column;
  };
  const std::vector<Case> cases = {
      {"abc", "abc", "", 0, 3},
      {"abc\rX", "Xbc", "", 0, 1},
      {"abc\nX", "abc", "   X", 1, 4},  // a line feed alone keeps the column
      {"abc\r\nX", "abc", "X", 1, 1},
      {"abc\b\bX", "aXc", "", 0, 2},
      {"\bX", "X", "", 0, 1},  // backspace stops at the left edge
      {"a\tb", "a       b", "", 0, 9},
      {"a\x07" "b", "ab", "", 0, 2},  // the bell shows nothing
      {"\x01\xDB", "\x01\xDB", "", 0, 2},  // every other code is a character
  };
  for (const Case& c : cases) {
    pc::TextScreen text;
    text.Write(c.text);
    EXPECT_EQ(RowText(text, 0), c.row0) << c.text;
    EXPECT_EQ(RowText(text, 1), c.row1) << c.text;
    EXPECT_EQ(text.CursorRow(), c.row) << c.text;
    EXPECT_EQ(text.CursorColumn(), c.column) << c.text;
  }
  // The 81st character goes to the next line.
  pc::TextScreen text;
  text.Write(std::string(80, '=') + "+");
  EXPECT_EQ(RowText(text, 0), std::string(80, '='));
  EXPECT_EQ(RowText(text, 1), "+");
  EXPECT_EQ(text.CursorColumn(), 1);
}

TEST(TextScreen, TheGameReachesItAtB800AndModeThreeClearsIt) {
  test::TestPc pc;
  pc::RunReport report = pc.Run([&] {
    uint8_t* cells = pc::TextMemory();
    EXPECT_EQ(pc::Machine::Current().Resolve(pc::kTextSegmentAddress, pc::kTextScreenBytes), cells);
    EXPECT_EQ(pc::RealAddress(cells, pc::kTextScreenBytes), pc::kTextSegmentAddress);
    EXPECT_EQ(pc::Machine::Current().Resolve(pc::kTextSegmentAddress + 3999, 2), nullptr);
    cells[(2 * 80 + 5) * 2] = 'Q';
    cells[(2 * 80 + 5) * 2 + 1] = 0x4F;
    pc::ConsoleWrite("hello");
    const pc::TextScreen& text = pc::Machine::Current().VgaCard().Text();
    EXPECT_EQ(text.Character(2, 5), 'Q');
    EXPECT_EQ(text.Attribute(2, 5), 0x4F);
    EXPECT_EQ(RowText(text, 1), "hello");

    // In mode 13h the teletype leaves the text screen alone; mode 03h clears it.
    pc::BiosSetVideoMode(0x13);
    pc::ConsoleWrite("unseen");
    pc::BiosSetVideoMode(0x03);
    EXPECT_EQ(Rows(text), Padded({}));
    EXPECT_EQ(CellsNotGreyOnBlack(text), 0);
    EXPECT_EQ(text.CursorRow(), 0);
    EXPECT_EQ(text.CursorColumn(), 0);
    pc::ConsoleWrite("again\r\n");
  });
  EXPECT_EQ(report.exitStatus, 0);
  EXPECT_EQ(pc.host.ConsoleText(), "hellounseenagain\r\n");
  EXPECT_EQ(RowText(pc.machine.VgaCard().Text(), 0), "again");
  EXPECT_EQ(RowText(pc.machine.VgaCard().Text(), 2), "C:\\POJEDYNEK>");
}

}  // namespace
