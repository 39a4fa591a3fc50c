// The processor's drawing path: the picture enlarged sharply (scaling.h) straight into the
// window's surface, black bars around it. Where the surface, its size and the layout are those
// the picture was last drawn whole in, only the rows changed since are drawn and handed to the
// desktop; otherwise the whole window. Chosen where the X server has no direct rendering, as
// OpenGL would run on the processor there and cost far more.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hosts/window/display.h"
#include "hosts/window/scaling.h"
#include "hosts/window/window_log.h"

struct SDL_Window;
struct SDL_Surface;
struct SDL_Rect;

namespace pc::window {

class CpuDisplay final : public Display {
 public:
  // Drawing into `window`'s surface; nullptr, with the reason in `error`, when it has none.
  static std::unique_ptr<CpuDisplay> Open(SDL_Window* window, bool squarePixels, WindowLog log,
                                          std::string& error);
  ~CpuDisplay() override;
  CpuDisplay(const CpuDisplay&) = delete;
  CpuDisplay& operator=(const CpuDisplay&) = delete;

  void DrawDue() override;
  void Redraw() override { Draw(false); }
  std::string RendererName() const override { return "cpu"; }

 private:
  CpuDisplay(SDL_Window* window, bool squarePixels, WindowLog log);
  void Took() override {}
  // Everything, or (`onlyChanged`) the rows of `bands_` where the window still shows the rest.
  void Draw(bool onlyChanged);
  void DrawLegend(SDL_Surface* surface, const PictureLayout& layout, bool direct);
  void Blit(SDL_Surface* surface, const Legend::Rect& at, const uint32_t* pixels, bool direct);

  SDL_Window* window_;
  bool squarePixels_;
  WindowLog log_;
  SharpScaler scaler_;
  std::vector<RowBand> bands_;     // the rows to draw
  std::vector<SDL_Rect> rects_;    // the part of the window they cover
  std::vector<uint32_t> scratch_;  // for window surfaces of another pixel format
  // The window surface the picture was last drawn in whole: a picture whose surface, size and
  // layout are the same again only needs its changed rows.
  SDL_Surface* drawnSurface_ = nullptr;
  int drawnWidth_ = 0, drawnHeight_ = 0;
};

}  // namespace pc::window
