#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "hosts/net/duel_words.h"
#include "hosts/net/seats.h"
#include "hosts/window/window_host_impl.h"

namespace pc::window {

// The keys and the close that the desktop gave, to the PC at the clock's moment, and to the
// recording.
void WindowHost::Impl::Hand(Machine& machine) {
  const uint64_t now = clock.NowUs();
  const std::vector<KeyTransition>& transitions = input.Transitions();
  toPc.Hand(machine, now, transitions);
  stats.keyTransitions += transitions.size();
  if (!transitions.empty()) promptUntilUs = RealNow() + kPromptAfterKeyUs;
  input.ClearTransitions();
  if (closePending) {
    closePending = false;
    toPc.Close(machine, now);
  }
}

bool WindowHost::Impl::SleepOnSocket(uint64_t us, int other) {
  pollfd sockets[2] = {{x.Socket(), POLLIN, 0}, {other, POLLIN, 0}};
  const timespec timeout{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
  return ppoll(sockets, other >= 0 ? 2 : 1, &timeout, nullptr) > 0 && sockets[0].revents != 0;
}

// Paced virtual time (hosts/common/paced_clock.h): the clock moves here alone. The host sleeps
// until real time reaches the deadline, watching the desktop; input ends the wait at the moment it
// is taken. Input is handed to the PC only at the end of a wait that moved the clock, so that
// each input's moment is one the clock reached by waiting: the headless host, playing the
// recording, stops at the same moments and hands the same inputs there.
void WindowHost::WaitUntil(uint64_t deadlineUs, Machine& machine) {
  Impl& h = *impl_;
  if (h.duel != nullptr) {
    h.WaitInDuel(deadlineUs, machine);
  } else {
    h.WaitUntilAlone(deadlineUs, machine);
  }
}

void WindowHost::Impl::WaitUntilAlone(uint64_t deadlineUs, Machine& machine) {
  Impl& h = *this;
  ++h.stats.waits;
  const uint64_t startUs = h.clock.NowUs();
  uint64_t target = std::max(deadlineUs, startUs);
  if (h.input.TapHeld()) target = std::min(target, std::max(h.input.TapReleaseUs(), startUs));
  if (h.replay) target = std::min(target, std::max(h.replay->NextUs(), startUs));
  const uint64_t realNow = h.RealNow();
  const uint64_t realTarget = h.clock.BeginWait(target, realNow);
  // A deadline still to come: the host sleeps a refresh at least (two on a still screen), and
  // the waits that follow within it end at once, as the clock has fallen behind.
  const bool still = realNow - std::min(h.display->Picture().ChangedUs(), realNow) >= kStillAfterUs;
  const uint64_t shortestUs = h.shortestSleepUs * (still ? 2 : 1);
  uint64_t realWake = realTarget > realNow && realNow >= h.promptUntilUs
                          ? std::max(realTarget, realNow + shortestUs)
                          : realTarget;
  if (realWake > realNow) ++h.stats.wakeUps;
  // The picture is drawn before a sleep; while the clock catches up, only the last is, unless
  // one has waited a refresh already (a host that cannot keep up still shows the game).
  if (realWake > realNow || h.PictureOverdue(realNow)) h.ShowDue();
  bool woken = false;
  for (;;) {
    if (h.legendShown) {
      // The PC stood still under the legend: the time it was up is given up, as for a stalled
      // window, and the wait goes on from where the clock stood.
      h.HoldLegend();
      realWake = h.clock.BeginWait(target, h.RealNow());
    }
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
        h.TakeEvents(Look::kPoll);
      } else {
        const uint64_t step = h.input.HasPads() ? std::min(left, kPadPollUs) : left;
        const bool fromServer = h.SleepOnSocket(step);
        h.TakeEvents(fromServer ? Look::kPoll : Look::kTimersOnly);
      }
    } else if (left <= kFineSleepUs) {
      // SDL's waits count in whole milliseconds, and a retrace edge is one millisecond after
      // the last: the last stretch is slept exactly.
      std::this_thread::sleep_for(std::chrono::microseconds(left));
    } else if (!h.input.HasPads()) {
      const int timeoutMs = static_cast<int>((left - kFineSleepUs / 2) / 1000);
      h.TakeEvents(Look::kWait, std::max(timeoutMs, 1));
    } else {
      std::this_thread::sleep_for(
          std::chrono::microseconds(std::min(left - kFineSleepUs / 2, kPadPollUs)));
      h.TakeEvents(Look::kPoll);
    }
    h.lastPollUs = h.RealNow();
  }
  if (woken) {
    h.clock.WakeAt(h.RealNow(), target);
  } else {
    // The deadline has come: what is due by the clock, and what came in the last stretch.
    h.clock.MoveTo(target);
    h.TakeEvents(h.x.IsOpen() ? Look::kTimersOnly : Look::kPoll);
    h.lastPollUs = h.RealNow();
    h.HoldLegend();  // called up just now: the clock stands at the deadline meanwhile
  }
  if (h.clock.NowUs() > startUs) h.Hand(machine);
  if (h.replay) {
    h.replay->HandDue(h.toPc, machine, h.clock.NowUs());
    // The recorded session ended with the window closed: so does its replay, no farewell.
    if (machine.CloseRequested()) h.closeAsked = true;
  }
}

