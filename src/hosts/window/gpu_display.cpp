#include "hosts/window/gpu_display.h"

#include <SDL.h>

#include <cstddef>

#include "hosts/window/scaling.h"

namespace pc::window {

std::unique_ptr<GpuDisplay> GpuDisplay::Open(SDL_Window* window, bool vsync, bool squarePixels,
                                             WindowLog log, std::string& error) {
  std::unique_ptr<GpuDisplay> display(new GpuDisplay(squarePixels, log));
  const Uint32 vsyncFlag = vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
  display->renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_TARGETTEXTURE | vsyncFlag);
  if (display->renderer_ == nullptr) {
    display->targets_ = false;
    display->renderer_ = SDL_CreateRenderer(window, -1, vsyncFlag);
  }
  if (display->renderer_ == nullptr) {
    error = std::string("no renderer: ") + SDL_GetError();
    return nullptr;
  }
  display->graphicsTexture_ = SDL_CreateTexture(display->renderer_, SDL_PIXELFORMAT_ARGB8888,
                                                SDL_TEXTUREACCESS_STREAMING, 320, 200);
  if (display->graphicsTexture_ == nullptr) {
    error = std::string("no texture: ") + SDL_GetError();
    return nullptr;
  }
  SDL_SetTextureScaleMode(display->graphicsTexture_, SDL_ScaleModeNearest);
  display->shown_ = display->graphicsTexture_;
  return display;
}

GpuDisplay::~GpuDisplay() {
  if (sharp_ != nullptr) SDL_DestroyTexture(sharp_);
  if (graphicsTexture_ != nullptr) SDL_DestroyTexture(graphicsTexture_);
  if (textTexture_ != nullptr) SDL_DestroyTexture(textTexture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
}

// The graphics picture and the text screen each have a texture of their size; each changed band
// is converted and handed over alone.
void GpuDisplay::Took() {
  const int width = picture_.Width(), height = picture_.Height();
  const auto rowSize = static_cast<std::size_t>(width);
  shown_ = width == 320 && height == 200 ? graphicsTexture_ : textTexture_;
  if (shown_ == nullptr) {
    textTexture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, width, height);
    if (textTexture_ != nullptr) SDL_SetTextureScaleMode(textTexture_, SDL_ScaleModeNearest);
    shown_ = textTexture_;
  }
  pixels_.resize(rowSize * static_cast<std::size_t>(height));
  const uint8_t* indices = picture_.Indices();
  const uint32_t* colours = picture_.Colours();
  for (const auto& [first, end] : picture_.Changed()) {
    const std::size_t from = static_cast<std::size_t>(first) * rowSize;
    const std::size_t to = static_cast<std::size_t>(end) * rowSize;
    for (std::size_t i = from; i < to; ++i) pixels_[i] = colours[indices[i]];
    const SDL_Rect rows{0, first, width, end - first};
    if (shown_ != nullptr) SDL_UpdateTexture(shown_, &rows, pixels_.data() + from, width * 4);
  }
}

// The picture texture, enlarged by whole multiples into `sharp_` without smoothing, then
// smoothed once to its place on the drawable, with black bars around it.
void GpuDisplay::Redraw() {
  const int width = picture_.Width(), height = picture_.Height();
  int outW = 0, outH = 0;
  SDL_GetRendererOutputSize(renderer_, &outW, &outH);
  const PictureLayout layout = LayOutPicture(outW, outH, squarePixels_, width, height);
  SDL_Texture* source = shown_;
  if (targets_ && picture_.Have()) {
    if (sharp_ == nullptr || sharpScaleX_ != layout.scaleX || sharpScaleY_ != layout.scaleY ||
        sharpWidth_ != width) {
      if (sharp_ != nullptr) SDL_DestroyTexture(sharp_);
      sharp_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                 width * layout.scaleX, height * layout.scaleY);
      sharpScaleX_ = layout.scaleX;
      sharpScaleY_ = layout.scaleY;
      sharpWidth_ = width;
      if (sharp_ != nullptr) SDL_SetTextureScaleMode(sharp_, SDL_ScaleModeLinear);
      log_("drawable %dx%d, picture %dx%d at (%d, %d) from %dx%d", outW, outH, layout.width,
           layout.height, layout.x, layout.y, width * layout.scaleX, height * layout.scaleY);
    }
    if (sharp_ != nullptr && SDL_SetRenderTarget(renderer_, sharp_) == 0) {
      SDL_RenderCopy(renderer_, shown_, nullptr, nullptr);
      SDL_SetRenderTarget(renderer_, nullptr);
      source = sharp_;
    }
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (picture_.Have()) {
    const SDL_Rect place{layout.x, layout.y, layout.width, layout.height};
    SDL_RenderCopy(renderer_, source, nullptr, &place);
  }
  SDL_RenderPresent(renderer_);
  picture_.Drawn();
}

std::string GpuDisplay::RendererName() const {
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer_, &info);
  return info.name != nullptr ? info.name : "";
}

}  // namespace pc::window
