// The text screen of mode 03h: the cells at B800:0000, the BIOS teletype through which DOS
// writes the console, scrolling, and what a mode switch leaves; and the teletype in mode 13h,
// which draws the console into the picture with the 8x8 character set.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "flow/game.h"
#include "pc/pc.h"
#include "pc/text_screen.h"
#include "pc/vga.h"
#include "platform/runtime.h"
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
      {"a\x07"
       "b",
       "ab", "", 0, 2},                    // the bell shows nothing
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

// ---- The picture of the text screen ---------------------------------------------------------

namespace {

std::vector<uint8_t> PcFontFile() {
  std::ifstream in(test::DataDir() / "pc-font.bin", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Pixel (x, y) of a picture as 0xRRGGBB.
struct RgbPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  uint32_t At(int x, int y) const {
    const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
    return uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2];
  }
};

RgbPicture ReadPng(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  RgbPicture picture;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
  image.format = PNG_FORMAT_RGB;
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) return picture;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  return picture;
}

constexpr uint32_t kGrey = 0xAAAAAA, kBlack = 0x000000;

}  // namespace

TEST(TextPicture, TheCaptureAtHalfASecondShowsTheCreditsInTheFontsGlyphs) {
  test::TempDir captures;
  pc::MachineSettings settings;
  settings.workingDirectory = test::DataDir();
  pc::HeadlessOptions options = test::TestPc::Quiet();
  options.untilMs = 600;
  options.captureDir = captures.path;
  options.captureAtMs = {500};
  test::TestPc pc(settings, options);
  pc.machine.RunProgram(&RunGame);
  pc.host.Finish();
  EXPECT_FALSE(std::filesystem::exists(captures.path / "t00000500.png"));
  const RgbPicture shot = ReadPng(captures.path / "text00000500.png");
  ASSERT_EQ(shot.width, 720);
  ASSERT_EQ(shot.height, 400);
  const std::vector<uint8_t> font = PcFontFile();
  ASSERT_EQ(font.size(), 4096u);

  struct Cell {
    int row, column;
    uint8_t code;
  };
  // "C:\POJEDYNEK>", "Na podstawie", the '@' of the address, and an empty cell.
  const std::vector<Cell> cells = {{0, 2, '\\'}, {0, 12, '>'}, {1, 0, 'N'},  {1, 3, 'p'},
                                   {6, 46, '@'}, {6, 67, 'g'}, {20, 40, ' '}};
  int inked = 0;
  for (const Cell& c : cells) {
    ASSERT_EQ(pc.machine.VgaCard().Text().Character(c.row, c.column), c.code);
    for (int line = 0; line < 16; ++line) {
      const uint8_t bits = font[std::size_t{c.code} * 16 + std::size_t(line)];
      for (int x = 0; x < 9; ++x) {
        const bool ink = x < 8 && (bits >> (7 - x) & 1) != 0;
        inked += ink;
        EXPECT_EQ(shot.At(c.column * 9 + x, c.row * 16 + line), ink ? kGrey : kBlack)
            << "'" << c.code << "' at row " << c.row << " column " << c.column << ", pixel " << x
            << ", line " << line;
      }
    }
  }
  EXPECT_GT(inked, 100);  // the glyphs are not empty
  // The cursor, in its visible half at 500 ms, waits under the empty line.
  for (int x = 0; x < 9; ++x) {
    EXPECT_EQ(shot.At(x, 8 * 16 + 12), kBlack);
    EXPECT_EQ(shot.At(x, 8 * 16 + 13), kGrey);
    EXPECT_EQ(shot.At(x, 8 * 16 + 14), kGrey);
    EXPECT_EQ(shot.At(x, 8 * 16 + 15), kBlack);
  }
}

