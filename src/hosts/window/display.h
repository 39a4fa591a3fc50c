// What the window shows: one display, drawn either by the graphics card through SDL's renderer
// (gpu_display.h) or by the processor into the window's surface (cpu_display.h). The host opens
// one of the two with the window and, from then on, only hands it the PC's pictures and asks it
// to draw; both take the picture alike, into the picture state they share (picture_state.h),
// which also tells the host when a picture is due. Over the picture, when the player has called
// it up, they draw the key legend (legend.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/window/banner.h"
#include "hosts/window/legend.h"
#include "hosts/window/picture_state.h"
#include "hosts/window/window_log.h"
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
  // Draws the whole window again: exposed, resized, full screen toggled, render targets lost,
  // the legend shown or put away.
  virtual void Redraw() = 0;
  // "cpu", or the name of SDL's renderer.
  virtual std::string RendererName() const = 0;

  // The banner over the bottom of the picture (banner.h) from the next drawing on; no lines, no
  // banner. True when it changed: the host then has the window drawn whole.
  bool SetBanner(std::vector<std::string> lines) { return banner_.SetLines(std::move(lines)); }
  const Banner& TheBanner() const { return banner_; }

  // The legend of a duel over the network (this player's own keys) or of the game alone.
  void SetLegendKind(LegendKind kind) { legend_.SetKind(kind); }

  // The key legend over the picture from the next drawing on, or no more.
  void ShowLegend(bool shown) { legendShown_ = shown; }
  bool LegendShown() const { return legendShown_; }
  // The window's size in pixels as the desktop has it, where SDL's own figures can be wrong: SDL
  // takes a window switched to full screen to be as large as the screen at once, and with no
  // window manager to make it so the window keeps its size. The display then draws into the
  // part of its surface or its renderer's output that the window shows. 0 x 0: SDL's figures
  // stand.
  void SetWindowPixels(int width, int height) {
    windowWidth_ = width;
    windowHeight_ = height;
  }

 protected:
  // After each picture taken, with picture_.Changed() the bands it changed.
  virtual void Took() = 0;

  // Lays the legend out for the picture's place in the window (x, y, width, height in the
  // window's pixels) and gives the card's place in the window; the log says where it went
  // whenever that changed. LegendDrawn() counts the cards drawn anew.
  Legend::Rect PlaceLegend(int x, int y, int width, int height, const WindowLog& log) {
    if (legend_.Prepare(width, height)) ++legendDrawn_;
    Legend::Rect at = legend_.Place();
    at.x += x;
    at.y += y;
    if (!(at == legendAt_)) {
      legendAt_ = at;
      log("legend %dx%d at (%d, %d), glyphs 8x%d times %d%s", at.width, at.height, at.x, at.y,
          legend_.GlyphHeight(), legend_.Scale(), legend_.Shrunk() ? ", shrunk" : "");
    }
    return at;
  }
  uint64_t LegendDrawn() const { return legendDrawn_; }
  // Lays the banner out for the picture's place in the window and gives its place in the
  // window (an empty one where it has no room); BannerDrawn() counts the banners drawn anew.
  Legend::Rect PlaceBanner(int x, int y, int width, int height) {
    if (banner_.Prepare(width, height)) ++bannerDrawn_;
    Legend::Rect at = banner_.Place();
    at.x += x;
    at.y += y;
    return at;
  }
  uint64_t BannerDrawn() const { return bannerDrawn_; }

  PictureState picture_;
  Legend legend_;  // laid out for the picture's place in the window
  bool legendShown_ = false;
  Banner banner_;
  int windowWidth_ = 0, windowHeight_ = 0;

 private:
  Legend::Rect legendAt_;
  uint64_t legendDrawn_ = 0;
  uint64_t bannerDrawn_ = 0;
};

}  // namespace pc::window
