// The graphics card's drawing path: the picture in a streaming texture of its size (320x200,
// or 720x400 for the text screen), enlarged by whole multiples into a target texture without
// smoothing, then smoothed once to its place in the window by SDL's renderer, with black bars
// around it. Each picture taken hands the texture only its changed rows; each drawing draws the
// whole window, as a renderer presents whole frames.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hosts/window/display.h"
#include "hosts/window/scaling.h"
#include "hosts/window/window_log.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace pc::window {

class GpuDisplay final : public Display {
 public:
  // A renderer for `window` (waiting for the desktop's refresh with `vsync`); nullptr, with the
  // reason in `error`, when SDL has none or no texture for it.
  static std::unique_ptr<GpuDisplay> Open(SDL_Window* window, bool vsync, bool squarePixels,
                                          WindowLog log, std::string& error);
  ~GpuDisplay() override;
  GpuDisplay(const GpuDisplay&) = delete;
  GpuDisplay& operator=(const GpuDisplay&) = delete;

  void DrawDue() override { Redraw(); }
  void Redraw() override;
  std::string RendererName() const override;

 private:
  GpuDisplay(bool squarePixels, WindowLog log) : squarePixels_(squarePixels), log_(log) {}
  void Took() override;
  void DrawLegend(const PictureLayout& layout, int shownY);
  void DrawBanner(const PictureLayout& layout, int shownY);
  // A texture of the host's own pixels (the legend's card, the banner) at its size in the
  // window, and the drawing of them it was last handed.
  struct Card {
    SDL_Texture* texture = nullptr;
    int width = 0, height = 0;
    uint64_t uploaded = 0;
  };
  void DrawOver(Card& card, const Legend::Rect& at, const uint32_t* pixels, uint64_t drawn,
                int shownY);

  bool squarePixels_;
  WindowLog log_;
  SDL_Renderer* renderer_ = nullptr;
  bool targets_ = true;                     // the renderer can draw into textures
  SDL_Texture* graphicsTexture_ = nullptr;  // 320x200, the screen through the colour registers
  SDL_Texture* textTexture_ = nullptr;      // 720x400, the text screen, made when first shown
  SDL_Texture* shown_ = nullptr;            // one of the two
  SDL_Texture* sharp_ = nullptr;  // the picture enlarged by whole multiples, without smoothing
  int sharpScaleX_ = 0, sharpScaleY_ = 0, sharpWidth_ = 0;
  std::vector<uint32_t> pixels_;  // for the texture, 0xAARRGGBB
  // The renderer draws through OpenGL, whose window rows count from the bottom.
  bool rowsFromBottom_ = false;
  int loggedShownW_ = 0, loggedShownH_ = 0;
  Card legendCard_;  // the legend's card
  Card bannerCard_;  // the banner
};

}  // namespace pc::window
