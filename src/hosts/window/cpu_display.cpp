/*
 * Draws the picture with the processor into the window's surface and hands the result to the
 * desktop. DrawDue chooses between the whole window and the changed bands, and Draw falls back to
 * the whole whenever the surface can no longer be relied on to hold the rest. The picture goes in
 * first, then the banner, then the legend, so each covers what came before. The surface and size
 * remembered after a whole drawing are what let a later one be partial.
 */
#include "hosts/window/cpu_display.h"

#include <SDL.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace pc::window {

CpuDisplay::CpuDisplay(SDL_Window* window, bool squarePixels, WindowLog log)
    : window_(window), squarePixels_(squarePixels), log_(log) {}

// The surface is the window's: SDL frees it with the window.
CpuDisplay::~CpuDisplay() = default;

std::unique_ptr<CpuDisplay> CpuDisplay::Open(SDL_Window* window, bool squarePixels, WindowLog log,
                                             std::string& error) {
  // Straight into the window's surface, which SDL must not turn into an OpenGL texture.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // Only a test that the window has a surface: the pointer is not kept, and Draw asks for it again
  // each time.
  if (SDL_GetWindowSurface(window) == nullptr) {
    error = std::string("no window surface: ") + SDL_GetError();
    return nullptr;
  }
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<CpuDisplay>(new CpuDisplay(window, squarePixels, log));
}

// A whole drawing marks the picture as drawn inside Draw. The partial one returns before that
// point, so it is marked here. bands_ has to be filled before Draw(true), which reads it.
void CpuDisplay::DrawDue() {
  if (picture_.WholeDue()) {
    Draw(false);
    return;
  }
  picture_.DirtyBands(bands_);
  Draw(true);
  picture_.Drawn();
}

