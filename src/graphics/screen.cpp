/*
 * Draws into whichever 64000-byte frame DrawTarget points at and copies finished frames to the
 * screen. InitGraphics must run before anything draws, since it gives the target its first value.
 * Lines, outlines and boxes leave clipping to PutPixel, while ClearBuffer and ShowBuffer handle
 * whole frames without a check.
 */
#include "graphics/screen.h"

#include <cstdlib>
#include <cstring>

#include "pc/pc.h"
#include "platform/runtime.h"
#include "platform/xms.h"

uint8_t* DrawTarget;
uint8_t* BackBuffer;
namespace {
const int zeroScreen = ZeroAtStart(DrawTarget) + ZeroAtStart(BackBuffer);

constexpr uint16_t kInputStatus1 = 0x3DA;
constexpr uint8_t kVerticalRetrace = 0x08;

int16_t Sign(int v) { return static_cast<int16_t>((v > 0) - (v < 0)); }
}  // namespace

void InitGraphics() {
  if (!XmsInit()) {
    ConsoleWriteLine("XMS not found.");
    EndProgram(0);
  }
  DrawTarget = pc::ScreenMemory();
}

// The clear goes to the current target, which is the screen only while SetDrawTarget has not
// redirected it.
void SetGraphicsMode() {
  pc::BiosSetVideoMode(0x13);
  ClearBuffer(0);
}

void SetTextMode() { pc::BiosSetVideoMode(0x03); }

void SetDrawTarget(uint8_t* frame) { DrawTarget = frame; }

void ClearBuffer(uint8_t colour) { std::memset(DrawTarget, colour, kFrameBytes); }

// An incremental line with an error term: the start value of the error is half the longest
// axis, truncated, and the diagonal step is taken when the error reaches the longest axis.
void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
  const auto dx = static_cast<int16_t>(x2 - x1);
  const auto dy = static_cast<int16_t>(y2 - y1);
  const int16_t diagonalX = Sign(dx), diagonalY = Sign(dy);
  int16_t straightX = Sign(dx), straightY = 0;
  int longest = std::abs(dx), shortest = std::abs(dy);
  // Equal lengths also come here, and every step is then diagonal because shortest equals longest.
  if (!(std::abs(dx) > std::abs(dy))) {
    straightX = 0;
    straightY = Sign(dy);
    longest = std::abs(dy);
    shortest = std::abs(dx);
  }
  // From (0,0) to (4,2) the error starts at 2 and the pixels are (0,0), (1,1), (2,1), (3,2) and
  // (4,2).
  int error = longest / 2;
  int16_t x = x1, y = y1;
  // The <= draws both end points, and a line of length zero still gives one pixel.
  for (int i = 0; i <= longest; ++i) {
    PutPixel(x, y, colour);
    error += shortest;
    if (error >= longest) {
      error -= longest;
      x = static_cast<int16_t>(x + diagonalX);
      y = static_cast<int16_t>(y + diagonalY);
    } else {
      x = static_cast<int16_t>(x + straightX);
      y = static_cast<int16_t>(y + straightY);
    }
  }
}

void DrawFrame(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
  const auto ux1 = static_cast<uint16_t>(x1), ux2 = static_cast<uint16_t>(x2);
  const auto uy1 = static_cast<uint16_t>(y1), uy2 = static_cast<uint16_t>(y2);
  if (ux1 <= ux2) {
    // The 32-bit counter lets the loop end when ux2 is 65535; a 16-bit one would wrap to 0 and
    // never stop.
    for (uint32_t x = ux1; x <= ux2; ++x) {
      PutPixel(static_cast<int16_t>(x), y1, colour);
      PutPixel(static_cast<int16_t>(x), y2, colour);
    }
  }
  if (uy1 <= uy2) {
    for (uint32_t y = uy1; y <= uy2; ++y) {
      PutPixel(x1, static_cast<int16_t>(y), colour);
      PutPixel(x2, static_cast<int16_t>(y), colour);
    }
  }
}

void FillBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
  const auto ux1 = static_cast<uint16_t>(x1), ux2 = static_cast<uint16_t>(x2);
  const auto uy1 = static_cast<uint16_t>(y1), uy2 = static_cast<uint16_t>(y2);
  // A box from x = -5 to 10 is dropped whole, as 65531 > 10, whereas one from 10 to 400 is cut at
  // the edge by PutPixel.
  if (ux1 > ux2 || uy1 > uy2) return;
  for (uint32_t x = ux1; x <= ux2; ++x)
    for (uint32_t y = uy1; y <= uy2; ++y)
      PutPixel(static_cast<int16_t>(x), static_cast<int16_t>(y), colour);
}

// The first loop lets a retrace already under way finish; without it the caller could get just the
// tail of one.
void WaitRetrace() {
  while ((pc::In(kInputStatus1) & kVerticalRetrace) != 0) pc::Halt();
  while ((pc::In(kInputStatus1) & kVerticalRetrace) == 0) pc::Halt();
}

void ShowBuffer(const uint8_t* frame) {
  WaitRetrace();
  std::memcpy(pc::ScreenMemory(), frame, kFrameBytes);
}
