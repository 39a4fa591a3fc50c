#include "hosts/window/window_host.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "hosts/common/frame_log.h"
#include "hosts/common/gamepad.h"
#include "hosts/common/input_path.h"
#include "hosts/common/key_feed.h"
#include "hosts/common/output_file.h"
#include "hosts/common/paced_clock.h"
#include "hosts/common/physical_keys.h"
#include "hosts/common/row_bands.h"
#include "hosts/window/scaling.h"
#include "hosts/window/x_connection.h"
#include "pc/vga.h"

namespace pc::window {

namespace {

// The physical-key table names keys by USB HID usages; SDL's scancodes are those numbers.
namespace sc = hid;
static_assert(sc::kA == SDL_SCANCODE_A && sc::kZ == SDL_SCANCODE_Z);
static_assert(sc::k1 == SDL_SCANCODE_1 && sc::k0 == SDL_SCANCODE_0);
static_assert(sc::kReturn == SDL_SCANCODE_RETURN && sc::kEscape == SDL_SCANCODE_ESCAPE);
static_assert(sc::kSpace == SDL_SCANCODE_SPACE && sc::kCapsLock == SDL_SCANCODE_CAPSLOCK);
static_assert(sc::kNonUsHash == SDL_SCANCODE_NONUSHASH && sc::kSlash == SDL_SCANCODE_SLASH);
static_assert(sc::kF1 == SDL_SCANCODE_F1 && sc::kF10 == SDL_SCANCODE_F10);
static_assert(sc::kF11 == SDL_SCANCODE_F11 && sc::kF12 == SDL_SCANCODE_F12);
static_assert(sc::kPrintScreen == SDL_SCANCODE_PRINTSCREEN && sc::kPause == SDL_SCANCODE_PAUSE);
static_assert(sc::kPageUp == SDL_SCANCODE_PAGEUP && sc::kPageDown == SDL_SCANCODE_PAGEDOWN);
static_assert(sc::kRight == SDL_SCANCODE_RIGHT && sc::kLeft == SDL_SCANCODE_LEFT);
static_assert(sc::kDown == SDL_SCANCODE_DOWN && sc::kUp == SDL_SCANCODE_UP);
static_assert(sc::kNumLock == SDL_SCANCODE_NUMLOCKCLEAR &&
              sc::kKeypadEnter == SDL_SCANCODE_KP_ENTER);
static_assert(sc::kKeypad1 == SDL_SCANCODE_KP_1 && sc::kKeypad0 == SDL_SCANCODE_KP_0);
static_assert(sc::kKeypadPeriod == SDL_SCANCODE_KP_PERIOD);
static_assert(sc::kNonUsBackslash == SDL_SCANCODE_NONUSBACKSLASH);
static_assert(sc::kApplication == SDL_SCANCODE_APPLICATION);
static_assert(sc::kLeftCtrl == SDL_SCANCODE_LCTRL && sc::kRightGui == SDL_SCANCODE_RGUI);
static_assert(sc::kRightCtrl == SDL_SCANCODE_RCTRL && sc::kLeftAlt == SDL_SCANCODE_LALT);

// Set by SIGINT and SIGTERM; the host passes it on at its next chance.
volatile std::sig_atomic_t closeSignalled = 0;
extern "C" void OnCloseSignal(int) { closeSignalled = 1; }

// How long a report of Caps Lock is held where the desktop cannot say how long the key is.
constexpr uint64_t kCapsTapUs = 150000;
// Below this much time to the deadline the host sleeps without watching the desktop, so that
// it wakes on time for a retrace edge: SDL's waits count in whole milliseconds.
constexpr uint64_t kFineSleepUs = 2000;
// With a gamepad open SDL cannot wait for events and would poll every millisecond; the host
// then sleeps in steps of this length instead.
constexpr uint64_t kPadPollUs = 5000;
// PollInput runs at every point where the PC runs; it looks at the desktop at most this often.
// (While the game waits, the desktop wakes the host at once.)
constexpr uint64_t kPollIntervalUs = 3000;
// SDL would look for new gamepads at every look at the desktop (a system call each time); the
// host has it look this often instead.
constexpr uint64_t kPadSearchUs = 100000;
// The host sleeps at least a refresh of the display at a time: the waits whose deadlines fall
// within it end together when it wakes, the clock trailing real time by that much at most (a
// picture is on the display at its next refresh either way). The refresh the display reports,
// within these bounds; this one when it reports none.
constexpr uint64_t kShortestSleepUs = 16667;
constexpr uint64_t kShortestSleepMinUs = 4000, kShortestSleepMaxUs = 20000;
// A screen that has not changed for this long is still: the host then sleeps two refreshes at
// a time (below the clock's greatest lag), as nobody can see it trail. Input still wakes it
// at once, and the first picture that changes by itself comes a refresh late at most.
constexpr uint64_t kStillAfterUs = 250000;
static_assert(2 * kShortestSleepMaxUs < kGreatestLagUs);
// For this long after a key the host wakes for every deadline again: the byte's way over the
// link and the game's answer on the screen come as soon as they can.
constexpr uint64_t kPromptAfterKeyUs = 100000;

std::optional<PadControl> PadButton(uint8_t button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A:
      return PadControl::kA;
    case SDL_CONTROLLER_BUTTON_B:
      return PadControl::kB;
    case SDL_CONTROLLER_BUTTON_X:
      return PadControl::kX;
    case SDL_CONTROLLER_BUTTON_Y:
      return PadControl::kY;
    case SDL_CONTROLLER_BUTTON_BACK:
      return PadControl::kBack;
    case SDL_CONTROLLER_BUTTON_START:
      return PadControl::kStart;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
      return PadControl::kLeftShoulder;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
      return PadControl::kRightShoulder;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
      return PadControl::kDpadUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
      return PadControl::kDpadDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
      return PadControl::kDpadLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
      return PadControl::kDpadRight;
    default:
      return std::nullopt;
  }
}

}  // namespace

