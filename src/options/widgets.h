// The options screen's immediate-mode widgets: each call draws the widget for this frame and,
// when it is the one under the cursor, reacts to the keys held at that moment. They keep no
// state; the caller passes the value on every frame.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum WidgetMode : uint8_t { wmDisabled = 0, wmNormal = 1, wmSelected = 2 };

// The colours the widgets draw in, looked up in the options screen's palette.
struct MenuColourSet {
  uint8_t colDim;
  uint8_t colText;
  uint8_t colShadow;
  uint8_t colButtonFrame;
  uint8_t colButtonFill;
  uint8_t colButtonText;
  uint8_t colButtonShadow;
  uint8_t colRating;
  uint8_t colRatingShadow;
};
extern MenuColourSet MenuColours;

// Must follow the loading of the options screen's palette: NearestColour searches the hardware.
void BuildMenuColours();

// A bar for a percentage 0 to 100; Page Down and Page Up move it one unit a frame.
void SliderWidget(int16_t x, int16_t y, uint8_t& value, WidgetMode mode);
// True when selected and Enter is held.
bool ButtonWidget(int16_t x, int16_t y, std::string_view text, bool big, WidgetMode mode);
// True when selected and Enter is held, after a pause of `pauseMs`.
bool ChoiceWidget(int16_t x, int16_t y, std::string_view text, uint16_t pauseMs, WidgetMode mode);
// A whole number stepped between min and max, 200 ms a step.
void CounterWidget(int16_t x, int16_t y, uint8_t& value, int16_t min, int16_t max, WidgetMode mode);
std::string IntToText(int16_t n);
