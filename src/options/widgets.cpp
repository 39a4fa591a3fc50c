/*
 * Draws the controls of the options screen and then, in mode wmSelected, lets the held keys change
 * the value or give a true result. Because drawing comes first, a value stepped here appears with
 * the next call. BuildMenuColours has to fill the shared MenuColours beforehand, as the widgets
 * hand its entries straight to the drawing calls.
 */
#include "options/widgets.h"

#include "graphics/font.h"
#include "graphics/palette.h"
#include "graphics/screen.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"

MenuColourSet MenuColours;
namespace {
const int zeroMenuColours = ZeroAtStart(MenuColours);

constexpr uint16_t kCounterPauseMs = 200;

// Coordinate sums are computed as int and narrowed back without a check, so x and y must leave
// room for the widget's size.
int16_t At(int v) { return static_cast<int16_t>(v); }

void FocusOutline(int16_t x, int16_t y) {
  DrawFrame(x, At(y - 1), At(x + 52), At(y + 10), MenuColours.colText);
}
}  // namespace

void BuildMenuColours() {
  MenuColours.colDim = NearestColour(44, 16, 8);
  MenuColours.colText = NearestColour(64, 60, 40);
  MenuColours.colShadow = NearestColour(52, 16, 8);
  MenuColours.colButtonFrame = NearestColour(52, 38, 16);
  MenuColours.colButtonFill = NearestColour(64, 60, 40);
  MenuColours.colButtonText = NearestColour(28, 2, 8);
  MenuColours.colButtonShadow = NearestColour(48, 30, 8);
  MenuColours.colRating = NearestColour(40, 40, 40);
  MenuColours.colRatingShadow = NearestColour(20, 20, 20);
}

void SliderWidget(int16_t x, int16_t y, uint8_t& value, WidgetMode mode) {
  // Two units make one pixel: 0 puts the marker at x + 2, 75 at x + 39 and 100 at x + 52, the
  // right end of the bar.
  const int16_t k = At(x + 2 + value / 2);
  const MenuColourSet& c = MenuColours;
  if (mode == wmSelected) DrawFrame(x, y, At(x + 54), At(y + 10), c.colText);
  const uint8_t bar = mode == wmDisabled ? c.colDim : c.colShadow;
  DrawFrame(At(x + 2), At(y + 4), At(x + 52), At(y + 6), bar);
  // At 0 and 1 the marker stands on the bar's left edge, and a fill from x + 3 would run
  // backwards.
  if (mode != wmDisabled && k >= x + 3) FillBox(At(x + 3), At(y + 5), k, At(y + 5), c.colText);
  DrawLine(k, At(y + 2), k, At(y + 8), mode == wmDisabled ? c.colDim : c.colText);
  if (mode != wmSelected) return;
  if (Held(scan::kPageDown) && value > 0) --value;
  if (Held(scan::kPageUp) && value < 100) ++value;
}

bool ButtonWidget(int16_t x, int16_t y, std::string_view text, bool big, WidgetMode mode) {
  const MenuColourSet& c = MenuColours;
  const Font& font = big ? BigFont : NormalFont;
  const auto textX = At(x + 3);
  if (mode == wmSelected) {
    DrawFrame(x, y, At(x + 100), At(y + 12), c.colButtonFrame);
    FillBox(At(x + 1), At(y + 1), At(x + 99), At(y + 11), c.colButtonFill);
    DrawText(textX, y, text, c.colButtonText, c.colButtonShadow, font);
    return Held(scan::kEnter);
  }
  DrawFrame(x, y, At(x + 100), At(y + 12), c.colDim);
  DrawText(textX, y, text, c.colText, c.colShadow, font);
  return false;
}

bool ChoiceWidget(int16_t x, int16_t y, std::string_view text, uint16_t pauseMs, WidgetMode mode) {
  const MenuColourSet& c = MenuColours;
  if (mode == wmSelected) FocusOutline(x, y);
  if (mode == wmDisabled) {
    DrawText(At(x + 2), At(y - 1), text, c.colShadow, c.colDim, NormalFont);
  } else {
    DrawText(At(x + 2), At(y - 1), text, c.colText, c.colShadow, NormalFont);
  }
  // The pause holds up the whole frame and spaces out the repeats while Enter stays down;
  // ButtonWidget has none and gives true on each call.
  if (mode != wmSelected || !Held(scan::kEnter)) return false;
  DelayMs(pauseMs);
  return true;
}

void CounterWidget(int16_t x, int16_t y, uint8_t& value, int16_t min, int16_t max,
                   WidgetMode mode) {
  const MenuColourSet& c = MenuColours;
  if (mode == wmSelected) FocusOutline(x, y);
  DrawText(At(x + 2), At(y - 1), IntToText(value), c.colText, c.colShadow, NormalFont);
  if (mode != wmSelected) return;
  // Widening to int16_t allows the comparison with signed limits. With min at least 0 and max at
  // most 255 the byte cannot wrap.
  if (Held(scan::kPageDown) && int16_t{value} > min) {
    --value;
    DelayMs(kCounterPauseMs);
  }
  if (Held(scan::kPageUp) && int16_t{value} < max) {
    ++value;
    DelayMs(kCounterPauseMs);
  }
}

std::string IntToText(int16_t n) { return std::to_string(n); }