struct WindowHost::Impl {
  WindowOptions options;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* picture = nullptr;             // 320x200, the screen through the colour registers
  SDL_Texture* textPicture = nullptr;         // 720x400, the text screen, made when first shown
  SDL_Texture* shown = nullptr;               // one of the two
  int sourceWidth = 320, sourceHeight = 200;  // the size of the picture shown
  SDL_Texture* sharp = nullptr;  // the picture enlarged by whole multiples, without smoothing
  int sharpScaleX = 0, sharpScaleY = 0, sharpWidth = 0;
  bool targets = true;  // the renderer can draw into textures
  bool cpuDrawing = false;
  window::XConnection x;
  window::SharpScaler scaler;
  // The picture as last presented (sourceWidth x sourceHeight colour register numbers), its
  // colour registers and the 256 pixels 0xAARRGGBB they make (built again only when the
  // registers change).
  std::vector<uint8_t> frame;
  DacRegisters dac{};
  std::array<uint32_t, 256> colours{};
  // The source rows that changed with the last picture.
  std::vector<RowBand> changed;
  std::vector<SDL_Rect> changedRects;  // the part of the window they cover
  std::vector<uint32_t> pixels;        // for the texture, 0xAARRGGBB
  std::vector<uint32_t> scratch;       // for window surfaces of another pixel format
  // The window surface the picture was last drawn in whole: a picture whose surface, size and
  // layout are the same again only needs its changed rows.
  SDL_Surface* drawnSurface = nullptr;
  int drawnWidth = 0, drawnHeight = 0;
  bool havePicture = false;
  bool redrawWanted = false;
  // A picture taken and not drawn yet: it is drawn when the host is about to sleep, so that of
  // the pictures of one wake-up (the clock catching up) only the last is drawn.
  bool pictureDue = false;
  bool wholeDue = false;      // ... and the whole window with it
  uint64_t dueSinceUs = 0;    // real time the first of them was taken
  uint64_t dueRefreshUs = 0;  // the refresh of the last
  uint64_t changedUs = 0;     // real time the screen last changed
  // A picture due for a refresh of the display and more: the program has been busy since.
  bool PictureOverdue(uint64_t now) const {
    return pictureDue && now - std::min(dueSinceUs, now) >= shortestSleepUs;
  }
  std::vector<uint8_t> dirtyRows;  // rows of `frame` changed since the window last showed them
  bool closeAsked = false;  // the player closed the window (or signalled): no farewell screen
  WindowStats stats;

  KeyFeed feed;
  TapKey capsTap{kCapsTapUs};
  bool capsOnlyTaps = false;                        // the desktop cannot report a held Caps Lock
  std::array<bool, SDL_NUM_SCANCODES> swallowed{};  // Enter keys of Alt+Enter, until released
  std::map<SDL_JoystickID, SDL_GameController*> pads;
  std::map<SDL_JoystickID, std::array<int, 2>> sticks;  // direction of the left stick's axes
  PadSeats seats;
  // Taken from the desktop and waiting for the keyboard: they are handed at the end of the
  // next wait that moves the clock, stamped with its moment (see WaitUntil).
  std::vector<KeyTransition> transitions;
  bool closePending = false;
  PacedClock clock{0};
  InputPath toPc;  // to the keyboard, and to the recording
  OutputFile* frameLog = nullptr;
  std::optional<ScriptPlayer> replay;
  uint64_t lastPollUs = 0;
  uint64_t lastPadSearchUs = 0;
  uint64_t shortestSleepUs = kShortestSleepUs;
  uint64_t promptUntilUs = 0;  // real time until which the host sleeps no longer than asked

