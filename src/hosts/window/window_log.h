// --log: what the window does (the renderer, full screen, pads, focus), one line each on standard
// error. The host and its parts each hold one, on or off as the program asked.
#pragma once

#include <cstdarg>
#include <cstdio>

namespace pc::window {

class WindowLog {
 public:
  explicit WindowLog(bool on = false) : on_(on) {}

  // The compiler checks each format against its arguments.
  __attribute__((format(printf, 2, 3))) void operator()(const char* format, ...) const {
    if (!on_) return;
    std::fprintf(stderr, "window: ");
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
  }

 private:
  bool on_;
};

}  // namespace pc::window
