/*
 * Runs the menu as an immediate-mode loop: each pass redraws the background and both players'
 * columns, and a widget reports a choice as it is drawn. Changes go straight into the global
 * Players, so there is no separate copy to confirm or cancel. The cursor moves after the picture
 * is shown and is then pushed off rows a human player cannot use, so the next pass draws it on an
 * enabled row. Starting and leaving both end in SetUpFighters; a close request passes through as
 * an exception once the background is freed.
 */
#include "options/options_screen.h"

#include <array>

#include "duel/records.h"
#include "graphics/font.h"
#include "graphics/image.h"
#include "graphics/palette.h"
#include "graphics/screen.h"
#include "options/rating.h"
#include "options/widgets.h"
#include "pc/pc.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"

Image OptionsBackground;
uint8_t QuitRequested;

namespace {
const int zeroOptions = ZeroAtStart(OptionsBackground) + ZeroAtStart(QuitRequested);

constexpr uint16_t kChoicePauseMs = 200;
constexpr int16_t kLivesMin = 1, kLivesMax = 19;

enum Outcome : uint8_t { outOpen = 0, outStart = 1, outLeave = 2 };

// One visit of the screen.
struct Cursor {
  uint8_t column;  // 1 or 2, the player
  uint8_t row;     // 1 to 8
};

struct ColumnPlace {
  int16_t labelX;
  int16_t widgetX;
};
// Entry 0 is a filler, here and in kRowY, so that columns and rows counted from 1 index directly.
constexpr std::array<ColumnPlace, 3> kColumns = {{{0, 0}, {20, 80}, {180, 240}}};
constexpr std::array<int16_t, 9> kRowY = {0, 50, 60, 70, 80, 90, 100, 110, 140};
constexpr int16_t kRatingY = 125;

bool Computer(const PlayerSettings& p) { return p.control == ctlComputer; }

WidgetMode ModeAt(const Cursor& cursor, uint8_t column, uint8_t row) {
  return cursor.column == column && cursor.row == row ? wmSelected : wmNormal;
}

// A disabled label moves one step down the colours: its text takes the shadow colour and its
// shadow the dim one.
void Label(uint8_t column, uint8_t row, std::string_view text, bool enabled) {
  const MenuColourSet& c = MenuColours;
  DrawText(kColumns[column].labelX, kRowY[row], text, enabled ? c.colText : c.colShadow,
           enabled ? c.colShadow : c.colDim, NormalFont);
}

// Rows 1 to 7 and the rating line of one player's column, label before widget.
void PlayerColumn(uint8_t column, const Cursor& cursor) {
  PlayerSettings& p = Players[column];
  const int16_t x = kColumns[column].widgetX;
  Label(column, 1, "Kontrola", true);
  if (ChoiceWidget(x, kRowY[1], Computer(p) ? "Komputer" : "Czlowiek", kChoicePauseMs,
                   ModeAt(cursor, column, 1)))
    p.control = Computer(p) ? ctlHuman : ctlComputer;
  Label(column, 2, "Wyglad", true);
  // A look outside 1 to kCharacterCount is shown as character 1, which keeps the table index in
  // range; the stored value stays as it is until a choice is made.
  const uint8_t look = p.look >= 1 && p.look <= kCharacterCount ? p.look : 1;
  if (ChoiceWidget(x, kRowY[2], CharacterTable[look].name, kChoicePauseMs,
                   ModeAt(cursor, column, 2)))
    p.look = p.look >= kCharacterCount ? 1 : static_cast<uint8_t>(p.look + 1);
  Label(column, 3, "Zycia", true);
  CounterWidget(x, kRowY[3], p.lives, kLivesMin, kLivesMax, ModeAt(cursor, column, 3));

  // The control may have flipped above: the rest of the column already follows it.
  const bool computer = Computer(p);
  auto mode = [&](uint8_t row) { return computer ? ModeAt(cursor, column, row) : wmDisabled; };
  Label(column, 4, "Atak", computer);
  SliderWidget(x, kRowY[4], p.attack, mode(4));
  Label(column, 5, "Obrona", computer);
  SliderWidget(x, kRowY[5], p.defence, mode(5));
  Label(column, 6, "Podchodzenie", computer);
  SliderWidget(x, kRowY[6], p.approach, mode(6));
  // The sliders above were drawn with the old values and follow in the next pass, while the rating
  // below already uses the new ones.
  if (ChoiceWidget(x, kRowY[7], "losowo", 0, mode(7))) {
    p.attack = static_cast<uint8_t>(RandomBelow(101));
    p.defence = static_cast<uint8_t>(RandomBelow(101));
    p.approach = static_cast<uint8_t>(RandomBelow(101));
  }
  const MenuColourSet& c = MenuColours;
  const uint8_t ink = computer ? c.colRating : c.colShadow;
  const uint8_t shadow = computer ? c.colRatingShadow : c.colDim;
  DrawText(kColumns[column].labelX, kRatingY, "Ocena", ink, shadow, NormalFont);
  DrawText(x, kRatingY, RatingText(p.attack, p.defence, p.approach), ink, shadow, NormalFont);
}

// Makes one press move the cursor one step. Nothing is redrawn meanwhile, so the new position
// shows once the key is up.
void WaitForRelease(uint8_t code) {
  while (Held(code)) pc::Halt();
}

void MoveCursor(Cursor& cursor) {
  if (Held(scan::kUp)) {
    if (cursor.row > 1) --cursor.row;
    WaitForRelease(scan::kUp);
  }
  if (Held(scan::kDown)) {
    if (cursor.row < 8) ++cursor.row;
    WaitForRelease(scan::kDown);
  }
  if (Held(scan::kLeft)) {
    if (cursor.column == 2) cursor.column = 1;
    WaitForRelease(scan::kLeft);
  }
  if (Held(scan::kRight)) {
    if (cursor.column == 1) cursor.column = 2;
    WaitForRelease(scan::kRight);
  }
}

// Rows 4 to 7 of a human player are disabled; the cursor lands on the nearer enabled row.
void SkipDisabledRows(Cursor& cursor) {
  // Indexed by row. Down from 3 reaches 4 and lands on 8; up from 8 reaches 7 and lands on 3, so
  // the block is jumped both ways. Coming sideways from a computer's column, row 5 goes to 3 and
  // row 6 to 8.
  constexpr std::array<uint8_t, 9> kReplacement = {0, 1, 2, 3, 8, 3, 8, 3, 8};
  for (uint8_t player = 1; player <= 2; ++player) {
    if (Computer(Players[player]) || cursor.column != player) continue;
    if (cursor.row >= 4 && cursor.row <= 7) cursor.row = kReplacement[cursor.row];
  }
}
}  // namespace

