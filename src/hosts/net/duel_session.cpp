#include "hosts/net/duel_session.h"

#include <algorithm>
#include <utility>

#include "hosts/common/input_path.h"
#include "pc/machine.h"

namespace pc::net {

AfterDuel AfterEnding(Ending ending) {
  switch (ending) {
    case Ending::kNone:
    case Ending::kLeft:
    case Ending::kOtherStopped:
    case Ending::kOtherEnded:
      return AfterDuel::kPlayOn;
    case Ending::kOtherLeft:
    case Ending::kLost:
      return AfterDuel::kCloseGame;
    case Ending::kPicturesDiffer:
      break;
  }
  return AfterDuel::kStopNow;
}

DuelSession::DuelSession(std::unique_ptr<Lockstep> lockstep, std::function<Screen()> screen,
                         std::function<uint64_t()> realNowUs)
    : lockstep_(std::move(lockstep)),
      screen_(std::move(screen)),
      realNowUs_(std::move(realNowUs)),
      delaySaidUs_(lockstep_->DelayUs()) {
  DuelEvent connected;
  connected.kind = DuelEvent::Kind::kConnected;
  connected.delayUs = lockstep_->DelayUs();
  connected.watching = lockstep_->Watching();
  if (const auto* seat = dynamic_cast<const SeatLockstep*>(lockstep_.get()))
    connected.seat = seat->LocalSeat();
  events_.push_back(connected);
  lastTakenUs_ = realNowUs_();
}

uint64_t DuelSession::Since(uint64_t realUs) const {
  const uint64_t now = realNowUs_();
  return now - std::min(realUs, now);
}

bool DuelSession::Failed() const {
  return Ended() && AfterEnding(lockstep_->Ended()) != AfterDuel::kPlayOn;
}

void DuelSession::BeginWait(uint64_t clockUs, uint64_t deadlineUs) {
  startUs_ = clockUs;
  deadlineUs_ = std::max(deadlineUs, clockUs);
}

WaitPlan DuelSession::Plan(uint64_t clockNowUs, uint64_t hostStopUs) {
  Lockstep& net = *lockstep_;
  WaitPlan plan;
  const uint64_t hostStop = std::max(hostStopUs, startUs_);
  auto settle = [&] {
    plan.stopUs = std::min({deadlineUs_, std::max(net.NextInputUs(), startUs_), hostStop});
    const uint64_t reach = net.ReachableUs();
    plan.reachable = plan.stopUs <= reach;
    plan.reachUs = std::min(plan.stopUs, std::max(reach, startUs_));
  };
  settle();
  // What the other machine sent can change the wait only where its horizon holds the stop, or
  // would hold this machine's next horizon (which goes from where the clock may come); else
  // it is taken now and then, for its farewell or a fault.
  const uint64_t clock = std::min(std::max(clockNowUs, startUs_), plan.reachUs);
  const bool nearReach = net.ReachableUs() <
                         std::max(clock, net.PromisedUs() - std::min(net.PromisedUs(), DelayUs())) +
                             Lockstep::kHorizonEveryUs;
  if (!Ended() && (!plan.reachable || nearReach || Since(lastTakenUs_) >= kTakeEveryUs)) {
    net.Pump(0);
    lastTakenUs_ = realNowUs_();
    settle();
  }
  const uint64_t clockNow = std::min(std::max(clockNowUs, startUs_), plan.reachUs);
  plan.held = !plan.reachable && clockNowUs >= plan.reachUs;
  plan.paced = !net.CatchingUp(startUs_);

  // Held: said after a second; given up when the other machine's horizon has not moved for
  // kGiveUpUs while it holds the clock, whatever else it sends.
  const uint64_t now = realNowUs_();
  if (plan.held && !Ended()) {
    if (heldSinceUs_ == kNever) heldSinceUs_ = now;
    const uint64_t heldFor = now - heldSinceUs_;
    if (heldFor >= kStalledUs && !stalledSaid_) {
      stalledSaid_ = true;
      Say(DuelEvent::Kind::kStalled);
    }
    const uint64_t stuckFor = std::min(heldFor, net.StillForUs());
    if (stuckFor >= Lockstep::kGiveUpUs) {
      net.GiveUp(net.Watching() ? "the duel has not moved on for 10 s"
                                : "the other player has held the clock for 10 s");
    } else {
      plan.wakeWithinUs = Lockstep::kGiveUpUs - stuckFor;
      if (!stalledSaid_) plan.wakeWithinUs = std::min(plan.wakeWithinUs, kStalledUs - heldFor);
    }
  } else {
    heldSinceUs_ = kNever;
    if (stalledSaid_) {
      stalledSaid_ = false;
      Say(DuelEvent::Kind::kResumed);
    }
  }

  // The horizon: at every look that the clock has moved on enough for, and forced where the
  // clock is held, so that the other machine is not held by this one in turn. It falls due
  // kHorizonLeadUs and the way to the other machine before the other could come to the last
  // one sent: with the delay chosen from the round trip (half of it and 50 ms), 35 ms of the
  // clock after the last, so that a host that sleeps two refreshes at a time (33 ms) sends it
  // at wakes of its own, and wakes for it alone only where it sleeps longer.
  net.Promise(clockNow, plan.held);
  if (!Ended()) {
    if (!net.Watching()) {
      plan.horizonDueUs = HorizonDueUs(clockNow, net.PromisedUs());
      // A horizon that would fall due before the wait's end would want a wake of its own: where
      // one sent at this wake would not, it goes now.
      if (plan.reachable && plan.horizonDueUs < plan.stopUs &&
          HorizonDueUs(clockNow, clockNow + DelayUs()) >= plan.stopUs) {
        net.Promise(clockNow, true);
        plan.horizonDueUs = Ended() ? kNever : HorizonDueUs(clockNow, net.PromisedUs());
      }
    }
    const uint64_t silent = std::min(net.SilentForUs(), Lockstep::kGiveUpUs);
    plan.wakeWithinUs = std::min(plan.wakeWithinUs, Lockstep::kGiveUpUs - silent);
    if (plan.held) plan.descriptor = net.Descriptor();
  }
  if (Ended()) {
    // The duel is over: the wait goes on as without it.
    plan.reachable = true;
    plan.held = false;
    plan.reachUs = plan.stopUs;
    plan.horizonDueUs = kNever;
    plan.wakeWithinUs = kNever;
    plan.descriptor = -1;
    plan.paced = true;
  } else {
    // The host may sleep now: a check that waited for company goes.
    net.Flush();
  }
  Said();
  return plan;
}

uint64_t DuelSession::HorizonDueUs(uint64_t clockNowUs, uint64_t promised) const {
  const Lockstep& net = *lockstep_;
  const uint64_t lastClock = promised - std::min(promised, DelayUs());
  // The way is the one the duel measures now (the handshake's until then): its shortest round
  // trip, for the horizon goes at once where the other machine looks late.
  const uint64_t lead = net.ShortestRoundTripUs() / 2 + kHorizonLeadUs;
  const uint64_t due =
      std::max(promised - std::min(promised, lead), lastClock + Lockstep::kHorizonEveryUs);
  // Never past the other machine's horizon: the clock cannot go further to promise more.
  const uint64_t dueUs = std::min(due, net.ReachableUs());
  return dueUs <= clockNowUs ? kNever : dueUs;  // held: it just went
}

void DuelSession::Local(std::span<const KeyTransition> transitions, uint64_t clockNowUs) {
  if (transitions.empty() || Ended()) return;
  const uint64_t at = std::min(std::max(clockNowUs, startUs_), lockstep_->ReachableUs());
  const Screen screen = lockstep_->Watching() ? Screen::kOther : screen_();
  for (const KeyTransition& transition : transitions) lockstep_->Local(transition, screen, at);
  Said();
}

void DuelSession::AwaitFrames(uint64_t timeoutUs) {
  if (Ended()) return;
  lockstep_->Pump(timeoutUs);
  lastTakenUs_ = realNowUs_();
  Said();
}

void DuelSession::Arrive(uint64_t clockUs, InputPath& path, Machine& machine) {
  lockstep_->Promise(clockUs);
  if (clockUs > startUs_) lockstep_->HandDue(path, machine, clockUs);
  heldSinceUs_ = kNever;
  if (stalledSaid_) {
    stalledSaid_ = false;
    Say(DuelEvent::Kind::kResumed);
  }
  Said();
}

void DuelSession::Leave(std::string_view reason) {
  lockstep_->Leave(reason);
  Said();
}

void DuelSession::Finish() {
  lockstep_->Finish();
  Said();
}

void DuelSession::Say(DuelEvent::Kind kind) {
  DuelEvent event;
  event.kind = kind;
  event.delayUs = lockstep_->DelayUs();
  event.watching = lockstep_->Watching();
  events_.push_back(std::move(event));
}

void DuelSession::Said() {
  if (!endSaid_ && !Ended() && lockstep_->DelayUs() != delaySaidUs_) {
    delaySaidUs_ = lockstep_->DelayUs();
    Say(DuelEvent::Kind::kDelay);
    events_.back().roundTripUs = lockstep_->RoundTripUs();
  }
  if (endSaid_ || !Ended()) return;
  endSaid_ = true;
  if (stalledSaid_) {
    stalledSaid_ = false;
    Say(DuelEvent::Kind::kResumed);
  }
  DuelEvent ended;
  ended.kind = DuelEvent::Kind::kEnded;
  ended.ending = lockstep_->Ended();
  ended.after = AfterEnding(ended.ending);
  ended.watching = lockstep_->Watching();
  ended.cause = lockstep_->Cause();
  ended.endSeat = lockstep_->EndSeat();
  ended.line = lockstep_->EndLine();
  events_.push_back(std::move(ended));
}

std::optional<DuelEvent> DuelSession::TakeEvent() {
  Said();
  if (events_.empty()) return std::nullopt;
  DuelEvent event = std::move(events_.front());
  events_.pop_front();
  return event;
}

}  // namespace pc::net
