#include "hosts/window/x_connection.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

namespace pc::window {

XConnection::~XConnection() {
  if (library_ != nullptr) dlclose(library_);
}

bool XConnection::Open(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
    return false;
  // SDL itself loads libX11 at run time; the host does the same for its questions.
  library_ = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
  if (library_ == nullptr) return false;
  auto connectionNumber = reinterpret_cast<int (*)(void*)>(dlsym(library_, "XConnectionNumber"));
  queryExtension_ = reinterpret_cast<decltype(queryExtension_)>(dlsym(library_, "XQueryExtension"));
  eventsQueued_ = reinterpret_cast<decltype(eventsQueued_)>(dlsym(library_, "XEventsQueued"));
  if (connectionNumber == nullptr || queryExtension_ == nullptr || eventsQueued_ == nullptr)
    return false;
  getGeometry_ = reinterpret_cast<decltype(getGeometry_)>(dlsym(library_, "XGetGeometry"));
  display_ = info.info.x11.display;
  socket_ = connectionNumber(display_);
  return true;
#else
  (void)window;
  return false;
#endif
}

bool XConnection::HasDirectRendering() const {
  if (display_ == nullptr) return true;  // not X: Wayland, Windows and macOS have their cards
  int opcode = 0, event = 0, error = 0;
  return queryExtension_(display_, "DRI3", &opcode, &event, &error) != 0 ||
         queryExtension_(display_, "DRI2", &opcode, &event, &error) != 0;
}

bool XConnection::EventsWaiting() const {
  constexpr int kQueuedAlready = 0;  // look at Xlib's queue without reading the socket
  return display_ != nullptr && eventsQueued_(display_, kQueuedAlready) > 0;
}

bool XConnection::WindowSize(SDL_Window* window, int& width, int& height) const {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (display_ == nullptr || getGeometry_ == nullptr) return false;
  // Asked anew each time: SDL makes a new X window for OpenGL when the renderer is made.
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
    return false;
  unsigned long root = 0;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  if (getGeometry_(display_, info.info.x11.window, &root, &x, &y, &w, &h, &border, &depth) == 0)
    return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
#else
  (void)window;
  (void)width;
  (void)height;
  return false;
#endif
}

}  // namespace pc::window