  // The window, the renderer and the pads belong to this one host.
  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    for (auto& [id, pad] : pads) SDL_GameControllerClose(pad);
    if (sharp != nullptr) SDL_DestroyTexture(sharp);
    if (picture != nullptr) SDL_DestroyTexture(picture);
    if (textPicture != nullptr) SDL_DestroyTexture(textPicture);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_Quit();
  }

  // Real time: microseconds since the window was opened. The PC's clock is `clock`.
  uint64_t RealNow() const {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count());
  }

  // --log: one line on standard error; the compiler checks each format against its arguments.
  __attribute__((format(printf, 2, 3))) void Log(const char* format, ...) {
    if (!options.log) return;
    std::fprintf(stderr, "window: ");
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
  }

  bool Open(std::string& error);
  void Show(const uint8_t* indices, int width, int height, const DacRegisters& registers,
            uint64_t refreshUs);
  // Draws the picture taken last, if the window does not show it yet.
  void ShowDue();
  // The window shows the picture taken last.
  void DrawnWhole() {
    pictureDue = wholeDue = false;
    std::fill(dirtyRows.begin(), dirtyRows.end(), 0);
  }
  bool FarewellEnds(const SDL_Event& e);
  void Draw();
  // Everything, or (`onlyChanged`) the rows of `changed` where the window still shows the rest.
  void DrawOnCpu(bool onlyChanged = false);
  // Takes in a new picture of `width` x `height` colour register numbers: its colours and the
  // bands of rows that differ from the last (all of them after a change of size or colours).
  void TakePicture(const uint8_t* screen, int width, int height, const DacRegisters& registers);
  void ToggleFullScreen();
  void Handle(const SDL_Event& e);
  void HandleKey(const SDL_KeyboardEvent& key);
  void HandlePadAdded(int deviceIndex);
  void HandlePadRemoved(SDL_JoystickID id);
  void PadControlChanged(SDL_JoystickID id, PadControl control, bool down);
  // How TakeEvents looks at the desktop: waits for it, polls it, or only does what is due by
  // the clock (the X server's socket has been seen quiet).
  enum class Look { kWait, kPoll, kTimersOnly };
  bool TakeEvents(Machine& machine, Look look, int timeoutMs = 0);
  bool InputWaiting() const { return closePending || (!replay && !transitions.empty()); }
  void Hand(Machine& machine);
  bool SleepOnSocket(uint64_t us);
};

bool WindowHost::Impl::Open(std::string& error) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // closing on signals is ours to decide
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
  SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");  // TakeEvents updates them
  SDL_SetHint(SDL_HINT_AUTO_UPDATE_SENSORS, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    error = std::string("no window: ") + SDL_GetError();
    return false;
  }
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) Log("no gamepads: %s", SDL_GetError());
  capsOnlyTaps = std::strcmp(SDL_GetPlatform(), "Mac OS X") == 0;

  int width = options.width, height = options.height;
  if (width <= 0 || height <= 0) {
    // The largest whole multiple of 320x240 that leaves some of the desktop free.
    SDL_Rect usable{0, 0, 1024, 768};
    SDL_GetDisplayUsableBounds(0, &usable);
    int k = 1;
    while (320 * (k + 1) <= usable.w * 9 / 10 && 240 * (k + 1) <= usable.h * 9 / 10) ++k;
    width = 320 * k;
    height = options.squarePixels ? 200 * k : 240 * k;
  }
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullScreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                            width, height, flags);
  if (window == nullptr) {
    error = std::string("no window: ") + SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(window, 160, 100);
  SDL_DisplayMode mode;
  if (SDL_GetWindowDisplayMode(window, &mode) == 0 && mode.refresh_rate > 0) {
    shortestSleepUs = std::clamp<uint64_t>(1000000 / static_cast<uint64_t>(mode.refresh_rate),
                                           kShortestSleepMinUs, kShortestSleepMaxUs);
  }
  Log("sleeping %llu us at least", static_cast<unsigned long long>(shortestSleepUs));
  if (options.icon != nullptr && options.iconSide > 0) {
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<unsigned char*>(options.icon), options.iconSide, options.iconSide, 32,
        options.iconSide * 4, SDL_PIXELFORMAT_RGBA32);
    if (icon != nullptr) {
      SDL_SetWindowIcon(window, icon);
      SDL_FreeSurface(icon);
    }
  }
  if (x.Open(window)) Log("waiting on the X server's socket");
  cpuDrawing = options.drawing == "cpu" || (options.drawing == "auto" && !x.HasDirectRendering());
  if (cpuDrawing) {
    // Straight into the window's surface, which SDL must not turn into an OpenGL texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_GetWindowSurface(window) == nullptr) {
      error = std::string("no window surface: ") + SDL_GetError();
      return false;
    }
    Log("drawing on the processor, window %dx%d", width, height);
    DrawOnCpu();
    return true;
  }
  const Uint32 vsync = options.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
  renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_TARGETTEXTURE | vsync);
  if (renderer == nullptr) {
    targets = false;
    renderer = SDL_CreateRenderer(window, -1, vsync);
  }
  if (renderer == nullptr) {
    error = std::string("no renderer: ") + SDL_GetError();
    return false;
  }
  picture =
      SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 320, 200);
  if (picture == nullptr) {
    error = std::string("no texture: ") + SDL_GetError();
    return false;
  }
  SDL_SetTextureScaleMode(picture, SDL_ScaleModeNearest);
  shown = picture;
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer, &info);
  Log("renderer %s, window %dx%d", info.name, width, height);
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  SDL_RenderPresent(renderer);
  return true;
}