TEST(TextPicture, NinthColumnBlinkAndCursor) {
  pc::TextScreen screen;
  screen.Write(
      "\xC4\xB3\xDB"
      "A");
  pc::TextCells& cells = screen.Memory();
  cells[3 * 2 + 1] = 0x9E;  // 'A' blinking, yellow on blue
  pc::CharacterSet font{};
  for (unsigned code : {0xC4u, 0xB3u, 0xDBu, 0x41u})
    for (int line = 0; line < 16; ++line) font[code * 16u + unsigned(line)] = 0xFF;
  pc::TextPicture picture;
  auto pixel = [&](int column, int x, int line) {
    return picture[std::size_t(line) * 720 + std::size_t(column) * 9 + std::size_t(x)];
  };
  struct Case {
    uint64_t refresh;
    bool cursor, blinkers;
  };
  for (const Case& c : {Case{0, true, true}, Case{16, false, true}, Case{32, true, false},
                        Case{48, false, false}, Case{64, true, true}}) {
    const pc::TextView view = pc::ViewAt(screen, c.refresh);
    EXPECT_EQ(view.cursorShown, c.cursor) << c.refresh;
    EXPECT_EQ(view.blinkersShown, c.blinkers) << c.refresh;
    pc::DrawText(view, font, picture);
    // The ninth column repeats the eighth only for C0h to DFh.
    EXPECT_EQ(pixel(0, 8, 0), 7);
    EXPECT_EQ(pixel(1, 8, 0), 0);
    EXPECT_EQ(pixel(2, 8, 0), 7);
    // Blinking: ink in one half, the paper's colour (bit 7 is not a colour) in the other.
    EXPECT_EQ(pixel(3, 0, 0), c.blinkers ? 0x0E : 0x01) << c.refresh;
    EXPECT_EQ(pixel(3, 8, 0), 0x01);
    // The cursor after the four characters, on lines 13 and 14 in light grey.
    EXPECT_EQ(pixel(4, 0, 13), c.cursor ? 7 : 0) << c.refresh;
    EXPECT_EQ(pixel(4, 8, 14), c.cursor ? 7 : 0) << c.refresh;
    EXPECT_EQ(pixel(4, 0, 12), 0);
  }
  // Drawing only the cells that changed gives the picture of a whole drawing.
  pc::TextPicture whole;
  pc::TextView before = pc::ViewAt(screen, 0);
  pc::DrawText(before, font, picture);
  screen.Write("B\r\n\xC4");
  for (uint64_t refresh : {16u, 32u, 48u}) {
    const pc::TextView now = pc::ViewAt(screen, refresh);
    pc::DrawText(now, font, picture, &before);
    pc::DrawText(now, font, whole);
    EXPECT_TRUE(picture == whole) << refresh;
    before = now;
  }
  EXPECT_EQ(pc::NextBlinkRefresh(screen, 0), 16u);
  EXPECT_EQ(pc::NextBlinkRefresh(screen, 17), 32u);
  // Without blinking characters their half does not change the view.
  cells[3 * 2 + 1] = 0x1E;
  EXPECT_TRUE(pc::ViewAt(screen, 40).blinkersShown);
  EXPECT_EQ(pc::ViewAt(screen, 40), pc::ViewAt(screen, 35));
}

TEST(TextPicture, AnUnchangedScreenIsShownAgainOnlyWhenTheCursorBlinks) {
  test::TestPc pc;
  std::size_t afterOneSecond = 0;
  pc.Run([&] {
    pc::ConsoleWrite("abc");
    DelayMs(1000);
    afterOneSecond = pc.host.TextPicturesPresented();
    pc::ConsoleWrite("d");
    DelayMs(100);
  });
  // Refreshes 0, 16, 32, 48 and 64 of the first second (the cursor on, off, on, ...).
  EXPECT_EQ(afterOneSecond, 5u);
  // The new character shows at the next refresh; no blink falls in the next 100 ms.
  EXPECT_EQ(pc.host.TextPicturesPresented(), 6u);
  EXPECT_EQ(pc.host.PicturesPresented(), 0u);
}

