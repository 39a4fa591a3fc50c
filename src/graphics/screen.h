// The 320x200 frame with one palette index per pixel, the drawing target, the one clipped
// pixel write through which all drawing goes, lines, outlines, boxes, the retrace wait and the
// copy of a finished frame to the screen.
#pragma once

#include <cstdint>

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr uint32_t kFrameBytes = 64000;

// The frame that PutPixel, ClearBuffer and the whole-picture copy of DrawImage write.
extern uint8_t* DrawTarget;
// The frame every loop draws into; taken from the heap by StartUp.
extern uint8_t* BackBuffer;

// Needs an extended-memory driver ("XMS not found." and the end otherwise); the target becomes
// the screen memory.
void InitGraphics();
void SetGraphicsMode();
void SetTextMode();
void SetDrawTarget(uint8_t* frame);
void ClearBuffer(uint8_t colour);

// One pixel, dropped when outside the frame.
inline void PutPixel(int16_t x, int16_t y, uint8_t colour) {
  if (x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight)
    DrawTarget[y * kScreenWidth + x] = colour;
}

void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);
// Corners are compared as unsigned 16-bit values, so a negative corner counts as far right.
void DrawFrame(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);
void FillBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);

// Returns when a vertical retrace begins.
void WaitRetrace();
// Waits for the retrace, then copies the frame to the screen.
void ShowBuffer(const uint8_t* frame);