// The picture texture, enlarged by whole multiples into `sharp` without smoothing, then
// smoothed once to its place on the drawable, with black bars around it.
void WindowHost::Impl::Draw() {
  if (cpuDrawing) {
    DrawOnCpu();
    return;
  }
  int outW = 0, outH = 0;
  SDL_GetRendererOutputSize(renderer, &outW, &outH);
  const window::PictureLayout layout =
      window::LayOutPicture(outW, outH, options.squarePixels, sourceWidth, sourceHeight);
  SDL_Texture* source = shown;
  if (targets && havePicture) {
    if (sharp == nullptr || sharpScaleX != layout.scaleX || sharpScaleY != layout.scaleY ||
        sharpWidth != sourceWidth) {
      if (sharp != nullptr) SDL_DestroyTexture(sharp);
      sharp = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                sourceWidth * layout.scaleX, sourceHeight * layout.scaleY);
      sharpScaleX = layout.scaleX;
      sharpScaleY = layout.scaleY;
      sharpWidth = sourceWidth;
      if (sharp != nullptr) SDL_SetTextureScaleMode(sharp, SDL_ScaleModeLinear);
      Log("drawable %dx%d, picture %dx%d at (%d, %d) from %dx%d", outW, outH, layout.width,
          layout.height, layout.x, layout.y, sourceWidth * layout.scaleX,
          sourceHeight * layout.scaleY);
    }
    if (sharp != nullptr && SDL_SetRenderTarget(renderer, sharp) == 0) {
      SDL_RenderCopy(renderer, shown, nullptr, nullptr);
      SDL_SetRenderTarget(renderer, nullptr);
      source = sharp;
    }
  }
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  if (havePicture) {
    const SDL_Rect place{layout.x, layout.y, layout.width, layout.height};
    SDL_RenderCopy(renderer, source, nullptr, &place);
  }
  SDL_RenderPresent(renderer);
  DrawnWhole();
}

void WindowHost::Impl::DrawOnCpu(bool onlyChanged) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);  // a new one after each resize
  if (surface == nullptr) return;
  const window::PictureLayout layout = window::LayOutPicture(
      surface->w, surface->h, options.squarePixels, sourceWidth, sourceHeight);
  if (!(scaler.Layout() == layout)) {
    scaler.Prepare(layout);
    onlyChanged = false;
    Log("surface %dx%d, picture %dx%d at (%d, %d) from %dx%d", surface->w, surface->h, layout.width,
        layout.height, layout.x, layout.y, sourceWidth * layout.scaleX,
        sourceHeight * layout.scaleY);
  }
  const Uint32 format = surface->format->format;
  const bool direct = format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
  if (!havePicture || !direct || surface != drawnSurface || surface->w != drawnWidth ||
      surface->h != drawnHeight)
    onlyChanged = false;
  const Uint32 black = SDL_MapRGB(surface->format, 0, 0, 0);
  if (!havePicture) {
    SDL_FillRect(surface, nullptr, black);
  } else {
    if (!onlyChanged) {
      const SDL_Rect bars[] = {
          {0, 0, surface->w, layout.y},
          {0, layout.y + layout.height, surface->w, surface->h - layout.y - layout.height},
          {0, layout.y, layout.x, layout.height},
          {layout.x + layout.width, layout.y, surface->w - layout.x - layout.width, layout.height}};
      for (const SDL_Rect& bar : bars)
        if (bar.w > 0 && bar.h > 0) SDL_FillRect(surface, &bar, black);
    }
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    auto* corner = static_cast<uint8_t*>(surface->pixels) + layout.y * surface->pitch +
                   layout.x * surface->format->BytesPerPixel;
    if (!direct) {
      scratch.resize(static_cast<std::size_t>(layout.width) * layout.height);
      scaler.Scale(frame.data(), colours.data(), scratch.data(), layout.width);
      SDL_ConvertPixels(layout.width, layout.height, SDL_PIXELFORMAT_ARGB8888, scratch.data(),
                        layout.width * 4, format, corner, surface->pitch);
    } else if (!onlyChanged) {
      scaler.Scale(frame.data(), colours.data(), reinterpret_cast<uint32_t*>(corner),
                   surface->pitch / 4);
    } else {
      changedRects.clear();
      for (const auto& [first, end] : changed) {
        const window::SharpScaler::Rows rows =
            scaler.ScaleRows(frame.data(), colours.data(), first, end,
                             reinterpret_cast<uint32_t*>(corner), surface->pitch / 4);
        if (rows.end > rows.first)
          changedRects.push_back(
              SDL_Rect{layout.x, layout.y + rows.first, layout.width, rows.end - rows.first});
      }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  }
  if (onlyChanged) {
    if (!changedRects.empty())
      SDL_UpdateWindowSurfaceRects(window, changedRects.data(),
                                   static_cast<int>(changedRects.size()));
    return;
  }
  SDL_UpdateWindowSurface(window);
  DrawnWhole();
  drawnSurface = havePicture ? surface : nullptr;
  drawnWidth = surface->w;
  drawnHeight = surface->h;
}

