#include "hosts/window/window_host.h"

#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "hosts/common/frame_log.h"
#include "hosts/net/duel_words.h"
#include "hosts/window/cpu_display.h"
#include "hosts/window/gpu_display.h"
#include "hosts/window/window_host_impl.h"
#include "pc/vga.h"

namespace pc::window {

volatile std::sig_atomic_t closeSignalled = 0;

namespace {

extern "C" void OnCloseSignal(int) { closeSignalled = 1; }

}  // namespace

namespace {

// Starts SDL's video. Where nobody chose the driver, those that find nothing say so on standard
// error (Wayland's library without its runtime folder, for one): the answer is ours to give, in
// one line.
bool StartVideo(bool chosen) {
  if (chosen) return SDL_Init(SDL_INIT_VIDEO) == 0;
  std::fflush(stderr);
  const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int saved = quiet >= 0 ? dup(STDERR_FILENO) : -1;
  if (saved >= 0) dup2(quiet, STDERR_FILENO);
  const bool started = SDL_Init(SDL_INIT_VIDEO) == 0;
  std::fflush(stderr);
  if (saved >= 0) {
    dup2(saved, STDERR_FILENO);
    close(saved);
  }
  if (quiet >= 0) close(quiet);
  return started;
}

}  // namespace

bool WindowHost::Impl::Open(std::string& error) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // closing on signals is ours to decide
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
  SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");  // TakeEvents updates them
  SDL_SetHint(SDL_HINT_AUTO_UPDATE_SENSORS, "0");
  // SDL is started once, and the driver it started with is the one the window gets: one that
  // shows nothing is no desktop, whatever the environment said a moment before.
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  const bool chosen = asked != nullptr && *asked != '\0';
  if (!StartVideo(chosen)) {
    error = chosen ? std::string("no window: ") + SDL_GetError() +
                         " (pojedynek-headless runs without a display)"
                   : kNoDesktop;
    return false;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!chosen && (driver == nullptr || std::strcmp(driver, "offscreen") == 0 ||
                  std::strcmp(driver, "dummy") == 0)) {
    error = kNoDesktop;
    return false;
  }
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) log("no gamepads: %s", SDL_GetError());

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
  const std::string title = options.title + kTitleHint;
  window.reset(SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                width, height, flags));
  if (window == nullptr) {
    error = std::string("no window: ") + SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(window.get(), 160, 100);
  SDL_DisplayMode mode;
  if (SDL_GetWindowDisplayMode(window.get(), &mode) == 0 && mode.refresh_rate > 0) {
    shortestSleepUs = std::clamp<uint64_t>(1000000 / static_cast<uint64_t>(mode.refresh_rate),
                                           kShortestSleepMinUs, kShortestSleepMaxUs);
  }
  log("sleeping %llu us at least", static_cast<unsigned long long>(shortestSleepUs));
  if (options.icon != nullptr && options.iconSide > 0) {
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<unsigned char*>(options.icon), options.iconSide, options.iconSide, 32,
        options.iconSide * 4, SDL_PIXELFORMAT_RGBA32);
    if (icon != nullptr) {
      SDL_SetWindowIcon(window.get(), icon);
      SDL_FreeSurface(icon);
    }
  }
  if (x.Open(window.get())) log("waiting on the X server's socket");
  const bool cpuDrawing =
      options.drawing == "cpu" || (options.drawing == "auto" && !x.HasDirectRendering());
  if (cpuDrawing) {
    display = CpuDisplay::Open(window.get(), options.squarePixels, log, error);
    if (display != nullptr) log("drawing on the processor, window %dx%d", width, height);
  } else {
    display = GpuDisplay::Open(window.get(), options.vsync, options.squarePixels, log, error);
    if (display != nullptr)
      log("renderer %s, window %dx%d", display->RendererName().c_str(), width, height);
  }
  if (display == nullptr) return false;
  ReadWindowSize(false);
  display->Redraw();  // black until the first picture
  return true;
}

