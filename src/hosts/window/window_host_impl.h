// The insides of the window host (window_host.h), shared by its source files: window_host.cpp
// opens the window and its display, takes the desktop's events, hands their keys to the PC and
// takes the PC's pictures; waiting.cpp paces the PC's clock (alone, or in a duel's session),
// sleeps and draws the picture due before each sleep, and holds the farewell screen;
// status_wait.cpp shows the text screen of a duel's connection before the PC is on. The display
// (display.h) and the input (input.h) are parts of their own, which the host only calls.
#pragma once

#include <SDL.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "hosts/common/input_path.h"
#include "hosts/common/key_script.h"
#include "hosts/common/output_file.h"
#include "hosts/common/paced_clock.h"
#include "hosts/net/duel_session.h"
#include "hosts/window/display.h"
#include "hosts/window/input.h"
#include "hosts/window/status_screen.h"
#include "hosts/window/window_host.h"
#include "hosts/window/window_log.h"
#include "hosts/window/x_connection.h"

namespace pc::window {

// Set by SIGINT, SIGTERM and SIGHUP (WindowHost::CloseOnSignals); the host passes it on at its
// next chance.
extern volatile std::sig_atomic_t closeSignalled;

// Below this much time to the deadline the host sleeps without watching the desktop, so that
// it wakes on time for a retrace edge: SDL's waits count in whole milliseconds.
inline constexpr uint64_t kFineSleepUs = 2000;
// With a gamepad open SDL cannot wait for events and would poll every millisecond; the host
// then sleeps in steps of this length instead.
inline constexpr uint64_t kPadPollUs = 5000;
// PollInput runs at every point where the PC runs; it looks at the desktop at most this often.
// (While the game waits, the desktop wakes the host at once.)
inline constexpr uint64_t kPollIntervalUs = 3000;
// SDL would look for new gamepads at every look at the desktop (a system call each time); the
// host has it look this often instead.
inline constexpr uint64_t kPadSearchUs = 100000;
// The host sleeps at least a refresh of the display at a time: the waits whose deadlines fall
// within it end together when it wakes, the clock trailing real time by that much at most (a
// picture is on the display at its next refresh either way). The refresh the display reports,
// within these bounds; this one when it reports none.
inline constexpr uint64_t kShortestSleepUs = 16667;
inline constexpr uint64_t kShortestSleepMinUs = 4000, kShortestSleepMaxUs = 20000;
// A screen that has not changed for this long is still: the host then sleeps two refreshes at
// a time (below the clock's greatest lag), as nobody can see it trail. Input still wakes it
// at once, and the first picture that changes by itself comes a refresh late at most.
inline constexpr uint64_t kStillAfterUs = 250000;
static_assert(2 * kShortestSleepMaxUs < kGreatestLagUs);
// For this long after a key the host wakes for every deadline again: the byte's way over the
// link and the game's answer on the screen come as soon as they can.
inline constexpr uint64_t kPromptAfterKeyUs = 100000;
// A new input delay stays on the banner this long.
inline constexpr uint64_t kDelayNowShownUs = 3000000;
// While the window's size as the X server has it and SDL's figures disagree (full screen that no
// window manager gave, or one that has not yet), the host asks the X server again this often.
inline constexpr uint64_t kSizeLookUs = 100000;
// In a duel over the network, where the host cannot sleep on the X server's socket (or on the
// connection, where the link has no descriptor), it looks at the desktop (and the connection)
// this often while it waits.
inline constexpr uint64_t kDuelLookUs = 5000;
// In a duel the host takes what the other machine sent at least this often, where its horizon
// does not make it look sooner.
inline constexpr uint64_t kDuelTakeUs = 100000;
// For this long after the PC is switched on (the window opens, or a duel over the network
// starts) its title says which key calls up the legend.
inline constexpr uint64_t kTitleHintUs = 10000000;
// The window's title after the game's own, in the game's language: the key legend's key for
// the first seconds, and what ends the farewell screen while it is held.
inline constexpr const char* kTitleHint = " - F1: klawisze";
inline constexpr const char* kFarewellTitle = " - nacisnij klawisz, aby zamknac";
// While a duel over the network has waited a second for the other machine.
inline constexpr const char* kStalledTitle = " - czekam na drugiego gracza";

// SDL for the host's lifetime, quit after everything made with it has gone.
struct SdlSession {
  SdlSession() = default;
  ~SdlSession() { SDL_Quit(); }
  SdlSession(const SdlSession&) = delete;
  SdlSession& operator=(const SdlSession&) = delete;
};

struct WindowCloser {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};

struct WindowHost::Impl {
  explicit Impl(const WindowOptions& windowOptions)
      : options(windowOptions),
        log(windowOptions.log),
        input(std::strcmp(SDL_GetPlatform(), "Mac OS X") == 0, log) {}

  WindowOptions options;
  WindowLog log;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  window::XConnection x;
  // Declared in this order so that they go in the reverse: the pads, the display (its renderer
  // and textures), the window, then SDL.
  SdlSession sdl;
  std::unique_ptr<SDL_Window, WindowCloser> window;
  std::unique_ptr<Display> display;  // the graphics card's path or the processor's
  Input input;