void WindowHost::Impl::ToggleFullScreen() {
  const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  Log("full screen %s", full ? "off" : "on");
  redrawWanted = true;
}

// The desktop's repeats of a held key are dropped: the PC's keyboard repeats by itself.
void WindowHost::Impl::HandleKey(const SDL_KeyboardEvent& key) {
  const SDL_Scancode s = key.keysym.scancode;
  if (s < 0 || s >= SDL_NUM_SCANCODES) return;
  if (key.repeat != 0) return;
  const bool down = key.state == SDL_PRESSED;
  // Alt+Enter still toggles full screen in a replay, but no key reaches the PC.
  // Alt+Enter belongs to the window: neither that Enter nor its release reach the PC.
  if (s == SDL_SCANCODE_RETURN || s == SDL_SCANCODE_KP_ENTER) {
    if (down && (key.keysym.mod & KMOD_ALT) != 0 && !feed.IsHeld(KeyFeed::KeyboardInput(s))) {
      swallowed[s] = true;
      ToggleFullScreen();
      return;
    }
    if (swallowed[s]) {
      swallowed[s] = false;
      if (!down) return;  // a fresh press: the release of the last one went elsewhere
    }
  }
  const auto pcKey = PcKeyOfHidUsage(s);
  if (!pcKey) return;
  const KeyFeed::Input input = KeyFeed::KeyboardInput(s);
  if (s == SDL_SCANCODE_CAPSLOCK && capsOnlyTaps) {
    if (capsTap.Report(clock.NowUs())) {
      const PcKey keys[] = {*pcKey};
      feed.Press(input, keys, transitions);
    }
    return;
  }
  if (!down) {
    feed.Release(input, transitions);
  } else {
    const PcKey keys[] = {*pcKey};
    feed.Press(input, keys, transitions);
  }
}

void WindowHost::Impl::HandlePadAdded(int deviceIndex) {
  if (!SDL_IsGameController(deviceIndex)) return;
  SDL_GameController* pad = SDL_GameControllerOpen(deviceIndex);
  if (pad == nullptr) return;
  const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
  if (pads.contains(id)) {
    SDL_GameControllerClose(pad);  // opened twice: SDL counts the openings
    return;
  }
  pads[id] = pad;
  sticks[id] = {0, 0};
  const int seat = seats.Connect(id);
  Log("gamepad %d \"%s\" connected, seat %d", static_cast<int>(id), SDL_GameControllerName(pad),
      seat);
}

void WindowHost::Impl::HandlePadRemoved(SDL_JoystickID id) {
  auto it = pads.find(id);
  if (it == pads.end()) return;
  feed.ReleaseWhere([id](KeyFeed::Input input) { return KeyFeed::IsPadInput(input, id); },
                    transitions);
  SDL_GameControllerClose(it->second);
  pads.erase(it);
  sticks.erase(id);
  seats.Disconnect(id);
  Log("gamepad %d gone", static_cast<int>(id));
}

void WindowHost::Impl::PadControlChanged(SDL_JoystickID id, PadControl control, bool down) {
  const int seat = seats.SeatOf(id);
  if (seat < 0) return;
  const KeyFeed::Input input = KeyFeed::PadInput(id, control);
  if (down) {
    feed.Press(input, PadKeys(seat, control), transitions);
  } else {
    feed.Release(input, transitions);
  }
}

void WindowHost::Impl::Handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      closeAsked = closePending = true;
      break;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          closeAsked = closePending = true;
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          // The desktop will not tell us about releases from now on: let go of everything.
          feed.ReleaseAll(transitions);
          for (auto& [id, axes] : sticks) axes = {0, 0};
          swallowed.fill(false);
          Log("focus lost");
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
          redrawWanted = true;
          break;
        default:
          break;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
      redrawWanted = true;
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      HandleKey(e.key);
      break;
    case SDL_CONTROLLERDEVICEADDED:
      HandlePadAdded(e.cdevice.which);
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      HandlePadRemoved(e.cdevice.which);
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      if (auto control = PadButton(e.cbutton.button))
        PadControlChanged(e.cbutton.which, *control, e.cbutton.state == SDL_PRESSED);
      break;
    case SDL_CONTROLLERAXISMOTION: {
      const int axis = e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX   ? 0
                       : e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY ? 1
                                                                   : -1;
      auto it = sticks.find(e.caxis.which);
      if (axis < 0 || it == sticks.end()) break;
      int& direction = it->second[axis];
      const int now = StickDirection(direction, e.caxis.value);
      if (now == direction) break;
      const AxisControls controls = axis == 0 ? kStickX : kStickY;
      if (direction != 0)
        PadControlChanged(e.caxis.which, direction < 0 ? controls.negative : controls.positive,
                          false);
      if (now != 0)
        PadControlChanged(e.caxis.which, now < 0 ? controls.negative : controls.positive, true);
      direction = now;
      break;
    }
    default:
      break;
  }
}