void WindowHost::Impl::SendLocal() {
  const std::vector<KeyTransition>& transitions = input.Transitions();
  // Once the duel has ended the keys go to the PC alone, at the end of the wait (Hand).
  if (transitions.empty() || duel->Ended()) return;
  duel->Local(transitions, clock.VirtualUsOf(RealNow()));
  stats.keyTransitions += transitions.size();
  promptUntilUs = RealNow() + kPromptAfterKeyUs;
  input.ClearTransitions();
}

void WindowHost::Impl::SayStalled(bool stalled) {
  if (stalled == stalledTitle) return;
  stalledTitle = stalled;
  SDL_SetWindowTitle(window.get(), (stalled ? options.title + kStalledTitle : Title()).c_str());
  // On the picture too, at once: a held screen draws nothing of itself.
  ShowDue();
}

// What the session says: a stall in the title; an ending on standard error, and what the game
// does now (it plays on alone; the other player gone, it closes as the window's close button
// closes it, at the end of the wait; pictures apart, it stops at once).
void WindowHost::Impl::ShowDuelEvents() {
  while (std::optional<net::DuelEvent> event = duel->TakeEvent()) {
    switch (event->kind) {
      case net::DuelEvent::Kind::kConnected:
        duelWatching = event->watching;
        duelSeat = event->seat;
        duelDelayUs = event->delayUs;
        break;
      case net::DuelEvent::Kind::kStalled:
        SayStalled(true);
        break;
      case net::DuelEvent::Kind::kResumed:
        SayStalled(false);
        break;
      case net::DuelEvent::Kind::kDelay: {
        const net::Said said = net::DelayNow(event->delayUs, event->roundTripUs);
        std::fprintf(stderr, "pojedynek: %s\n", said.en.c_str());
        duelDelayUs = event->delayUs;
        delayNowWords = said.pl;
        delayNowUntilUs = RealNow() + kDelayNowShownUs;
        bannerStale = true;
        ShowDue();
        break;
      }
      case net::DuelEvent::Kind::kEnded:
        SayStalled(false);
        if (event->ending != net::Ending::kLeft) {
          std::fprintf(stderr, "pojedynek: %s\n", event->line.c_str());
          // Said over the picture, where the player looks, and in the farewell's title.
          duelEndWords = net::EndWords(event->cause, event->watching, event->endSeat);
          ShowDue();
        }
        if (event->after == net::AfterDuel::kPlayOn) break;
        duelFailed = true;
        if (event->after == net::AfterDuel::kStopNow) {
          // One of the machines is at fault: nothing more of this game is worth showing.
          closeAsked = true;
          throw HostStop{net::kConnectionStatus};
        }
        closePending = true;
        break;
    }
  }
}

