// The X server behind a window, where SDL runs on X11: the host asks it what SDL does not tell,
// whether it can draw with a graphics card and which socket its events come on, so that a wait
// sleeps on that socket to the microsecond, and the window's size as it really is. Kept apart
// from the host because the X headers define names that clash.
#pragma once

struct SDL_Window;

namespace pc::window {

class XConnection {
 public:
  XConnection() = default;
  ~XConnection();
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  // False when the window is not on an X server (or libX11 is not to be had).
  bool Open(SDL_Window* window);
  bool IsOpen() const { return display_ != nullptr; }

  // False on an X server without direct rendering (Xvfb, most remote displays), where OpenGL
  // would run on the processor and cost far more than drawing the picture there directly.
  bool HasDirectRendering() const;
  // The socket that becomes readable when the X server sends something.
  int Socket() const { return socket_; }
  // Events that Xlib has read from the socket already (a poll of the socket misses them).
  bool EventsWaiting() const;
  // The size of `window` in pixels as the X server has it: SDL takes a window switched to full
  // screen to be as large as the screen at once, whether or not a window manager makes it so.
  // False when it cannot be asked.
  bool WindowSize(SDL_Window* window, int& width, int& height) const;

 private:
  void* library_ = nullptr;
  void* display_ = nullptr;
  int socket_ = -1;
  int (*queryExtension_)(void*, const char*, int*, int*, int*) = nullptr;
  int (*eventsQueued_)(void*, int) = nullptr;
  int (*getGeometry_)(void*, unsigned long, unsigned long*, int*, int*, unsigned*, unsigned*,
                      unsigned*, unsigned*) = nullptr;
};

}  // namespace pc::window