// Handles what the desktop has for us, after waiting for it up to `timeoutMs` (Look::kWait).
// True when something arrived for the PC (key transitions or a request to close).
bool WindowHost::Impl::TakeEvents(Machine& machine, Look look, int timeoutMs) {
  // Open pads are read at every look; new ones are searched for now and then.
  const uint64_t now = RealNow();
  const bool padsDue = !pads.empty() || now - lastPadSearchUs >= kPadSearchUs;
  if (padsDue) {
    lastPadSearchUs = now;
    SDL_JoystickUpdate();
  }
  if (look != Look::kTimersOnly || padsDue) {
    SDL_Event e;
    bool any =
        look == Look::kWait ? SDL_WaitEventTimeout(&e, timeoutMs) != 0 : SDL_PollEvent(&e) != 0;
    while (any) {
      Handle(e);
      any = SDL_PollEvent(&e) != 0;
    }
  }
  if (capsTap.Due(clock.NowUs()))
    feed.Release(KeyFeed::KeyboardInput(SDL_SCANCODE_CAPSLOCK), transitions);
  if (closeSignalled != 0) {
    closeSignalled = 0;
    closeAsked = closePending = true;
  }
  if (replay) transitions.clear();  // the PC plays the recording's keys alone
  if (redrawWanted) {
    redrawWanted = false;
    ++stats.redraws;
    Draw();
  }
  (void)machine;
  return InputWaiting();
}

// The keys and the close that the desktop gave, to the PC at the clock's moment, and to the
// recording.
void WindowHost::Impl::Hand(Machine& machine) {
  const uint64_t now = clock.NowUs();
  toPc.Hand(machine, now, transitions);
  stats.keyTransitions += transitions.size();
  if (!transitions.empty()) promptUntilUs = RealNow() + kPromptAfterKeyUs;
  transitions.clear();
  if (closePending) {
    closePending = false;
    toPc.Close(machine, now);
  }
}

bool WindowHost::NoDesktop() {
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if (asked != nullptr && *asked != '\0') return false;
  // The drivers that find nothing say so on standard error (Wayland's library without its
  // runtime folder, for one); the answer here is ours to give, in one line.
  std::fflush(stderr);
  const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int saved = quiet >= 0 ? dup(STDERR_FILENO) : -1;
  if (saved >= 0) dup2(quiet, STDERR_FILENO);
  const bool started = SDL_Init(SDL_INIT_VIDEO) == 0;
  const char* driver = started ? SDL_GetCurrentVideoDriver() : nullptr;
  const bool none = driver == nullptr || std::strcmp(driver, "offscreen") == 0 ||
                    std::strcmp(driver, "dummy") == 0;
  if (started) SDL_Quit();
  std::fflush(stderr);
  if (saved >= 0) {
    dup2(saved, STDERR_FILENO);
    close(saved);
  }
  if (quiet >= 0) close(quiet);
  return none;
}

std::unique_ptr<WindowHost> WindowHost::Open(const WindowOptions& options, std::string& error) {
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  if (!impl->Open(error)) return nullptr;
  return std::unique_ptr<WindowHost>(new WindowHost(std::move(impl)));
}

WindowHost::WindowHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WindowHost::~WindowHost() = default;

uint64_t WindowHost::NowUs() { return impl_->clock.NowUs(); }

void WindowHost::RecordTo(OutputFile& file) {
  impl_->toPc.RecordTo([&file](std::string_view line) { file.WriteLine(line); });
}

void WindowHost::Replay(KeyScript script) { impl_->replay.emplace(std::move(script)); }

void WindowHost::LogFramesTo(OutputFile& file) { impl_->frameLog = &file; }