void RunOptions() {
  ClearBuffer(0);
  LoadImage("window.dat", OptionsBackground);
  LoadPalette("window.dat");
  BuildMenuColours();
  Cursor cursor{1, 8};
  Outcome outcome = outOpen;
  try {
    while (outcome == outOpen) {
      const MenuColourSet& c = MenuColours;
      DrawImage(0, 0, OptionsBackground);
      DrawText(static_cast<int16_t>((320 - TextWidth("Opcje", BigFont)) / 2), 15, "Opcje",
               c.colText, c.colShadow, BigFont);
      DrawText(20, 35, "Gracz 1", c.colText, c.colShadow, BigFont);
      PlayerColumn(1, cursor);
      DrawText(180, 35, "Gracz 2", c.colText, c.colShadow, BigFont);
      PlayerColumn(2, cursor);
      // A chosen button does not cut the pass short: the picture is still shown and the cursor
      // moved before the loop ends.
      if (ButtonWidget(40, 140, "Rozpocznij", true, ModeAt(cursor, 1, 8))) outcome = outStart;
      if (ButtonWidget(180, 140, "Wyjscie", true, ModeAt(cursor, 2, 8))) outcome = outLeave;
      ShowBuffer(BackBuffer);
      MoveCursor(cursor);
      SkipDisabledRows(cursor);
    }
  } catch (const pc::CloseRequest&) {
    // On this way out SetUpFighters is skipped and QuitRequested keeps its value.
    FreeImage(OptionsBackground);
    throw;
  }
  SetUpFighters();
  FreeImage(OptionsBackground);
  // Set only after the fighters are set up and the image is freed; starting a duel leaves the flag
  // untouched.
  if (outcome == outLeave) QuitRequested = 1;
}
