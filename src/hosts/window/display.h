// What the window shows: one display, drawn either by the graphics card through SDL's renderer
// (gpu_display.h) or by the processor into the window's surface (cpu_display.h). The host opens
// one of the two with the window and, from then on, only hands it the PC's pictures and asks it
// to draw; both take the picture alike, into the picture state they share (picture_state.h),
// which also tells the host when a picture is due.
#pragma once

#include <cstdint>
#include <string>

#include "hosts/window/picture_state.h"
#include "pc/vga.h"

namespace pc::window {

class Display {
 public:
  Display() = default;
  virtual ~Display() = default;
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  // The picture as taken last, and whether it is due on the window.
  const PictureState& Picture() const { return picture_; }

  // Called by the host when the PC presents a picture (WindowHost::Present, PresentText); it is
  // drawn when the host next calls DrawDue. `whole`: the window is to be drawn whole with it.
  PictureState::Taken Take(const uint8_t* indices, int width, int height,
                           const DacRegisters& registers, uint64_t refreshUs, uint64_t realNowUs,
                           bool whole) {
    const PictureState::Taken taken =
        picture_.Take(indices, width, height, registers, refreshUs, realNowUs, whole);
    Took();
    return taken;
  }
  // Draws the picture due: the rows changed since the window last showed them where the path
  // can keep the rest, else the whole window. The host calls it when about to sleep, or when a
  // picture is overdue.
  virtual void DrawDue() = 0;
  // Draws the whole window again: exposed, resized, full screen toggled, render targets lost.
  virtual void Redraw() = 0;
  // "cpu", or the name of SDL's renderer.
  virtual std::string RendererName() const = 0;

 protected:
  // After each picture taken, with picture_.Changed() the bands it changed.
  virtual void Took() = 0;

  PictureState picture_;
};

}  // namespace pc::window