// Sleeps until the X server sends something or `us` have passed; true when woken by it.
bool WindowHost::Impl::SleepOnSocket(uint64_t us) {
  pollfd socket{x.Socket(), POLLIN, 0};
  const timespec timeout{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
  return ppoll(&socket, 1, &timeout, nullptr) > 0;
}

// Paced virtual time (hosts/common/paced_clock.h): the clock moves here alone. The host sleeps
// until real time reaches the deadline, watching the desktop; input ends the wait at the moment it
// is taken. Input is handed to the PC only at the end of a wait that moved the clock, so that
// each input's moment is one the clock reached by waiting: the headless host, playing the
// recording, stops at the same moments and hands the same inputs there.
void WindowHost::WaitUntil(uint64_t deadlineUs, Machine& machine) {
  using Look = Impl::Look;
  Impl& h = *impl_;
  ++h.stats.waits;
  const uint64_t startUs = h.clock.NowUs();
  uint64_t target = std::max(deadlineUs, startUs);
  if (h.capsTap.Held()) target = std::min(target, std::max(h.capsTap.ReleaseUs(), startUs));
  if (h.replay) target = std::min(target, std::max(h.replay->NextUs(), startUs));
  const uint64_t realNow = h.RealNow();
  const uint64_t realTarget = h.clock.BeginWait(target, realNow);
  // A deadline still to come: the host sleeps a refresh at least (two on a still screen), and
  // the waits that follow within it end at once, as the clock has fallen behind.
  const bool still = realNow - std::min(h.changedUs, realNow) >= kStillAfterUs;
  const uint64_t shortestUs = h.shortestSleepUs * (still ? 2 : 1);
  const uint64_t realWake = realTarget > realNow && realNow >= h.promptUntilUs
                                ? std::max(realTarget, realNow + shortestUs)
                                : realTarget;
  if (realWake > realNow) ++h.stats.wakeUps;
  // The picture is drawn before a sleep; while the clock catches up, only the last is, unless
  // one has waited a refresh already (a host that cannot keep up still shows the game).
  if (realWake > realNow || h.PictureOverdue(realNow)) h.ShowDue();
  bool woken = false;
  for (;;) {
    if (target > startUs && h.InputWaiting()) {
      woken = true;
      break;
    }
    const uint64_t now = h.RealNow();
    if (now >= realWake) break;
    const uint64_t left = realWake - now;
    if (h.x.IsOpen()) {
      // One sleep to the microsecond on the X server's socket; first whatever Xlib or SDL
      // already hold, which the socket would not announce.
      if (h.x.EventsWaiting() || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) {
        h.TakeEvents(machine, Look::kPoll);
      } else {
        const uint64_t step = h.pads.empty() ? left : std::min(left, kPadPollUs);
        const bool fromServer = h.SleepOnSocket(step);
        h.TakeEvents(machine, fromServer ? Look::kPoll : Look::kTimersOnly);
      }
    } else if (left <= kFineSleepUs) {
      // SDL's waits count in whole milliseconds, and a retrace edge is one millisecond after
      // the last: the last stretch is slept exactly.
      std::this_thread::sleep_for(std::chrono::microseconds(left));
    } else if (h.pads.empty()) {
      const int timeoutMs = static_cast<int>((left - kFineSleepUs / 2) / 1000);
      h.TakeEvents(machine, Look::kWait, std::max(timeoutMs, 1));
    } else {
      std::this_thread::sleep_for(
          std::chrono::microseconds(std::min(left - kFineSleepUs / 2, kPadPollUs)));
      h.TakeEvents(machine, Look::kPoll);
    }
    h.lastPollUs = h.RealNow();
  }
  if (woken) {
    h.clock.WakeAt(h.RealNow(), target);
  } else {
    // The deadline has come: what is due by the clock, and what came in the last stretch.
    h.clock.MoveTo(target);
    h.TakeEvents(machine, h.x.IsOpen() ? Look::kTimersOnly : Look::kPoll);
    h.lastPollUs = h.RealNow();
  }
  if (h.clock.NowUs() > startUs) h.Hand(machine);
  if (h.replay) {
    h.replay->HandDue(h.toPc, machine, h.clock.NowUs());
    // The recorded session ended with the window closed: so does its replay, no farewell.
    if (machine.CloseRequested()) h.closeAsked = true;
  }
}

void WindowHost::PollInput(Machine& machine) {
  Impl& h = *impl_;
  const uint64_t now = h.RealNow();
  // The program busy a refresh and more without a wait: the picture it showed is drawn.
  if (h.PictureOverdue(now)) h.ShowDue();
  if (now - h.lastPollUs < kPollIntervalUs && closeSignalled == 0) return;
  h.lastPollUs = now;
  h.TakeEvents(machine, Impl::Look::kPoll);
}

void WindowHost::Impl::TakePicture(const uint8_t* screen, int width, int height,
                                   const DacRegisters& registers) {
  const auto rowSize = static_cast<std::size_t>(width);
  const std::size_t count = rowSize * static_cast<std::size_t>(height);
  changed.clear();
  const bool newColours = !havePicture || registers != dac;
  if (newColours) {
    dac = registers;
    const RgbColours rgb = DacToRgb(dac);
    for (std::size_t i = 0; i < rgb.size(); ++i) colours[i] = rgb[i] | 0xFF000000u;  // opaque
  }
  if (newColours || width != sourceWidth || height != sourceHeight) {
    frame.assign(screen, screen + count);
    sourceWidth = width;
    sourceHeight = height;
    changed.push_back({0, height});
    dirtyRows.assign(static_cast<std::size_t>(height), 1);
  } else {
    for (int y = 0; y < height; ++y) {
      const std::size_t at = static_cast<std::size_t>(y) * rowSize;
      if (std::memcmp(screen + at, frame.data() + at, rowSize) == 0) continue;
      std::memcpy(frame.data() + at, screen + at, rowSize);
      dirtyRows[static_cast<std::size_t>(y)] = 1;
      AddChangedRow(changed, y);
    }
  }
  if (cpuDrawing) return;
  // The graphics picture and the text screen each have a texture of their size; each band
  // is converted and handed over alone.
  shown = width == 320 && height == 200 ? picture : textPicture;
  if (shown == nullptr) {
    textPicture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    width, height);
    if (textPicture != nullptr) SDL_SetTextureScaleMode(textPicture, SDL_ScaleModeNearest);
    shown = textPicture;
  }
  pixels.resize(count);
  for (const auto& [first, end] : changed) {
    const std::size_t from = static_cast<std::size_t>(first) * rowSize;
    const std::size_t to = static_cast<std::size_t>(end) * rowSize;
    for (std::size_t i = from; i < to; ++i) pixels[i] = colours[frame[i]];
    const SDL_Rect rows{0, first, width, end - first};
    if (shown != nullptr) SDL_UpdateTexture(shown, &rows, pixels.data() + from, width * 4);
  }
}