// The wait of a duel over the network (hosts/net/duel_session.h): the session says how far the
// clock may go; the host sleeps as in WaitUntil, on the X server's socket, and wakes besides
// only where the session needs it: for a horizon that falls due before its next wake (early,
// where it can, so that one wake serves both), for a stall to say, and where the other
// machine's horizon holds the clock, on the connection too, its frames waking it at once. The
// wait never ends early for a key: the key goes to the other machine stamped with the clock's
// moment for real time now, and the clock stops at that input's moment as the other
// machine's does. A Caps Lock tap's end is a stop of the host's own.
void WindowHost::Impl::WaitInDuel(uint64_t deadlineUs, Machine& machine) {
  net::DuelSession& net = *duel;
  ++stats.waits;
  const uint64_t startUs = clock.NowUs();
  const uint64_t began = RealNow();
  const bool still = began - std::min(display->Picture().ChangedUs(), began) >= kStillAfterUs;
  const uint64_t shortestUs = shortestSleepUs * (still ? 2 : 1);
  net.BeginWait(startUs, deadlineUs);
  net::WaitPlan plan;
  bool slept = false;
  uint64_t heldFrom = kNever;  // real time since which the other machine holds the clock
  for (;;) {
    ShowDuelEvents();
    if (closePending && !net.Ended()) net.Leave("the other player closed the game");
    SendLocal();
    const uint64_t now = RealNow();
    const uint64_t tapUs = input.TapHeld() ? input.TapReleaseUs() : kNever;
    plan = net.Plan(unpaced ? kNever : clock.VirtualUsOf(now), tapUs);
    if (plan.held && heldFrom == kNever) heldFrom = now;
    ShowDuelEvents();
    if (net.Ended()) break;
    // A watcher who came late runs the clock unpaced up to about half a second behind the
    // seats, then is paced again from where it stands.
    if (!plan.paced) {
      unpaced = true;
    } else if (unpaced) {
      clock.PaceFrom(now);
      unpaced = false;
    }
    const uint64_t realStop = unpaced ? now : clock.BeginWait(plan.stopUs, now);
    // As WaitUntil: a refresh of sleep at least, unless a key came just now.
    const uint64_t realWake = !unpaced && realStop > began && began >= promptUntilUs
                                  ? std::max(realStop, began + shortestUs)
                                  : realStop;
    // Awake already (for a horizon, a frame, the desktop), a deadline that has come ends the
    // wait without the rest of the refresh's sleep.
    if (plan.reachable && (now >= realWake || (slept && now >= realStop))) break;
    if (!slept || PictureOverdue(now)) ShowDue();
    if (!slept) ++stats.wakeUps;
    slept = true;

    // Until the wait's end, also where the other machine's horizon is short of it now: its next
    // horizon comes before real time reaches the stop, as a rule, and a wake at the horizon
    // would be one more for nothing. Held, until its next frame.
    uint64_t wakeAt = plan.held ? kNever : realWake;
    if (plan.horizonDueUs != kNever && !unpaced) {
      const uint64_t dueReal = clock.RealUsOf(plan.horizonDueUs);
      if (plan.reachable && began >= promptUntilUs && dueReal >= realStop &&
          dueReal - realStop <= shortestUs) {
        // The horizon's wake comes within a refresh (two on a still screen) of the stop: the
        // wait ends with it, the clock trailing real time by no more than where the host sleeps
        // a refresh, and one wake serves both.
        wakeAt = dueReal;
      } else {
        wakeAt = std::min(wakeAt, dueReal);
      }
    }
    if (plan.wakeWithinUs != kNever) wakeAt = std::min(wakeAt, now + plan.wakeWithinUs);
    uint64_t step = wakeAt - std::min(wakeAt, now);
    if (input.HasPads()) step = std::min(step, kPadPollUs);
    if (plan.held && plan.descriptor < 0) step = std::min(step, kDuelLookUs);
    if (x.IsOpen()) {
      if (x.EventsWaiting() || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) {
        TakeEvents(Look::kPoll);
      } else {
        TakeEvents(SleepOnSocket(step, plan.descriptor) ? Look::kPoll : Look::kTimersOnly);
      }
    } else {
      // SDL alone: the desktop is looked at every kDuelLookUs.
      step = std::min(step, kDuelLookUs);
      if (plan.held) {
        net.AwaitFrames(step);
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(step));
      }
      TakeEvents(Look::kPoll);
    }
    lastPollUs = RealNow();
  }
  if (net.Ended()) {
    // The game goes on as without the duel (and closes, where the duel said so).
    duel = nullptr;
    WaitUntilAlone(deadlineUs, machine);
    return;
  }
  if (heldFrom != kNever) {
    // How long the other machine held this one, for --log and the measures of a slow line.
    const uint64_t heldUs = RealNow() - heldFrom;
    ++stats.holds;
    stats.longestHoldUs = std::max(stats.longestHoldUs, heldUs);
    log("duel: held %.1f ms", static_cast<double>(heldUs) / 1000.0);
  }
  clock.MoveTo(plan.stopUs);
  // What is due by the clock, and what came in the last stretch.
  TakeEvents(x.IsOpen() ? Look::kTimersOnly : Look::kPoll);
  lastPollUs = RealNow();
  SendLocal();
  net.Arrive(clock.NowUs(), toPc, machine);
  ShowDuelEvents();
  if (closePending && !net.Ended()) net.Leave("the other player closed the game");
  // The close, and the keys taken once the duel has ended.
  if (clock.NowUs() > startUs) Hand(machine);
}

