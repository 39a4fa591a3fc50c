/*
 * Draws the fighters, their life markers and the message over whatever the frame already holds.
 * The fighters' state is only read here, while DrawMessage also uses up the countdown that
 * SetMessage starts, so it must run once per frame.
 */
#include "duel/duel_drawing.h"

#include "duel/fight_screen.h"
#include "graphics/font.h"
#include "graphics/image.h"
#include "graphics/palette.h"

std::array<Image, 6> CharacterSheets;
DuelMessageRecord DuelMessage;
namespace {
const int zeroDrawing = ZeroAtStart(CharacterSheets) + ZeroAtStart(DuelMessage);

constexpr int16_t kLifeRow = 193;
constexpr int16_t kMessageRow = 50;
constexpr int kDrawnCellRows = kCellHeight - 1;  // the last row of a cell is never drawn
}  // namespace

uint8_t DuelKeyColour() { return NearestColour(64, 20, 20); }

void DrawFighter(const Fighter& fighter) {
  const CharacterDef& def = CharacterOf(fighter);
  uint8_t cell = 0;
  // States count from 0 and frames from 1, hence the minus one; a pair outside these ranges keeps
  // cell 0.
  if (fighter.state < kStateCount && fighter.frame >= 1 && fighter.frame <= 10)
    cell = def.frameCells[fighter.state][fighter.frame - 1u];
  if (fighter.character < 1 || fighter.character > kCharacterCount) return;
  // The cells lie one below another in the sheet, so the cell number alone gives the top row.
  const auto top = static_cast<int16_t>(kCellHeight * cell);
  DrawImagePart(fighter.x, fighter.y, 0, top, kCellWidth - 1,
                static_cast<int16_t>(top + kDrawnCellRows - 1), fighter.facingRight == 0,
                DuelKeyColour(), CharacterSheets[fighter.character]);
}

void DrawLives(const Fighter& fighter) {
  for (int k = 1; k <= fighter.lives; ++k) {
    // Markers stand 8 pixels apart: the first two are at x 2 and 10 for player 1, at 308 and 300
    // for the other.
    const int x = fighter.player == 1 ? 8 * k - 6 : 316 - 8 * k;
    DrawImage(static_cast<int16_t>(x), kLifeRow, LifeImage);
  }
}

void SetMessage(std::string_view text, uint16_t frames) {
  DuelMessage.text.Assign(text);
  DuelMessage.framesLeft = frames;
}

void ClearMessage() {
  DuelMessage.text.Assign("");
  DuelMessage.framesLeft = 0;
}

void DrawMessage() {
  if (DuelMessage.framesLeft == 0) return;
  const uint16_t w = TextWidth(DuelMessage.text, BigFont);
  // Centred as unsigned 16-bit: a text wider than the screen lands far to the right.
  const auto x = static_cast<uint16_t>(static_cast<uint16_t>(320u - w) >> 1);
  DrawText(static_cast<int16_t>(x), kMessageRow, DuelMessage.text, NearestColour(44, 44, 44),
           NearestColour(22, 22, 22), BigFont);
  --DuelMessage.framesLeft;
}