// A picture of colour register numbers, seen through the registers, for the screen: taken
// now, drawn when the host next sleeps (ShowDue).
void WindowHost::Impl::Show(const uint8_t* indices, int width, int height,
                            const DacRegisters& registers, uint64_t refreshUs) {
  wholeDue = wholeDue || !havePicture || redrawWanted;
  redrawWanted = false;
  TakePicture(indices, width, height, registers);
  havePicture = true;
  if (changed.empty() && !wholeDue) return;
  changedUs = RealNow();
  if (pictureDue) {
    ++stats.superseded;
  } else {
    dueSinceUs = changedUs;
  }
  pictureDue = true;
  dueRefreshUs = refreshUs;
}

void WindowHost::Impl::ShowDue() {
  if (!pictureDue) return;
  if (cpuDrawing && !wholeDue) {
    // The rows changed since the window last showed them.
    changed.clear();
    for (int y = 0; y < sourceHeight; ++y)
      if (dirtyRows[static_cast<std::size_t>(y)] != 0) AddChangedRow(changed, y);
    DrawOnCpu(true);
    DrawnWhole();
  } else {
    Draw();
  }
  const uint64_t shownUs = RealNow(), refreshRealUs = clock.RealUsOf(dueRefreshUs);
  const uint64_t late = shownUs - std::min(refreshRealUs, shownUs);
  ++stats.presents;
  stats.presentLateSumUs += late;
  stats.presentLateMaxUs = std::max(stats.presentLateMaxUs, late);
}

void WindowHost::Present(const Frame& screen, const DacRegisters& dac, uint64_t refreshUs) {
  impl_->Show(screen.data(), 320, 200, dac, refreshUs);
  if (impl_->frameLog != nullptr) impl_->frameLog->WriteLine(FrameLogLine(screen, dac, refreshUs));
}

void WindowHost::PresentText(const TextPicture& picture, const DacRegisters& dac,
                             uint64_t refreshUs) {
  impl_->Show(picture.data(), kTextPictureWidth, kTextPictureHeight, dac, refreshUs);
}

// What ends the farewell screen: a fresh key press, a mouse button, a gamepad button, or
// closing the window.
bool WindowHost::Impl::FarewellEnds(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      return true;
    case SDL_KEYDOWN:
      return e.key.repeat == 0;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_CONTROLLERBUTTONDOWN:
      return true;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) return true;
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
          e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
          e.window.event == SDL_WINDOWEVENT_RESTORED)
        redrawWanted = true;
      return false;
    case SDL_RENDER_TARGETS_RESET:
      redrawWanted = true;
      return false;
    default:
      return false;
  }
}

void WindowHost::HoldFinalScreen(Machine& machine) {
  Impl& h = *impl_;
  if (h.closeAsked || closeSignalled != 0) return;
  // Keys held when the game ended do not count; only a fresh press does.
  SDL_FlushEvents(SDL_KEYDOWN, SDL_KEYUP);
  for (;;) {
    // The program has ended: the clock simply follows real time, and the cursor blinks by it.
    h.clock.MoveTo(h.clock.VirtualUsOf(h.RealNow()));
    machine.RefreshDisplay();
    h.ShowDue();
    const uint64_t next = machine.NextDisplayChangeUs();
    const uint64_t now = h.RealNow();
    // Until the cursor's next blink; a screen that never changes waits for the desktop alone.
    uint64_t left = next == 0 ? 3600ull * 1000000
                              : h.clock.RealUsOf(next) - std::min(h.clock.RealUsOf(next), now);
    if (!h.pads.empty()) left = std::min(left, kPadPollUs);
    if (left > 0) {
      if (h.x.IsOpen()) {
        if (!h.x.EventsWaiting() && !SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT))
          h.SleepOnSocket(left);
      } else {
        SDL_WaitEventTimeout(nullptr, static_cast<int>((left + 999) / 1000));
      }
    }
    if (closeSignalled != 0) return;
    if (!h.pads.empty()) SDL_JoystickUpdate();
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0)
      if (h.FarewellEnds(e)) return;
    if (h.redrawWanted) {
      h.redrawWanted = false;
      ++h.stats.redraws;
      h.Draw();
    }
  }
}

void WindowHost::Console(std::string_view text) {
  if (WriteStandardOutput(text)) FlushStandardOutput();
}

void WindowHost::CloseOnSignals() {
  struct sigaction action {};
  action.sa_handler = &OnCloseSignal;
  action.sa_flags = SA_RESETHAND;  // the second signal is the system's: the program ends
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

const WindowStats& WindowHost::Stats() const { return impl_->stats; }

std::string WindowHost::RendererName() const {
  if (impl_->cpuDrawing) return "cpu";
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(impl_->renderer, &info);
  return info.name != nullptr ? info.name : "";
}

}  // namespace pc::window