void WindowHost::Impl::ToggleFullScreen() {
  const bool full = (SDL_GetWindowFlags(window.get()) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window.get(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  log("full screen %s", full ? "off" : "on");
  ReadWindowSize(true);
  redrawWanted = true;
}

// SDL answers with what it takes the window to be, and after a switch to full screen that is the
// screen's size at once. Without a window manager nobody makes it so and the window keeps its
// size; SDL's surface and renderer would draw a picture for the screen into it, cut to the
// window. The X server tells the size as it is (elsewhere SDL's figures stand). Out of full
// screen again SDL is told it, or it would go on taking the window for the screen.
bool WindowHost::Impl::ReadWindowSize(bool mend) {
  lastSizeLookUs = RealNow();
  int width = 0, height = 0;
  if (!x.WindowSize(window.get(), width, height)) return false;
  int sdlWidth = 0, sdlHeight = 0;
  SDL_GetWindowSize(window.get(), &sdlWidth, &sdlHeight);
  const bool full = (SDL_GetWindowFlags(window.get()) & SDL_WINDOW_FULLSCREEN) != 0;
  if (mend && !full && (width != sdlWidth || height != sdlHeight)) {
    SDL_SetWindowSize(window.get(), width, height);
    SDL_GetWindowSize(window.get(), &sdlWidth, &sdlHeight);
  }
  sizesDisagree = width != sdlWidth || height != sdlHeight;
  if (width == windowWidth && height == windowHeight) return false;
  windowWidth = width;
  windowHeight = height;
  log("window %dx%d, SDL takes it for %dx%d", width, height, sdlWidth, sdlHeight);
  display->SetWindowPixels(width, height);
  return true;
}

void WindowHost::Impl::ShowLegend(bool shown) {
  if (shown == legendShown) return;
  legendShown = shown;
  input.SetLegendShown(shown);
  display->ShowLegend(shown);
  log(shown ? "legend shown" : "legend put away");
  redrawWanted = true;
}

void WindowHost::Impl::Act(Input::WindowRequest request) {
  switch (request) {
    case Input::WindowRequest::kClose:
      closeAsked = closePending = true;
      break;
    case Input::WindowRequest::kRedraw:
      ReadWindowSize(false);
      redrawWanted = true;
      break;
    case Input::WindowRequest::kToggleFullScreen:
      ToggleFullScreen();
      break;
    case Input::WindowRequest::kToggleLegend:
      ShowLegend(!legendShown);
      break;
    case Input::WindowRequest::kHideLegend:
      ShowLegend(false);
      break;
    case Input::WindowRequest::kNone:
      break;
  }
}

// Handles what the desktop has for us, after waiting for it up to `timeoutMs` (Look::kWait).
// True when something arrived for the PC (key transitions or a request to close).
bool WindowHost::Impl::TakeEvents(Look look, int timeoutMs) {
  // Open pads are read at every look; new ones are searched for now and then.
  const uint64_t now = RealNow();
  const bool padsDue = input.HasPads() || now - lastPadSearchUs >= kPadSearchUs;
  if (padsDue) {
    lastPadSearchUs = now;
    SDL_JoystickUpdate();
  }
  if (look != Look::kTimersOnly || padsDue) {
    SDL_Event e;
    bool any =
        look == Look::kWait ? SDL_WaitEventTimeout(&e, timeoutMs) != 0 : SDL_PollEvent(&e) != 0;
    while (any) {
      Act(input.Handle(e, clock.NowUs()));
      any = SDL_PollEvent(&e) != 0;
    }
  }
  input.ReleaseTapDue(clock.NowUs());
  // A window manager that makes the window full screen a while after SDL said so may send
  // nothing SDL passes on.
  if (sizesDisagree && now - lastSizeLookUs >= kSizeLookUs && ReadWindowSize(false))
    redrawWanted = true;
  if (titleHint && now >= titleHintUntilUs) {
    titleHint = false;
    if (!stalledTitle) SDL_SetWindowTitle(window.get(), options.title.c_str());
  }
  if (closeSignalled != 0) {
    closeSignalled = 0;
    closeAsked = closePending = true;
  }
  if (replay) input.ClearTransitions();  // the PC plays the recording's keys alone
  if (redrawWanted) {
    redrawWanted = false;
    ++stats.redraws;
    display->Redraw();
  }
  return InputWaiting();
}

std::unique_ptr<WindowHost> WindowHost::Open(const WindowOptions& options, std::string& error) {
  auto impl = std::make_unique<Impl>(options);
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

void WindowHost::PlayOver(net::DuelSession& duel) {
  impl_->duel = &duel;
  // A watcher's keys play nothing: its legend is the game's.
  if (!duel.Watching()) impl_->display->SetLegendKind(LegendKind::kNetwork);
}

bool WindowHost::DuelFailed() const { return impl_->duelFailed; }

void WindowHost::Impl::Show(const uint8_t* indices, int width, int height,
                            const DacRegisters& registers, uint64_t refreshUs) {
  const bool whole = redrawWanted;
  redrawWanted = false;
  if (display->Take(indices, width, height, registers, refreshUs, RealNow(), whole) ==
      PictureState::Taken::kSuperseded)
    ++stats.superseded;
}

void WindowHost::Impl::UpdateBanner() {
  BannerSays says = BannerSays::kNothing;
  if (!duelEndWords.empty()) {
    says = BannerSays::kEnded;
  } else if (duel != nullptr && stalledTitle) {
    says = BannerSays::kWaiting;
  } else if (duel != nullptr && RealNow() < delayNowUntilUs) {
    says = BannerSays::kDelay;
  } else if (duel != nullptr && duel->Where() == net::Screen::kOptions) {
    says = BannerSays::kWhoIsWho;
  }
  if (says == bannerSays && !bannerStale) return;
  bannerSays = says;
  bannerStale = false;
  std::vector<std::string> lines;
  switch (says) {
    case BannerSays::kNothing:
      break;
    case BannerSays::kWhoIsWho:
      lines = {net::WhoWords(duelWatching, duelSeat),
               net::OptionsHint(duelWatching, duelSeat) + " " + net::DelayWords(duelDelayUs) + "."};
      break;
    case BannerSays::kDelay:
      lines = {delayNowWords};
      break;
    case BannerSays::kWaiting:
      lines = {std::string(net::kStalledWords) + "...", net::DelayWords(duelDelayUs)};
      break;
    case BannerSays::kEnded:
      lines = {duelEndWords};
      break;
  }
  log("banner: %s", lines.empty() ? "none" : lines.front().c_str());
  // The banner lies over the picture: a new one draws the window whole, now.
  if (display->SetBanner(std::move(lines)) && display->Picture().Have()) {
    ++stats.redraws;
    display->Redraw();
  }
}

void WindowHost::Impl::ShowDue() {
  UpdateBanner();
  const PictureState& picture = display->Picture();
  if (!picture.Due()) return;
  display->DrawDue();
  const uint64_t shownUs = RealNow(), refreshRealUs = clock.RealUsOf(picture.DueRefreshUs());
  const uint64_t late = shownUs - std::min(refreshRealUs, shownUs);
  ++stats.presents;
  stats.presentLateSumUs += late;
  stats.presentLateMaxUs = std::max(stats.presentLateMaxUs, late);
}

void WindowHost::Present(const Frame& screen, const DacRegisters& dac, uint64_t refreshUs) {
  impl_->Show(screen.data(), 320, 200, dac, refreshUs);
  if (impl_->frameLog != nullptr) impl_->frameLog->WriteLine(FrameLogLine(screen, dac, refreshUs));
  if (impl_->duel != nullptr)
    impl_->duel->Picture(refreshUs, net::PictureCheck(Crc32(screen), Crc32(dac)));
}

void WindowHost::PresentText(const TextPicture& picture, const DacRegisters& dac,
                             uint64_t refreshUs) {
  impl_->Show(picture.data(), kTextPictureWidth, kTextPictureHeight, dac, refreshUs);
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
  sigaction(SIGHUP, &action, nullptr);  // the terminal closed: as the window closing
}

const WindowStats& WindowHost::Stats() const { return impl_->stats; }

std::string WindowHost::RendererName() const { return impl_->display->RendererName(); }

}  // namespace pc::window
