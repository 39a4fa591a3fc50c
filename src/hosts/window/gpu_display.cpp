#include "hosts/window/gpu_display.h"

#include <SDL.h>

#include <algorithm>
#include <cstddef>

#include "hosts/window/scaling.h"

namespace pc::window {

std::unique_ptr<GpuDisplay> GpuDisplay::Open(SDL_Window* window, bool vsync, bool squarePixels,
                                             WindowLog log, std::string& error) {
  // Owned from the start, so that each early return below lets the destructor free whatever has
  // been made by then.
  std::unique_ptr<GpuDisplay> display(new GpuDisplay(squarePixels, log));
  const Uint32 vsyncFlag = vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
  display->renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_TARGETTEXTURE | vsyncFlag);
  // Without target textures a second try asks for any renderer; `targets_` then makes Redraw skip
  // the sharp stage and scale the picture texture straight to its place.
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
  // SDL's OpenGL ES renderers, "opengles" and "opengles2", match this prefix as well.
  display->rowsFromBottom_ = display->RendererName().starts_with("opengl");
  return display;
}

GpuDisplay::~GpuDisplay() {
  if (legendCard_.texture != nullptr) SDL_DestroyTexture(legendCard_.texture);
  if (bannerCard_.texture != nullptr) SDL_DestroyTexture(bannerCard_.texture);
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
  // Reached with the first picture that is not 320x200, and again with each later one as long as
  // the texture could not be made.
  if (shown_ == nullptr) {
    textTexture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, width, height);
    if (textTexture_ != nullptr) SDL_SetTextureScaleMode(textTexture_, SDL_ScaleModeNearest);
    shown_ = textTexture_;
  }
  // Holds the whole picture, so that a band keeps its own offsets: rows 10 to 12 (end excluded) of
  // a 320 wide picture are pixels 3200 to 3839. Pixels outside the changed bands may be out of
  // date, but they are not handed over either.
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
  // The part of the output that the window shows: all of it, unless the window is smaller than
  // SDL takes it to be (SetWindowPixels). OpenGL counts the window's rows from the bottom, so
  // there the window shows the lowest rows of a taller output.
  int shownW = outW, shownH = outH, shownY = 0;
  if (windowWidth_ > 0 && windowHeight_ > 0) {
    shownW = std::min(windowWidth_, outW);
    shownH = std::min(windowHeight_, outH);
    if (rowsFromBottom_) shownY = outH - shownH;
  }
  const PictureLayout layout = LayOutPicture(shownW, shownH, squarePixels_, width, height);
  if (shownW != loggedShownW_ || shownH != loggedShownH_) {
    loggedShownW_ = shownW;
    loggedShownH_ = shownH;
    log_("output %dx%d, shown %dx%d from row %d", outW, outH, shownW, shownH, shownY);
  }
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
    const SDL_Rect place{layout.x, shownY + layout.y, layout.width, layout.height};
    SDL_RenderCopy(renderer_, source, nullptr, &place);
  }
  if (picture_.Have() && banner_.Shown()) DrawBanner(layout, shownY);
  if (legendShown_) DrawLegend(layout, shownY);
  SDL_RenderPresent(renderer_);
  picture_.Drawn();
}

// The legend's card, opaque, in a texture of its own drawn over the picture pixel for pixel.
void GpuDisplay::DrawLegend(const PictureLayout& layout, int shownY) {
  const Legend::Rect at = PlaceLegend(layout.x, layout.y, layout.width, layout.height, log_);
  DrawOver(legendCard_, at, legend_.Pixels(), LegendDrawn(), shownY);
}

// The banner, opaque, in a texture of its own over the bottom of the picture.
void GpuDisplay::DrawBanner(const PictureLayout& layout, int shownY) {
  const Legend::Rect at = PlaceBanner(layout.x, layout.y, layout.width, layout.height);
  DrawOver(bannerCard_, at, banner_.Pixels(), BannerDrawn(), shownY);
}

// Pixels of the host's own at `at`, through `card`'s texture: made for their size, handed the
// pixels when they were drawn anew (`drawn` counts the drawings), and drawn pixel for pixel.
void GpuDisplay::DrawOver(Card& card, const Legend::Rect& at, const uint32_t* pixels,
                          uint64_t drawn, int shownY) {
  if (at.width <= 0 || at.height <= 0) return;
  if (card.texture == nullptr || card.width != at.width || card.height != at.height) {
    if (card.texture != nullptr) SDL_DestroyTexture(card.texture);
    card.texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                     at.width, at.height);
    if (card.texture == nullptr) return;
    SDL_SetTextureScaleMode(card.texture, SDL_ScaleModeNearest);
    card.width = at.width;
    card.height = at.height;
    card.uploaded = 0;
  }
  if (card.uploaded != drawn) {
    SDL_UpdateTexture(card.texture, nullptr, pixels, at.width * 4);
    card.uploaded = drawn;
  }
  const SDL_Rect place{at.x, shownY + at.y, at.width, at.height};
  SDL_RenderCopy(renderer_, card.texture, nullptr, &place);
}

// The info starts zeroed, so a failed query leaves the name null and gives an empty string.
std::string GpuDisplay::RendererName() const {
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer_, &info);
  return info.name != nullptr ? info.name : "";
}

}  // namespace pc::window
