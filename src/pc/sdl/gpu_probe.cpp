/*
 * Asks the X server behind an SDL window whether it offers DRI3 or DRI2, and answers yes whenever
 * the question cannot be put.
 */
#include "pc/sdl/gpu_probe.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <cstring>

namespace pc::window {

bool DesktopHasGpu(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  // SDL checks this version to know the struct's layout, so it must be set before the call.
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
    return true;
  // SDL itself loads libX11 at run time; so do we, for one question.
  void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
  if (x11 == nullptr) return true;
  using QueryExtension = int (*)(Display*, const char*, int*, int*, int*);
  auto query = reinterpret_cast<QueryExtension>(dlsym(x11, "XQueryExtension"));
  bool direct = true;
  if (query != nullptr) {
    int opcode = 0, event = 0, error = 0;
    // Either extension is enough; the three output numbers are required but unused.
    direct = query(info.info.x11.display, "DRI3", &opcode, &event, &error) != 0 ||
             query(info.info.x11.display, "DRI2", &opcode, &event, &error) != 0;
  }
  dlclose(x11);
  return direct;
#else
  (void)window;
  return true;
#endif
}

}  // namespace pc::window