// The keys taken here reach the PC at the end of its next wait (Hand), or go to the other
// machine of a duel at once.
void WindowHost::PollInput(Machine& /*machine*/) {
  Impl& h = *impl_;
  const uint64_t now = h.RealNow();
  // The program busy a refresh and more without a wait: the picture it showed is drawn.
  if (h.PictureOverdue(now)) h.ShowDue();
  if (now - h.lastPollUs < kPollIntervalUs && closeSignalled == 0) return;
  h.lastPollUs = now;
  h.TakeEvents(Impl::Look::kPoll);
  // The PC stands still where it runs; in a duel the other machine's does not, nor this one's.
  if (h.duel != nullptr) h.SendLocal();
  else h.HoldLegend();
}

void WindowHost::Impl::HoldLegend() {
  const uint64_t lookUs = input.HasPads() ? kPadPollUs : kPadSearchUs;
  while (legendShown) {
    if (x.IsOpen()) {
      if (!x.EventsWaiting() && !SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT))
        SleepOnSocket(lookUs);
    } else {
      SDL_WaitEventTimeout(nullptr, static_cast<int>(lookUs / 1000));
    }
    TakeEvents(Look::kPoll);
    // Closed under the legend: the game closes as always, with the legend away.
    if (closePending) ShowLegend(false);
  }
  lastPollUs = RealNow();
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
          e.window.event == SDL_WINDOWEVENT_RESTORED) {
        ReadWindowSize(false);
        redrawWanted = true;
      }
      return false;
    case SDL_RENDER_TARGETS_RESET:
      redrawWanted = true;
      return false;
    default:
      return false;
  }
}

void WindowHost::Impl::HoldUntilKey(const std::function<uint64_t()>& refresh) {
  // Keys held when the game ended do not count; only a fresh press does.
  SDL_FlushEvents(SDL_KEYDOWN, SDL_KEYUP);
  // The screen may look like DOS waiting for a command: the title says a key closes it.
  titleHint = false;
  stalledTitle = false;
  std::string farewell = options.title;
  if (!duelEndWords.empty()) {
    std::string words = duelEndWords;
    if (!words.empty() && words.back() == '.') words.pop_back();
    farewell += " - " + words;
  }
  SDL_SetWindowTitle(window.get(), (farewell + kFarewellTitle).c_str());
  if (legendShown) {
    ShowLegend(false);
    redrawWanted = false;
    display->Redraw();
  }
  for (;;) {
    const uint64_t next = refresh();
    const uint64_t now = RealNow();
    // Until the cursor's next blink; a screen that never changes waits for the desktop alone.
    uint64_t left = next == kNever ? 3600ull * 1000000 : next - std::min(next, now);
    if (input.HasPads()) left = std::min(left, kPadPollUs);
    if (left > 0) {
      if (x.IsOpen()) {
        if (!x.EventsWaiting() && !SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT))
          SleepOnSocket(left);
      } else {
        SDL_WaitEventTimeout(nullptr, static_cast<int>((left + 999) / 1000));
      }
    }
    if (closeSignalled != 0) return;
    if (input.HasPads()) SDL_JoystickUpdate();
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0)
      if (FarewellEnds(e)) return;
    if (redrawWanted) {
      redrawWanted = false;
      ++stats.redraws;
      display->Redraw();
    }
  }
}

void WindowHost::HoldFinalScreen(Machine& machine) {
  Impl& h = *impl_;
  if (h.closeAsked || closeSignalled != 0) return;
  h.HoldUntilKey([&h, &machine] {
    // The program has ended: the clock simply follows real time, and the cursor blinks by it.
    h.clock.MoveTo(h.clock.VirtualUsOf(h.RealNow()));
    machine.RefreshDisplay();
    h.ShowDue();
    const uint64_t next = machine.NextDisplayChangeUs();
    return next == 0 ? kNever : h.clock.RealUsOf(next);
  });
}

}  // namespace pc::window