void CpuDisplay::Draw(bool onlyChanged) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);  // a new one after each resize
  if (surface == nullptr) return;
  // The part of the surface that the window shows: all of it, unless the window is smaller than
  // SDL takes it to be (SetWindowPixels); the surface goes to the window from its top left.
  const int shownWidth = windowWidth_ > 0 ? std::min(windowWidth_, surface->w) : surface->w;
  // For a surface of 1920x1080 in a window that is still 640x400, the picture is laid out within
  // the top left 640x400. A size of 0 leaves the surface's own.
  const int shownHeight = windowHeight_ > 0 ? std::min(windowHeight_, surface->h) : surface->h;
  const bool have = picture_.Have();
  const int width = picture_.Width(), height = picture_.Height();
  const PictureLayout layout = LayOutPicture(shownWidth, shownHeight, squarePixels_, width, height);
  // The scaler is prepared again only for a new layout. The rows already in the surface then lie
  // in the wrong place, so the whole window is drawn.
  if (!(scaler_.Layout() == layout)) {
    scaler_.Prepare(layout);
    onlyChanged = false;
    log_("surface %dx%d, shown %dx%d, picture %dx%d at (%d, %d) from %dx%d", surface->w, surface->h,
         shownWidth, shownHeight, layout.width, layout.height, layout.x, layout.y,
         width * layout.scaleX, height * layout.scaleY);
  }
  const Uint32 format = surface->format->format;
  // Both formats hold red, green and blue where the scaler's 0xAARRGGBB pixels have them, so it
  // can write straight into the surface; any other format needs a conversion.
  const bool direct = format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
  // The legend and the banner cover changed rows too: with one up, the window is drawn whole.
  if (!have || !direct || legendShown_ || banner_.Shown() || surface != drawnSurface_ ||
      surface->w != drawnWidth_ || surface->h != drawnHeight_)
    onlyChanged = false;
  const Uint32 black = SDL_MapRGB(surface->format, 0, 0, 0);
  if (!have) {
    SDL_FillRect(surface, nullptr, black);
  } else {
    if (!onlyChanged) {
      // A picture of 640x480 at (0, 60) in a surface of 640x600 gives bars 60 high above and
      // below; the side bars have no width and are skipped. The bars reach to the edge of the
      // surface, not just of the part shown.
      const SDL_Rect bars[] = {
          {0, 0, surface->w, layout.y},
          {0, layout.y + layout.height, surface->w, surface->h - layout.y - layout.height},
          {0, layout.y, layout.x, layout.height},
          {layout.x + layout.width, layout.y, surface->w - layout.x - layout.width, layout.height}};
      for (const SDL_Rect& bar : bars)
        if (bar.w > 0 && bar.h > 0) SDL_FillRect(surface, &bar, black);
    }
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    // Rows lie pitch bytes apart, which can be more than the width of the pixels, so addresses are
    // reckoned with the pitch.
    auto* corner = static_cast<uint8_t*>(surface->pixels) + layout.y * surface->pitch +
                   layout.x * surface->format->BytesPerPixel;
    const uint8_t* indices = picture_.Indices();
    const uint32_t* colours = picture_.Colours();
    if (!direct) {
      // Scaled as ARGB into memory of its own first, then converted into the surface's format.
      // This path scales the whole picture, which is why such a format rules out a partial
      // drawing.
      scratch_.resize(static_cast<std::size_t>(layout.width) * layout.height);
      scaler_.Scale(indices, colours, scratch_.data(), layout.width);
      SDL_ConvertPixels(layout.width, layout.height, SDL_PIXELFORMAT_ARGB8888, scratch_.data(),
                        layout.width * 4, format, corner, surface->pitch);
    } else if (!onlyChanged) {
      // The scaler counts the distance between rows in 32-bit pixels, the surface in bytes, hence
      // the division by 4.
      scaler_.Scale(indices, colours, reinterpret_cast<uint32_t*>(corner), surface->pitch / 4);
    } else {
      rects_.clear();
      for (const auto& [first, end] : bands_) {
        const SharpScaler::Rows rows = scaler_.ScaleRows(
            indices, colours, first, end, reinterpret_cast<uint32_t*>(corner), surface->pitch / 4);
        // Bands are rows of the PC's picture, while the result is rows of the enlarged one,
        // counted from its top. Rows 24 to 36 with layout.y at 60 give a rectangle at y 84, 12
        // high. A band that covers no enlarged row adds none.
        if (rows.end > rows.first)
          rects_.push_back(
              SDL_Rect{layout.x, layout.y + rows.first, layout.width, rows.end - rows.first});
      }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  }
  if (have && banner_.Shown()) {
    const Legend::Rect at = PlaceBanner(layout.x, layout.y, layout.width, layout.height);
    // PlaceBanner adds the picture's corner even to an empty place, so only width and height tell
    // whether there is a banner to copy.
    if (at.width > 0 && at.height > 0) Blit(surface, at, banner_.Pixels(), direct);
  }
  if (legendShown_) DrawLegend(surface, layout, direct);
  // The remembered surface and size stay as they are, since a partial drawing requires them to be
  // the same already.
  if (onlyChanged) {
    if (!rects_.empty())
      SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
    return;
  }
  SDL_UpdateWindowSurface(window_);
  picture_.Drawn();
  // Without a picture the window is only black, so nothing is remembered and the first picture is
  // drawn whole.
  drawnSurface_ = have ? surface : nullptr;
  drawnWidth_ = surface->w;
  drawnHeight_ = surface->h;
}

// The legend's card, opaque, over the picture in the surface.
void CpuDisplay::DrawLegend(SDL_Surface* surface, const PictureLayout& layout, bool direct) {
  const Legend::Rect at = PlaceLegend(layout.x, layout.y, layout.width, layout.height, log_);
  Blit(surface, at, legend_.Pixels(), direct);
}

// Opaque pixels of the host's own (0xAARRGGBB, at.width a row) into the surface at `at`.
void CpuDisplay::Blit(SDL_Surface* surface, const Legend::Rect& at, const uint32_t* pixels,
                      bool direct) {
  // Locks for itself, so callers must have released their own lock on the surface first, as Draw
  // does.
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  auto* corner = static_cast<uint8_t*>(surface->pixels) + at.y * surface->pitch +
                 at.x * surface->format->BytesPerPixel;
  if (direct) {
    // Copied row by row because the source rows are packed at at.width pixels while those of the
    // surface lie a pitch apart.
    const auto rowBytes = static_cast<std::size_t>(at.width) * 4;
    for (int row = 0; row < at.height; ++row)
      std::memcpy(corner + row * surface->pitch, pixels + static_cast<std::size_t>(row) * at.width,
                  rowBytes);
  } else {
    SDL_ConvertPixels(at.width, at.height, SDL_PIXELFORMAT_ARGB8888, pixels, at.width * 4,
                      surface->format->format, corner, surface->pitch);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
}

}  // namespace pc::window
