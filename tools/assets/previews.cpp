// Previews: contact sheets of the fighters, the intro pictures, the duel as it looks in play and
// the option screen with its texts in place. Text is drawn by the game's rules: proportional
// glyph widths, one pixel between glyphs, two more after a space, a shadow down and right.
#include "previews.h"

#include <string_view>

#include "fighters.h"
#include "palettes.h"
#include "pictures.h"
#include "text.h"

namespace art {
namespace {

using Font = Glyphs;

// Cell k of a sheet at (x, y), rows 0..68, the way the duel draws it.
void DrawCell(Picture& pic, const Picture& sheet, int cell, int x, int y, bool mirror,
              uint8_t key) {
  // Stopping one short of kCellHeight leaves the last row of every cell undrawn, so a drawn cell
  // reaches down to y + 68 and no further.
  for (int r = 0; r < kCellHeight - 1; ++r)
    for (int c = 0; c < kCellWidth; ++c) {
      // The cells of a sheet stand one above the other in a single column, so cell k begins at row
      // k * kCellHeight. Mirroring flips only the target column: source column 0 lands on x +
      // kCellWidth - 1.
      uint8_t p = sheet.At(c, cell * kCellHeight + r);
      if (p == key) continue;
      pic.Set(mirror ? x + kCellWidth - 1 - c : x + c, y + r, p);
    }
}

// Makes one picture per fighter, with all cells as drawn in the upper four rows and the same cells
// mirrored in the lower four. A failed write only clears the result, and the remaining sheets are
// still made.
bool ContactSheets(const std::string& dir, const Font& normal) {
  const DuelColours& d = Duel();
  bool ok = true;
  for (int ch = 0; ch < 5; ++ch) {
    const Picture sheet = RenderSheet(ch);
    // Each slot is four columns wider than a cell and twelve rows taller, which makes room for the
    // number above it. The extra 14 rows of the picture hold the title.
    constexpr int kCols = 8, kW = kCellWidth + 4, kH = kCellHeight + 12;
    Picture pic(kCols * kW, 8 * kH + 14, d.sky[4]);
    normal.Draw(pic, 4, 2,
                Characters()[size_t(ch)].name + " (" + Characters()[size_t(ch)].file + ")",
                d.grey[63], d.grey[8]);
    for (int half = 0; half < 2; ++half)
      for (int k = 0; k < kCellCount; ++k) {
        // Cell 10 goes to column 2, row 1, and its mirrored twin to row 5. Eight columns by four
        // rows give each half 32 slots; more cells than that would run into the other half.
        const int col = k % kCols, row = k / kCols + half * 4;
        const int x = col * kW + 2, y = row * kH + 14;
        pic.FillRect(x, y + 10, x + kCellWidth - 1, y + 10 + kCellHeight - 2, d.sky[6]);
        // Row 68 is the last one DrawCell paints, so this line marks the ground under the feet. It
        // has to come before the cell, which then covers it where the fighter has ink.
        pic.FillRect(x, y + 10 + 68 - 0, x + kCellWidth - 1, y + 10 + 68, d.stone[1]);
        normal.Draw(pic, x, y, std::to_string(k) + (half ? " mirrored" : ""), d.grey[50],
                    d.grey[8]);
        DrawCell(pic, sheet, k, x, y + 10, half == 1, d.key);
      }
    ok &= WritePreviewPng(
        dir + "/fighters-" +
            std::string(Characters()[size_t(ch)].file, 0, Characters()[size_t(ch)].file.find('.')) +
            ".png",
        pic, d.table, 2);
  }
  return ok;
}

// A few cells of every fighter, four times enlarged: idle, the hit, the full guard, the end.
bool CloseUp(const std::string& dir) {
  const DuelColours& d = Duel();
  constexpr int kCells[] = {0, 9, 14, 26};
  // The cells touch without gaps, and each takes kCellHeight - 1 rows because DrawCell leaves out
  // the last one.
  Picture pic(4 * kCellWidth, 5 * (kCellHeight - 1), d.sky[6]);
  for (int ch = 0; ch < 5; ++ch) {
    const Picture sheet = RenderSheet(ch);
    for (int i = 0; i < 4; ++i)
      DrawCell(pic, sheet, kCells[i], i * kCellWidth, ch * (kCellHeight - 1), false, d.key);
  }
  return WritePreviewPng(dir + "/fighters-closeup.png", pic, d.table, 4);
}

// The duel as the game draws it: sky at the given scroll, scenery keyed, both fighters, their
// life markers and a centred message in the big font.
Picture DuelScene(int skyX, int cell1, int cell2, int gap, int lives1, int lives2, const Font& big,
                  std::string_view message) {
  const DuelColours& d = Duel();
  const ColourTable& t = d.table;
  Picture screen(320, 200, Nearest(t, 0, 0, 0));
  // The sky is 500 columns wide, so any skyX from -180 to 0 fills the screen: at -180 its last
  // column falls exactly on column 319.
  screen.Blit(SkyPicture(), skyX, 0);
  // BackPicture fills its open sky with Duel().key, so this lookup must find that same entry, or
  // the key colour would show in place of the sky.
  screen.BlitKeyed(BackPicture(), 0, 0, Nearest(t, 64, 20, 20));
  const Picture kelmor = RenderSheet(0), badboy = RenderSheet(4);
  const uint8_t key = Nearest(t, 64, 20, 20);
  // A gap of 30 puts the second cell at 50, ten columns left of the first. The cells overlap, and
  // the second fighter is drawn over the first.
  const int x1 = 60, x2 = 60 + gap - 40;
  DrawCell(screen, kelmor, cell1, x1, 116, false, key);
  DrawCell(screen, badboy, cell2, x2, 116, true, key);
  const Picture life = LifePicture();
  // The left markers start at 2, 10, 18 and so on, the right ones at 308, 300, 292, so both rows
  // grow toward the middle. Seven rows from 193 fill the strip down to 199, and zero lives draw
  // nothing.
  for (int k = 1; k <= lives1; ++k) screen.Blit(life, 8 * k - 6, 193);
  for (int k = 1; k <= lives2; ++k) screen.Blit(life, 316 - 8 * k, 193);
  if (!message.empty()) {
    const int w = big.TextWidth(message);
    big.Draw(screen, (320 - w) / 2, 50, message, Nearest(t, 44, 44, 44), Nearest(t, 22, 22, 22));
  }
  return screen;
}

bool DuelPreviews(const std::string& dir, const Font& big) {
  const ColourTable& t = Duel().table;
  const char* hint = "Nacisnij jednoczesnie F11 i F12 aby wyjsc do menu.";
  bool ok = WritePreviewPng(dir + "/duel.png", DuelScene(-120, 9, 14, 30, 5, 3, big, hint), t, 2);
  ok &= WritePreviewPng(dir + "/duel-on-guard.png", DuelScene(-40, 0, 0, 30, 5, 5, big, ""), t, 2);
  // The pause text has its own fixed place and a slightly lighter shadow than DuelScene gives its
  // messages, so the scene is made with an empty message and the text is added afterwards.
  Picture paused = DuelScene(0, 9, 16, 30, 2, 4, big, "");
  big.Draw(paused, 120, 20, "P A U Z A", Nearest(t, 44, 44, 44), Nearest(t, 24, 24, 24));
  ok &= WritePreviewPng(dir + "/duel-paused.png", paused, t, 2);
  ok &= WritePreviewPng(dir + "/duel-end.png", DuelScene(-180, 0, 26, 30, 3, 0, big, hint), t, 2);
  return ok;
}

// The option screen of the first visit: player 1 the computer, player 2 a person, the cursor
// on "Rozpocznij".
bool OptionsPreview(const std::string& dir, const Font& normal, const Font& big) {
  const ColourTable& t = Window().table;
  // The text and the fill of a selected button share one colour, which is why the label on that
  // fill needs the separate buttonText.
  const uint8_t dim = Nearest(t, 44, 16, 8), text = Nearest(t, 64, 60, 40),
                shadow = Nearest(t, 52, 16, 8), frame = Nearest(t, 52, 38, 16),
                fill = Nearest(t, 64, 60, 40), buttonText = Nearest(t, 28, 2, 8),
                buttonShadow = Nearest(t, 48, 30, 8), rating = Nearest(t, 40, 40, 40),
                ratingShadow = Nearest(t, 20, 20, 20);
  Picture s = WindowPicture();
  auto outline = [&](int x0, int y0, int x1, int y1, uint8_t c) {
    for (int x = x0; x <= x1; ++x) s.Set(x, y0, c), s.Set(x, y1, c);
    for (int y = y0; y <= y1; ++y) s.Set(x0, y, c), s.Set(x1, y, c);
  };
  // Values from 0 to 100 map to 51 knob positions, from x + 2 to x + 52; 70 puts the knob at x +
  // 37. The knob is drawn last so that it stands over the groove and its filled part.
  auto slider = [&](int x, int y, int value, bool enabled) {
    const int k = x + 2 + value / 2;
    outline(x + 2, y + 4, x + 52, y + 6, enabled ? shadow : dim);
    if (enabled)
      for (int xx = x + 3; xx <= k; ++xx) s.Set(xx, y + 5, text);
    for (int yy = y + 2; yy <= y + 8; ++yy) s.Set(k, yy, enabled ? text : dim);
  };
  // A disabled choice moves one step down: the letters take the shadow colour and their shadow
  // takes dim.
  auto choice = [&](int x, int y, std::string_view label, bool enabled) {
    normal.Draw(s, x + 2, y - 1, label, enabled ? text : shadow, enabled ? shadow : dim);
  };
  const int w = big.TextWidth("Opcje");
  big.Draw(s, (320 - w) / 2, 15, "Opcje", text, shadow);
  struct Player {
    int labelX, widgetX;
    bool computer;
    const char* look;
    int lives, attack, defence, approach;
    const char* rating;
  };
  // A labelX of 20 also selects the heading "Gracz 1" below, so moving that column means changing
  // the test too.
  const Player players[2] = {{20, 80, true, "Kelmor", 5, 50, 50, 50, "srednio-trudny"},
                             {180, 240, false, "Blue Kelmor", 19, 30, 70, 10, "niesmiertelny"}};
  for (const Player& p : players) {
    big.Draw(s, p.labelX, 35, p.labelX == 20 ? "Gracz 1" : "Gracz 2", text, shadow);
    normal.Draw(s, p.labelX, 50, "Kontrola", text, shadow);
    choice(p.widgetX, 50, p.computer ? "Komputer" : "Czlowiek", true);
    normal.Draw(s, p.labelX, 60, "Wyglad", text, shadow);
    choice(p.widgetX, 60, p.look, true);
    normal.Draw(s, p.labelX, 70, "Zycia", text, shadow);
    normal.Draw(s, p.widgetX + 2, 69, std::to_string(p.lives), text, shadow);
    const char* labels[3] = {"Atak", "Obrona", "Podchodzenie"};
    const int values[3] = {p.attack, p.defence, p.approach};
    for (int i = 0; i < 3; ++i) {
      normal.Draw(s, p.labelX, 80 + 10 * i, labels[i], p.computer ? text : shadow,
                  p.computer ? shadow : dim);
      slider(p.widgetX, 80 + 10 * i, values[i], p.computer);
    }
    choice(p.widgetX, 110, "losowo", p.computer);
    normal.Draw(s, p.labelX, 125, "Ocena", p.computer ? rating : shadow,
                p.computer ? ratingShadow : dim);
    normal.Draw(s, p.widgetX, 125, p.rating, p.computer ? rating : shadow,
                p.computer ? ratingShadow : dim);
  }
  // "Rozpocznij" selected, "Wyjscie" normal.
  outline(40, 140, 140, 152, frame);
  // The fill stays one pixel inside the outline and must come before the label, which it would
  // otherwise cover.
  s.FillRect(41, 141, 139, 151, fill);
  big.Draw(s, 43, 140, "Rozpocznij", buttonText, buttonShadow);
  outline(180, 140, 280, 152, dim);
  big.Draw(s, 183, 140, "Wyjscie", text, shadow);
  // The focus outline of a selected choice, shown on player 2's look for the picture's sake.
  outline(240, 59, 292, 70, text);
  return WritePreviewPng(dir + "/options.png", s, t, 2);
}

bool IntroPreviews(const std::string& dir, const std::string& sources) {
  const Picture intro = IntroPicture(sources);
  const ColourTable& t = Intro().table;
  bool ok = true;
  Picture shown(320, 200, 0);
  for (int k = 0; k < 5; ++k) {
    Picture part(320, 200, 0);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) part.Set(x, y, intro.At(x, k * 200 + y));
    // As the intro shows it: pictures 2 to 4 over the base, colour 0 letting it through.
    shown = k == 0 ? part : intro;
    if (k > 0) {
      shown = Picture(320, 200, 0);
      for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
          // Every later picture is merged with the first one, rows 0 to 199 of the strip, and not
          // with the picture shown before it. Only entry 0 lets it through, so black that should
          // cover needs another entry.
          const uint8_t p = part.At(x, y);
          shown.Set(x, y, p != 0 ? p : intro.At(x, y));
        }
    }
    ok &= WritePreviewPng(dir + "/intro-" + std::to_string(k + 1) + ".png", shown, t, 2);
  }
  return ok;
}

}  // namespace

// Loads both fonts once and runs every group even after a failure; the result is true only if all
// of them succeed.
bool WritePreviews(const std::string& dir, const std::string& sources) {
  const Font normal = Glyphs::Load(sources + "/fonts/normal.txt");
  const Font big = Glyphs::Load(sources + "/fonts/big.txt");
  bool ok = ContactSheets(dir, normal);
  ok &= CloseUp(dir);
  ok &= DuelPreviews(dir, big);
  ok &= OptionsPreview(dir, normal, big);
  ok &= IntroPreviews(dir, sources);
  return ok;
}

}  // namespace art
