// Whether the desktop behind a window can draw with a graphics card. Kept apart from the host
// because it looks past SDL at the X server, whose headers define names that clash.
#pragma once

struct SDL_Window;

namespace pc::window {

// False on an X server without direct rendering (Xvfb, most remote displays), where OpenGL
// would run on the processor and cost far more than drawing the picture there directly.
bool DesktopHasGpu(SDL_Window* window);

}  // namespace pc::window