// ---- The teletype in mode 13h -----------------------------------------------------------------

namespace {

std::vector<uint8_t> PcFont8x8File() {
  std::ifstream in(test::DataDir() / "pc-font-8x8.bin", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

constexpr uint8_t kUntouched = 0x55;

// Whether cell (row, column) of a 320x200 picture shows glyph `code` of `font`: its pixels
// `ink` where the glyph has ink, `paper` elsewhere.
template <typename Pixel>
bool ShowsGlyph(const Pixel& pixel, const std::vector<uint8_t>& font, int row, int column,
                uint8_t code, uint32_t ink, uint32_t paper) {
  for (int line = 0; line < 8; ++line)
    for (int x = 0; x < 8; ++x) {
      const bool inked = (font[std::size_t{code} * 8 + std::size_t(line)] >> (7 - x) & 1) != 0;
      if (pixel(column * 8 + x, row * 8 + line) != (inked ? ink : paper)) return false;
    }
  return true;
}

// One row of 8x8 cells of the screen memory as the characters they show in colour 7 on 0
// ('.' for a cell left as kUntouched, '?' for anything else), trailing '.' dropped.
std::string CellRow(const pc::Frame& screen, const std::vector<uint8_t>& font, int row) {
  auto pixel = [&](int x, int y) -> uint32_t {
    return screen[std::size_t(y) * 320 + std::size_t(x)];
  };
  std::string text;
  for (int column = 0; column < pc::kGraphicsTextColumns; ++column) {
    char shown = '?';
    if (ShowsGlyph(pixel, font, row, column, ' ', kUntouched, kUntouched)) {
      shown = '.';
    } else {
      for (int code = 32; code < 256 && shown == '?'; ++code)
        if (ShowsGlyph(pixel, font, row, column, uint8_t(code), pc::kTeletypeColour, 0))
          shown = static_cast<char>(code);
    }
    text += shown;
  }
  return text.substr(0, text.find_last_not_of('.') + 1);
}

// A row of cells drawn as `text` followed by spaces, or cleared to colour 0.
std::string Drawn(std::string text) {
  text.resize(pc::kGraphicsTextColumns, ' ');
  return text;
}

pc::Vga GraphicsVga() {
  pc::Vga vga;
  vga.SetMode(0x13);
  vga.Memory().fill(kUntouched);
  return vga;
}

}  // namespace

TEST(GraphicsTeletype, DrawsTheGlyphsOfThe8x8SetAtTheCursorAndMovesOn) {
  const std::vector<uint8_t> font = PcFont8x8File();
  ASSERT_EQ(font.size(), 2048u);
  EXPECT_TRUE(std::equal(font.begin(), font.end(), pc::kCharacterRom8x8.begin()))
      << "the VGA's ROM is not data/pc-font-8x8.bin";
  std::size_t ink = 0;
  for (int code : {'R', 'u', 'n', '0', '2', '3', '.', '\\', '>'})
    for (int line = 0; line < 8; ++line)
      ink += std::size_t(std::popcount(font[std::size_t(code) * 8 + std::size_t(line)]));
  EXPECT_GT(ink, 60u);  // the glyphs are not empty

  pc::Vga vga = GraphicsVga();
  vga.Write("Ab");
  auto pixel = [&](int x, int y) -> uint32_t {
    return vga.Memory()[std::size_t(y) * 320 + std::size_t(x)];
  };
  // Each character fills its whole cell: colour 7 for the glyph, 0 for the rest.
  EXPECT_TRUE(ShowsGlyph(pixel, font, 0, 0, 'A', 7, 0));
  EXPECT_TRUE(ShowsGlyph(pixel, font, 0, 1, 'b', 7, 0));
  EXPECT_EQ(CellRow(vga.Memory(), font, 0), "Ab");
  EXPECT_EQ(CellRow(vga.Memory(), font, 1), "");
  EXPECT_EQ(vga.GraphicsCursorRow(), 0);
  EXPECT_EQ(vga.GraphicsCursorColumn(), 2);
  // The text screen is not the one shown, and is left alone.
  EXPECT_EQ(Rows(vga.Text()), Padded({}));

  struct Case {
    std::string text, row0, row1;
    int row, column;
  };
  const std::vector<Case> cases = {
      {"abc", "abc", "", 0, 3},
      {"abc\rX", "Xbc", "", 0, 1},
      {"abc\nX", "abc", "...X", 1, 4},  // a line feed alone keeps the column
      {"abc\r\nX", "abc", "X", 1, 1},
      {"abc\b\bX", "aXc", "", 0, 2},
      {"\bX", "X", "", 0, 1},           // backspace stops at the left edge
      {"a\tb", "a       b", "", 0, 9},  // DOS expands the tab into spaces, which are drawn
      {"a\ab", "ab", "", 0, 2},         // the bell shows nothing
      {std::string(40, '=') + "+", std::string(40, '='), "+", 1, 1},  // 40 cells a row
  };
  for (const Case& c : cases) {
    pc::Vga card = GraphicsVga();
    card.Write(c.text);
    EXPECT_EQ(CellRow(card.Memory(), font, 0), c.row0) << c.text;
    EXPECT_EQ(CellRow(card.Memory(), font, 1), c.row1) << c.text;
    EXPECT_EQ(card.GraphicsCursorRow(), c.row) << c.text;
    EXPECT_EQ(card.GraphicsCursorColumn(), c.column) << c.text;
  }

  // Through DOS's console: into the screen memory at A000:0000, and to the host.
  test::TestPc pc;
  const pc::RunReport report = pc.Run([&] {
    pc::BiosSetVideoMode(0x13);
    DelayMs(20);  // the cleared picture is shown; the program then ends within that refresh
    pc::ConsoleWrite("Hi\r\n");
    pc::Frame shown{};
    std::copy_n(pc::ScreenMemory(), shown.size(), shown.begin());
    EXPECT_EQ(CellRow(shown, font, 0), Drawn("Hi"));  // on the cleared picture of the mode set
    EXPECT_EQ(CellRow(shown, font, 1), Drawn(""));
  });
  EXPECT_EQ(report.exitStatus, 0);
  EXPECT_EQ(pc.host.ConsoleText(), "Hi\r\n");
  // DOS's prompt, after the program, in the mode it left; the host is shown the last writes.
  EXPECT_EQ(CellRow(pc.machine.VgaCard().Memory(), font, 2), Drawn("C:\\POJEDYNEK>"));
  pc.machine.RefreshDisplay();
  ASSERT_FALSE(pc.host.ShowsText());
  EXPECT_EQ(CellRow(pc.host.Screen(), font, 0), Drawn("Hi"));
  EXPECT_EQ(CellRow(pc.host.Screen(), font, 2), Drawn("C:\\POJEDYNEK>"));
}

TEST(GraphicsTeletype, ScrollsThePixelRowsUpByEightAtTheBottomLine) {
  const std::vector<uint8_t> font = PcFont8x8File();
  pc::Vga vga = GraphicsVga();
  for (std::size_t i = 0; i < vga.Memory().size(); ++i)
    vga.Memory()[i] = static_cast<uint8_t>(i / 320 * 7 + i % 320);
  const pc::Frame before = vga.Memory();
  vga.Write(std::string(24, '\n'));  // to the bottom line: nothing moves
  EXPECT_TRUE(vga.Memory() == before);
  EXPECT_EQ(vga.GraphicsCursorRow(), 24);
  vga.Write("\n");
  EXPECT_EQ(vga.GraphicsCursorRow(), 24);
  int moved = 0, cleared = 0;
  for (std::size_t y = 0; y < 200; ++y)
    for (std::size_t x = 0; x < 320; ++x) {
      const uint8_t got = vga.Memory()[y * 320 + x];
      if (y < 192) {
        moved += got == before[(y + 8) * 320 + x];
      } else {
        cleared += got == 0;
      }
    }
  EXPECT_EQ(moved, 192 * 320);
  EXPECT_EQ(cleared, 8 * 320);

  // Thirty lines: the first six have gone over the top, the bottom line is empty. The last
  // five were written on rows that came in cleared.
  pc::Vga lines = GraphicsVga();
  for (int i = 0; i < 30; ++i) lines.Write(std::string(1, char('A' + i)) + "=" + "\r\n");
  for (int row = 0; row < 24; ++row) {
    const std::string text = std::string(1, char('A' + 6 + row)) + "=";
    EXPECT_EQ(CellRow(lines.Memory(), font, row), row < 19 ? text : Drawn(text)) << row;
  }
  EXPECT_EQ(CellRow(lines.Memory(), font, 24), Drawn(""));
  EXPECT_EQ(lines.GraphicsCursorRow(), 24);
  EXPECT_EQ(lines.GraphicsCursorColumn(), 0);

  // Setting the mode clears the picture and puts the cursor back at the top left.
  lines.SetMode(0x13);
  EXPECT_TRUE(lines.Memory() == pc::Frame{});
  EXPECT_EQ(lines.GraphicsCursorRow(), 0);
  EXPECT_EQ(lines.GraphicsCursorColumn(), 0);
}

// A run-time error stop in graphics mode: its line, and DOS's prompt below it, stay on the
// last picture, the one the window and the page keep as their farewell.
TEST(GraphicsTeletype, ARunTimeErrorInGraphicsModeStaysOnTheFinalPicture) {
  const std::vector<uint8_t> font = PcFont8x8File();
  test::TempDir captures;
  pc::MachineSettings settings;
  settings.workingDirectory = test::DataDir();
  settings.heapBytes = 60000;  // too little for the back buffer, once graphics mode is set
  pc::HeadlessOptions options = test::TestPc::Quiet();
  options.captureDir = captures.path;
  test::TestPc pc(settings, options);
  const pc::RunReport report = pc.machine.RunProgram(&RunGame);
  ASSERT_EQ(report.exitStatus, 203);
  pc.machine.RefreshDisplay();
  pc.host.Finish();
  EXPECT_EQ(pc.host.ConsoleText().substr(pc.host.ConsoleText().rfind("\r\n\r\n") + 4),
            "Runtime error 203 at AllocateBlock.\r\n");

  std::filesystem::path last;
  for (const auto& entry : std::filesystem::directory_iterator(captures.path)) {
    const std::string name = entry.path().filename().string();
    auto ms = [](const std::string& n) { return n.substr(n.find_first_of("0123456789")); };
    if (last.empty() || ms(name) >= ms(last.filename().string())) last = entry.path();
  }
  ASSERT_EQ(last.filename().string().substr(0, 2), "t0") << last;  // a picture of mode 13h
  const RgbPicture shot = ReadPng(last);
  ASSERT_EQ(shot.width, 320);
  ASSERT_EQ(shot.height, 200);
  auto pixel = [&](int x, int y) { return shot.At(x, y); };
  const std::vector<std::string> want = {"Runtime error 203 at AllocateBlock.", "",
                                         "C:\\POJEDYNEK>"};
  for (int row = 0; row < pc::kGraphicsTextRows; ++row) {
    const std::string text = row < int(want.size()) ? want[std::size_t(row)] : "";
    for (int column = 0; column < pc::kGraphicsTextColumns; ++column) {
      const uint8_t code = column < int(text.size()) ? uint8_t(text[std::size_t(column)]) : ' ';
      // Colour 7 of the colours the mode set left, light grey; nothing else on the picture.
      EXPECT_TRUE(ShowsGlyph(pixel, font, row, column, code, kGrey, kBlack))
          << "'" << code << "' at row " << row << " column " << column;
    }
  }
}