  bool redrawWanted = false;  // exposed, resized, full screen: drawn whole at the next look
  bool closeAsked = false;    // the player closed the window (or signalled): no farewell screen
  bool legendShown = false;   // the key legend is up (F1): the PC stands still
  bool titleHint = true;      // the title names the legend's key (kTitleHintUs)
  uint64_t titleHintUntilUs = kTitleHintUs;  // real time
  // The window's size as the X server has it (0: not asked), whether SDL's figures differ, and
  // when it was last asked.
  int windowWidth = 0, windowHeight = 0;
  bool sizesDisagree = false;
  uint64_t lastSizeLookUs = 0;
  WindowStats stats;
  // A close taken from the desktop, handed with the keys at the end of the next wait that
  // moves the clock (see WaitUntil).
  bool closePending = false;
  PacedClock clock{0};
  InputPath toPc;  // to the keyboard, and to the recording
  OutputFile* frameLog = nullptr;
  std::optional<ScriptPlayer> replay;
  uint64_t lastPollUs = 0;
  uint64_t lastPadSearchUs = 0;
  uint64_t shortestSleepUs = kShortestSleepUs;
  uint64_t promptUntilUs = 0;  // real time until which the host sleeps no longer than asked
  // A duel over the network (PlayOver): its session (none once it has ended), whether it ended
  // out of order, and whether the title says the host waits for the other machine.
  net::DuelSession* duel = nullptr;
  bool duelFailed = false;
  bool stalledTitle = false;
  // What the duel said of itself (its Connected event), and why it ended, in the player's words
  // (empty while it goes on, or where this player left); they outlive the session.
  bool duelWatching = false;
  net::Seat duelSeat = net::Seat::kLeft;
  uint64_t duelDelayUs = 0;
  std::string duelEndWords;
  // A new delay the duel follows: said on the banner until this real time.
  std::string delayNowWords;
  uint64_t delayNowUntilUs = 0;
  // What the banner shows now: nothing, who is who (the options screen), a new delay, the
  // wait, the end; `bannerStale` when its words changed while it said the same.
  enum class BannerSays : uint8_t { kNothing, kWhoIsWho, kDelay, kWaiting, kEnded };
  BannerSays bannerSays = BannerSays::kNothing;
  bool bannerStale = false;
  bool unpaced = false;  // a watcher's clock ran ahead of its pacing, catching up
  // Before the PC is on: the text screen of what the connection does (ShowStatusWhile).
  std::unique_ptr<StatusScreen> status;

  // Real time: microseconds since the window was opened. The PC's clock is `clock`.
  uint64_t RealNow() const {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count());
  }

  bool Open(std::string& error);
  // A picture of colour register numbers, seen through the registers, for the screen: taken
  // now, drawn when the host next sleeps (ShowDue).
  void Show(const uint8_t* indices, int width, int height, const DacRegisters& registers,
            uint64_t refreshUs);
  // Draws the picture taken last, if the window does not show it yet.
  void ShowDue();
  // A picture due for a refresh of the display and more: the program has been busy since.
  bool PictureOverdue(uint64_t now) const {
    return display->Picture().Overdue(now, shortestSleepUs);
  }
  bool FarewellEnds(const SDL_Event& e);
  // Holds the window's screen until a key, a mouse or gamepad button, or the window's close
  // button (or a signal): `refresh` draws what changed by now (the cursor's blink) and says the
  // real time of the next change, kNever when none comes.
  void HoldUntilKey(const std::function<uint64_t()>& refresh);
  // The status screen as it looks now, drawn; the real time of its next change.
  uint64_t DrawStatus();
  void ToggleFullScreen();
  // Asks the window's size as it really is and hands it to the display; with `mend`, out of
  // full screen, SDL is told it where it takes the window for another size. True when the size
  // changed.
  bool ReadWindowSize(bool mend);
  // The key legend up or away: the display draws it, the input keeps the keys from the PC.
  void ShowLegend(bool shown);
  // While the legend is up: the desktop watched, the window drawn when it asks, the PC and its
  // clock standing still, until the legend is put away or the window closed.
  void HoldLegend();
  // Does what an event asked of the window.
  void Act(Input::WindowRequest request);
  // How TakeEvents looks at the desktop: waits for it, polls it, or only does what is due by
  // the clock (the X server's socket has been seen quiet).
  enum class Look { kWait, kPoll, kTimersOnly };
  bool TakeEvents(Look look, int timeoutMs = 0);
  bool InputWaiting() const { return closePending || (!replay && !input.Transitions().empty()); }
  void Hand(Machine& machine);
  // The title the window has now: the game's, with the legend's key for the first seconds.
  std::string Title() const { return options.title + (titleHint ? kTitleHint : ""); }
  // The wait alone, and the wait of a duel over the network (see WaitUntil).
  void WaitUntilAlone(uint64_t deadlineUs, Machine& machine);
  void WaitInDuel(uint64_t deadlineUs, Machine& machine);
  // In a duel over the network: the desktop's keys taken go to the session, at the clock's
  // moment for real time now (never past the moment the other machine allows).
  void SendLocal();
  // What the duel's session has to say: its stalls, and its end and what the game does now.
  void ShowDuelEvents();
  void SayStalled(bool stalled);
  // The banner over the picture as the duel stands now; a change has the window drawn whole.
  void UpdateBanner();
  // Sleeps until the X server sends something, `other` (a descriptor; none when -1) becomes
  // readable, or `us` have passed; true when the X server woke it.
  bool SleepOnSocket(uint64_t us, int other = -1);
};

}  // namespace pc::window
