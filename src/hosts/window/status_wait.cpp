// The window before the PC is switched on: the text screen of what a duel's connection does,
// while the handshake runs on a thread of its own (WindowHost::ShowStatusWhile), and held when
// the duel cannot start (HoldStatus).
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hosts/window/window_host_impl.h"

namespace pc::window {

namespace {

constexpr PcKey kEscape{0x01, KeyKind::kPlain};
// While the window waits for the handshake's thread it looks at what the thread said at least
// this often where it cannot sleep on the X server's socket, and this often at most while
// nothing else wakes it.
constexpr uint64_t kStatusLookUs = 20000;
constexpr uint64_t kStatusLongestSleepUs = 1000000;

// What the window and the handshake's thread share: the lines said and not yet shown, whether
// the work has returned, whether the player gave the wait up, and the descriptor that wakes the
// window when the thread has something (an eventfd).
struct StatusShared {
  std::mutex mutex;
  std::vector<std::string> lines;
  bool done = false;
  std::atomic<bool> stop{false};
  int wake = -1;

  void Notify() const {
    if (wake < 0) return;
    const uint64_t one = 1;
    if (write(wake, &one, sizeof one) < 0) {
      // Full or gone: the window looks again within kStatusLongestSleepUs all the same.
    }
  }
  void Drain() const {
    uint64_t count = 0;
    if (wake >= 0 && read(wake, &count, sizeof count) < 0) {
      // Nothing to take.
    }
  }
};

}  // namespace

uint64_t WindowHost::Impl::DrawStatus() {
  const uint64_t refresh = RefreshIndexAt(RealNow());
  if (status->Draw(refresh))
    Show(status->Picture().data(), kTextPictureWidth, kTextPictureHeight, status->Dac(),
         RefreshStartUs(refresh));
  // Drawn at once, not counted with the game's pictures (--stats).
  if (display->Picture().Due()) display->DrawDue();
  return RefreshStartUs(status->NextChangeRefresh(refresh));
}

bool WindowHost::ShowStatusWhile(const StatusWork& work) {
  Impl& h = *impl_;
  h.status = std::make_unique<StatusScreen>();
  h.SayStalled(true);  // the title: waiting for the other player
  StatusShared shared;
  shared.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  const std::function<void(std::string_view)> say = [&shared](std::string_view line) {
    {
      const std::lock_guard<std::mutex> lock(shared.mutex);
      shared.lines.emplace_back(line);
    }
    shared.Notify();
  };
  const std::function<bool()> stopRequested = [&shared] { return shared.stop.load(); };
  std::exception_ptr failure;
  // The signals are the window's to take: blocked in the thread, they interrupt the window's
  // sleep and not the handshake's.
  sigset_t signals, saved;
  sigemptyset(&signals);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
  pthread_sigmask(SIG_BLOCK, &signals, &saved);
  std::thread worker([&] {
    try {
      work(say, stopRequested);
    } catch (...) {
      failure = std::current_exception();
    }
    {
      const std::lock_guard<std::mutex> lock(shared.mutex);
      shared.done = true;
    }
    shared.Notify();
  });
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);

  bool gaveUp = false;
  for (;;) {
    std::vector<std::string> lines;
    bool done = false;
    {
      const std::lock_guard<std::mutex> lock(shared.mutex);
      lines.swap(shared.lines);
      done = shared.done;
    }
    for (const std::string& line : lines) {
      h.status->Say(line);
      // --log: the rows as the screen has them, for the tests to draw the same screen.
      for (const std::string& row : StatusScreen::Rows(line)) h.log("status: %s", row.c_str());
    }
    if (done) break;
    // Given up, the window is away: only the thread's end is waited for.
    const uint64_t next = gaveUp ? kNever : h.DrawStatus();
    const uint64_t now = h.RealNow();
    uint64_t left = next == kNever ? kStatusLongestSleepUs : next - std::min(next, now);
    left = std::min(left, kStatusLongestSleepUs);
    if (h.input.HasPads()) left = std::min(left, kPadPollUs);
    if (h.x.IsOpen()) {
      if (!h.x.EventsWaiting() && !SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT))
        h.SleepOnSocket(left, shared.wake);
    } else {
      SDL_WaitEventTimeout(nullptr, static_cast<int>((std::min(left, kStatusLookUs) + 999) / 1000));
    }
    shared.Drain();
    h.TakeEvents(Impl::Look::kPoll);
    // The PC is not on: keys go nowhere, but Esc gives the wait up as closing the window does.
    for (const KeyTransition& transition : h.input.Transitions())
      if (transition.down && transition.key == kEscape) h.closeAsked = h.closePending = true;
    h.input.ClearTransitions();
    if (h.closePending && !gaveUp) {
      gaveUp = true;
      shared.stop = true;
      SDL_HideWindow(h.window.get());
    }
  }
  worker.join();
  if (shared.wake >= 0) close(shared.wake);
  if (failure) std::rethrow_exception(failure);
  if (gaveUp) return false;
  h.DrawStatus();  // the last line, until the PC shows its own screen
  h.SayStalled(false);
  // The PC's clock starts now, and the title names the legend's key for its first seconds.
  h.clock = PacedClock(h.RealNow());
  h.titleHint = true;
  h.titleHintUntilUs = h.RealNow() + kTitleHintUs;
  SDL_SetWindowTitle(h.window.get(), h.Title().c_str());
  h.lastPollUs = h.RealNow();
  return true;
}

void WindowHost::HoldStatus() {
  Impl& h = *impl_;
  if (h.closeAsked || closeSignalled != 0 || h.status == nullptr) return;
  h.HoldUntilKey([&h] { return h.DrawStatus(); });
}

}  // namespace pc::window
