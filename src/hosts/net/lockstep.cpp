#include "hosts/net/lockstep.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "hosts/common/input_path.h"
#include "pc/machine.h"

namespace pc::net {

namespace {

// Cuts to tenths without rounding: 1234567 us gives "1234.5 ms".
std::string MomentText(uint64_t us) {
  return std::to_string(us / 1000) + "." + std::to_string(us % 1000 / 100) + " ms";
}

std::string FrameName(const Frame& frame) { return std::string(NameOf(TypeOf(frame))); }

}  // namespace

// The second CRC is scrambled before the XOR because two equal CRCs would otherwise cancel to 0.
// The multiplier is odd, so a change in just one of the two CRCs always changes the result. Both
// machines must compute this alike.
uint32_t PictureCheck(uint32_t screenCrc, uint32_t dacCrc) {
  return screenCrc ^ (dacCrc * 0x9E3779B1u + 0x7F4A7C15u);
}

// ---- What both kinds share.

Lockstep::Lockstep(Link& link, const SeatKeys& keys, uint64_t delayUs,
                   std::function<uint64_t()> realNowUs)
    : link_(link),
      keys_(keys),
      delayUs_(std::max<uint64_t>(delayUs, 1)),
      realNowUs_(std::move(realNowUs)),
      lastHeardUs_(realNowUs_()),
      lastMovedUs_(lastHeardUs_),
      // No input can take effect before the delay has passed once.
      remoteHorizonUs_(delayUs_) {}

uint64_t Lockstep::Since(uint64_t realUs) const {
  const uint64_t now = realNowUs_();
  return now - std::min(realUs, now);
}

namespace {

// The cause an ending has where none more exact is given.
EndCause CauseOf(Ending ending) {
  switch (ending) {
    case Ending::kLeft:
      return EndCause::kThisLeft;
    case Ending::kOtherLeft:
      return EndCause::kOtherClosed;
    case Ending::kOtherStopped:
      return EndCause::kOtherStopped;
    case Ending::kOtherEnded:
      return EndCause::kGameEnded;
    case Ending::kPicturesDiffer:
      return EndCause::kPicturesDiffer;
    case Ending::kLost:
      return EndCause::kConnectionLost;
    case Ending::kNone:
      break;
  }
  return EndCause::kNone;
}

}  // namespace

void Lockstep::End(Ending ending, std::string line, EndCause cause, int seat) {
  if (ending_ != Ending::kNone) return;
  ending_ = ending;
  endLine_ = std::move(line);
  cause_ = cause != EndCause::kNone ? cause : CauseOf(ending);
  endSeat_ = seat;
}

void Lockstep::EndAtHorizon(Ending ending, std::string line, EndCause cause, int seat) {
  if (!endAtHorizon_) endAtHorizon_ = LastWord{ending, std::move(line), cause, seat};
}

void Lockstep::Reached(uint64_t clockUs) {
  if (endAtHorizon_ && ending_ == Ending::kNone && clockUs + 1 >= remoteHorizonUs_) {
    LastWord last = std::move(*endAtHorizon_);
    End(last.ending, std::move(last.line), last.cause, last.seat);
  }
}

bool Lockstep::Queue(const KeyInput& input, Seat seat) {
  if (schedule_.Size() >= kMostPendingInputs) {
    Refuse("more than " + std::to_string(kMostPendingInputs) + " inputs came ahead of the clock");
    return false;
  }
  schedule_.Add(input, seat);
  return true;
}

void Lockstep::Reach(uint64_t us) {
  if (us > remoteHorizonUs_) lastMovedUs_ = realNowUs_();
  remoteHorizonUs_ = us;
}

bool Lockstep::Pump(uint64_t timeoutUs) {
  if (ending_ != Ending::kNone) return false;
  // What this look reads came after the last one found nothing; a frame that ended a wait came
  // as the wait ended.
  const uint64_t began = realNowUs_();
  lookedBeforeUs_ = lastLookUs_;
  std::string failure;
  std::optional<Frame> frame = link_.Receive(timeoutUs, failure);
  if (frame && realNowUs_() - began >= kWaitedUs) lookedBeforeUs_ = realNowUs_();
  lastLookUs_ = realNowUs_();
  while (frame) {
    lastHeardUs_ = realNowUs_();
    bytesReceived_ += Encode(*frame).size();
    // A frame can end the duel also when it is taken (its answer could not be sent).
    if (!Take(*frame) || ending_ != Ending::kNone) return false;
    frame = link_.Receive(0, failure);
  }
  if (!failure.empty()) {
    LinkFailed(failure);
  } else if (SilentForUs() >= kGiveUpUs) {
    Silent();
  }
  return ending_ == Ending::kNone;
}

void Lockstep::HandDue(InputPath& path, Machine& machine, uint64_t clockUs) {
  schedule_.HandDue(path, machine, clockUs);
  Reached(clockUs);
}

// ---- A seat.

namespace {
int IndexOf(Seat seat) { return seat == Seat::kLeft ? 0 : 1; }
}  // namespace

SeatLockstep::SeatLockstep(Link& link, const SeatKeys& keys, Seat seat, uint64_t delayUs,
                           std::function<uint64_t()> realNowUs, uint64_t roundTripUs)
    : Lockstep(link, keys, delayUs, std::move(realNowUs)),
      seat_(seat),
      other_(seat == Seat::kLeft ? Seat::kRight : Seat::kLeft),
      agreed_(delayUs_),
      follower_(delayUs_, roundTripUs, realNowUs_()) {
  promisedUs_ = delayUs_;
}

bool SeatLockstep::SendFrame(const Frame& frame, bool withNext) {
  if (ending_ != Ending::kNone || Closing()) return false;
  bytesSent_ += Encode(frame).size();
  if (withNext ? link_.SendWithNext(frame) : link_.Send(frame)) return true;
  // The other side's end, when it came before this send found it, says more than the send: what
  // it sent before it went is taken (its last horizon and inputs too), and its farewell says how
  // it ended. A game that ended there ends here where the clock has played what it sent.
  std::string failure;
  for (int frames = 0; frames < 64 && ending_ == Ending::kNone && !Closing(); ++frames) {
    std::optional<Frame> last = link_.Receive(0, failure);
    if (!last) break;
    if (std::holds_alternative<Ping>(*last) || std::holds_alternative<Pong>(*last)) continue;
    bytesReceived_ += Encode(*last).size();
    Take(*last);
  }
  if (!Closing()) {
    End(Ending::kLost, failure.empty() ? "the connection to the other player was lost" : failure,
        LinkCause());
  }
  return false;
}

void SeatLockstep::Local(const KeyTransition& transition, Screen screen, uint64_t clockUs) {
  // Once the other machine has said its last, nothing of this one's plays before the end.
  if (ending_ != Ending::kNone || Closing()) return;
  std::optional<PcKey> sent;
  if (transition.down) {
    for (const Held& h : held_)
      if (h.key == transition.key) return;  // held already
    sent = keys_.ForSeat(seat_, screen, transition.key);
    if (!sent) return;
    held_.push_back(Held{transition.key, *sent});
  } else {
    auto it = std::find_if(held_.begin(), held_.end(),
                           [&](const Held& h) { return h.key == transition.key; });
    if (it == held_.end()) return;  // its press did not go
    sent = it->sentAs;
    held_.erase(it);
  }
  // Never before what was promised, nor before the last input: the moments only go on (also
  // where the delay has just become smaller).
  const uint64_t us = std::max({clockUs + agreed_.At(clockUs), promisedUs_, lastLocalUs_});
  lastLocalUs_ = us;
  const KeyInput input =
      transition.down ? KeyInput::Press(us, *sent) : KeyInput::Release(us, *sent);
  if (Queue(input, seat_)) SendFrame(Input{us, input.kind, *sent});
}

void SeatLockstep::Promise(uint64_t clockUs, bool force) {
  Reached(clockUs);
  if (ending_ != Ending::kNone || Closing()) return;
  lastClockUs_ = std::max(lastClockUs_, clockUs);
  agreed_.Reached(lastClockUs_);
  Follow();
  if (ending_ != Ending::kNone || Closing()) return;
  delayUs_ = agreed_.At(lastClockUs_);
  // Every input still to be taken here has a moment of clockUs + D or later.
  const uint64_t horizon = clockUs + agreed_.At(clockUs);
  if (horizon <= promisedUs_) return;
  if (!force && horizon - promisedUs_ < kHorizonEveryUs) return;
  promisedUs_ = horizon;
  SendFrame(Horizon{horizon});
}

// A write that fails here is said by the next look at the link, in the link's own words, after
// what the other machine sent before it went.
void SeatLockstep::Flush() {
  if (ending_ == Ending::kNone && !Closing()) link_.Push();
}

void SeatLockstep::Follow() {
  const uint64_t now = realNowUs_();
  if (std::optional<uint64_t> token = follower_.PingDue(now)) {
    if (!SendFrame(Ping{*token})) return;
  }
  // From the last horizon sent on: the other machine's clock has not come there yet, and it
  // has the ask before any horizon past it.
  if (std::optional<uint64_t> ask = follower_.AskDue(now)) {
    if (agreed_.Ask(IndexOf(seat_), promisedUs_, *ask))
      SendFrame(Delay{promisedUs_, static_cast<uint32_t>(*ask)});
  }
}

// A frame that cannot be played with ends the duel, and the other machine is told why.
void SeatLockstep::Refuse(std::string line) {
  if (ending_ != Ending::kNone) return;
  link_.Send(Bye{ByeCode::kProtocolError, FitReason(line)});
  End(Ending::kLost, std::move(line), EndCause::kBroken);
}

// Once the other machine has said its last, its connection may go: the end comes at its horizon.
void SeatLockstep::LinkFailed(std::string line) {
  if (!Closing()) End(Ending::kLost, std::move(line), LinkCause());
}

void SeatLockstep::GiveUp(std::string line) {
  if (ending_ != Ending::kNone) return;
  // Said before the link goes, so that the other machine knows too.
  link_.Send(Bye{ByeCode::kTimedOut, FitReason(line)});
  End(Ending::kLost, std::move(line), EndCause::kOtherSilent);
}

void SeatLockstep::Silent() {
  if (!Closing()) GiveUp("nothing came from the other player for 10 s");
}

bool SeatLockstep::Take(const Frame& frame) {
  // After the other machine's last word, whatever still comes is not the duel's.
  if (Closing()) return true;
  return std::visit([this](const auto& f) { return On(f); }, frame);
}

// The other machine's clock cannot have passed what this machine promised: what it sends comes
// D after that at the latest (the greatest D either machine asked for). A moment beyond that
// ends the duel, said as "the other player WHAT MOMENT, beyond ...".
bool SeatLockstep::WithinReach(uint64_t us, std::string_view what) {
  if (us < promisedUs_ + agreed_.Greatest()) return true;
  Refuse("the other player " + std::string(what) + " " + MomentText(us) +
         ", beyond what its clock can have reached (" + MomentText(promisedUs_ - 1) + ")");
  return false;
}

bool SeatLockstep::On(const Input& input) {
  if (input.us < remoteHorizonUs_) {
    Refuse("the other player sent an input at " + MomentText(input.us) +
           ", before the moment it had promised (" + MomentText(remoteHorizonUs_) + ")");
    return false;
  }
  if (input.us < lastRemoteUs_) {
    Refuse("the other player sent an input at " + MomentText(input.us) +
           ", before its last input (" + MomentText(lastRemoteUs_) + ")");
    return false;
  }
  if (!WithinReach(input.us, "sent an input at")) return false;
  if (!keys_.Allowed(other_, input.key)) {
    Refuse("the other player sent " + KeyName(input.key) + ", a key its seat does not play");
    return false;
  }
  lastRemoteUs_ = input.us;
  return Queue(input.AsKeyInput(), other_);
}

bool SeatLockstep::On(const Horizon& horizon) {
  if (horizon.us < remoteHorizonUs_) {
    Refuse("the other player's horizon went back");
    return false;
  }
  if (!WithinReach(horizon.us, "sent a horizon at")) return false;
  Reach(horizon.us);
  return true;
}

bool SeatLockstep::On(const Check& check) {
  if (check.picture <= lastTheirPicture_) {
    Refuse("the other player's pictures came out of order");
    return false;
  }
  lastTheirPicture_ = check.picture;
  theirChecks_[check.picture] = {check.us, check.crc};
  if (theirChecks_.size() > 4096) {
    Refuse("the other player runs far ahead of its pictures");
    return false;
  }
  Compare(check.picture);
  return ending_ == Ending::kNone;
}

bool SeatLockstep::On(const Bye& bye) {
  switch (bye.code) {
    case ByeCode::kPicturesDiffer:
      End(Ending::kPicturesDiffer, "the other player's pictures differ: " + bye.reason);
      break;
    case ByeCode::kGameEnded:
      // Its game ended there: this one ends at the same moment, before the clock has played
      // everything the other machine sent. Where it goes on, the other machine stopped short
      // (its run was stopped, not its game).
      EndAtHorizon(Ending::kOtherStopped, "the other player's run stopped at " +
                                              MomentText(remoteHorizonUs_) +
                                              ", before the game ended");
      return true;
    case ByeCode::kProtocolError:
      End(Ending::kLost, "the other player refused what this machine sent: " + bye.reason,
          EndCause::kBroken);
      break;
    case ByeCode::kTimedOut:
      // It gave up on this one: to this player, the other fell silent.
      End(Ending::kOtherLeft, "the other player left: " + bye.reason, EndCause::kOtherSilent);
      break;
    case ByeCode::kPlayerClosed:
      End(Ending::kOtherLeft, "the other player left: " + bye.reason);
      break;
  }
  return false;
}

// The answer says how long the Ping waited here for a look (delay_following.h).
bool SeatLockstep::On(const Ping& ping) {
  return SendFrame(Pong{DelayFollower::AnswerToken(ping.token, lookedBeforeUs_, realNowUs_())});
}

bool SeatLockstep::On(const Pong& pong) {
  follower_.Pong(pong.token, lookedBeforeUs_, realNowUs_());
  return true;
}

bool SeatLockstep::On(const Delay& delay) {
  const int other = IndexOf(other_);
  if (delay.fromUs < remoteHorizonUs_) {
    Refuse("the other player asked for a delay from " + MomentText(delay.fromUs) +
           ", before the moment it had promised (" + MomentText(remoteHorizonUs_) + ")");
    return false;
  }
  if (delay.fromUs < agreed_.LastFrom(other)) {
    Refuse("the other player asked for a delay from " + MomentText(delay.fromUs) +
           ", before its last ask's (" + MomentText(agreed_.LastFrom(other)) + ")");
    return false;
  }
  if (!WithinReach(delay.fromUs, "asked for a delay from")) return false;
  if (!agreed_.Ask(other, delay.fromUs, delay.delayUs)) {
    Refuse("the other player asked for more than " + std::to_string(DelayAgreement::kMostPending) +
           " delays ahead of the clock");
    return false;
  }
  return true;
}

// Through the relay: the other player's connection to it ended, or the relay ended the room.
bool SeatLockstep::On(const Vacant& /*vacant*/) {
  End(Ending::kLost, "the other player's connection to the relay was lost", EndCause::kOtherGone);
  return false;
}

bool SeatLockstep::On(const net::Refuse& refuse) {
  End(Ending::kLost, "the relay ended the duel: " + refuse.reason, EndCause::kRelayClosed);
  return false;
}

template <typename Other>
bool SeatLockstep::On(const Other& frame) {
  Refuse("the other player sent a " + FrameName(frame) + " frame in the middle of the duel");
  return false;
}

void SeatLockstep::Picture(uint64_t refreshUs, uint32_t check) {
  if (ending_ != Ending::kNone) return;
  ++pictures_;
  ourChecks_[pictures_] = check;
  if (ourChecks_.size() > 4096) {
    End(Ending::kLost, "the other player sends no checks of its pictures", EndCause::kBroken);
    return;
  }
  // It goes with the next horizon or input, or at the end of the look (Flush), in one write.
  SendFrame(Check{pictures_, refreshUs, check}, true);
  Compare(pictures_);
}

void SeatLockstep::Compare(uint64_t number) {
  const auto ours = ourChecks_.find(number);
  const auto theirs = theirChecks_.find(number);
  if (ours == ourChecks_.end() || theirs == theirChecks_.end()) return;
  const bool same = ours->second == theirs->second.second;
  const uint64_t us = theirs->second.first;
  ourChecks_.erase(ours);
  theirChecks_.erase(theirs);
  if (same) return;
  const std::string where = "picture " + std::to_string(number) + " at " + MomentText(us);
  link_.Send(Bye{ByeCode::kPicturesDiffer, FitReason(where)});
  End(Ending::kPicturesDiffer, "the two machines' pictures differ at " + where);
}

void SeatLockstep::Finish() {
  if (ending_ != Ending::kNone) return;
  // Everything up to here is known to the other machine, so that its game ends here too.
  // (Once it has said its last, it is not listening.)
  if (!Closing()) {
    Promise(lastClockUs_, true);
    link_.Send(Bye{ByeCode::kGameEnded, "the game has ended"});
  }
  End(Ending::kLeft, "the game has ended");
}

void SeatLockstep::Leave(std::string_view reason) {
  if (ending_ != Ending::kNone) return;
  if (!Closing()) link_.Send(Bye{ByeCode::kPlayerClosed, FitReason(reason)});
  End(Ending::kLeft, std::string(reason));
}

// ---- A watcher.

WatcherLockstep::WatcherLockstep(Link& link, const SeatKeys& keys, uint64_t delayUs,
                                 std::function<uint64_t()> realNowUs)
    : Lockstep(link, keys, delayUs, std::move(realNowUs)) {
  seatHorizonUs_[0] = seatHorizonUs_[1] = remoteHorizonUs_;
}

void WatcherLockstep::Promise(uint64_t clockUs, bool /*force*/) { Reached(clockUs); }

void WatcherLockstep::Refuse(std::string line) {
  End(Ending::kLost, "the relay sent what cannot be followed: " + line, EndCause::kBroken);
}

void WatcherLockstep::Silent() {
  // Once the seats' end is known, nothing more comes: the clock plays up to it first.
  if (!Closing())
    End(Ending::kLost, "nothing came from the relay for 10 s", EndCause::kRelayClosed);
}

bool WatcherLockstep::Take(const Frame& frame) {
  return std::visit([this](const auto& f) { return On(f); }, frame);
}

// The relay's own word: it closed the room (idle, shutting down). What came is played.
bool WatcherLockstep::On(const net::Refuse& refuse) {
  EndAtHorizon(Ending::kLost, "the relay ended the room: " + refuse.reason, EndCause::kRelayClosed);
  return true;
}

// A seat that has said its last sends nothing more of the duel; the other plays on up to it.
bool WatcherLockstep::On(const Seated& seated) {
  const int seat = seated.seat;
  if (seatDone_[seat]) return true;
  return std::visit([this, seat](const auto& f) { return OnSeat(seat, f); }, seated.frame);
}

template <typename Other>
bool WatcherLockstep::On(const Other& frame) {
  Refuse("a " + FrameName(frame) + " frame came instead of a seat's");
  return false;
}

namespace {
std::string SeatWho(int seat) { return seat == 0 ? "the left player" : "the right player"; }
}  // namespace

bool WatcherLockstep::OnSeat(int s, const Input& input) {
  if (input.us < seatHorizonUs_[s] || input.us < seatLastUs_[s]) {
    Refuse(SeatWho(s) + "'s input at " + MomentText(input.us) +
           " came after its horizon or a later input");
    return false;
  }
  const Seat seat = s == 0 ? Seat::kLeft : Seat::kRight;
  if (!keys_.Allowed(seat, input.key)) {
    Refuse(SeatWho(s) + " sent " + KeyName(input.key) + ", a key its seat does not play");
    return false;
  }
  seatLastUs_[s] = input.us;
  return Queue(input.AsKeyInput(), seat);
}

bool WatcherLockstep::OnSeat(int s, const Horizon& horizon) {
  if (horizon.us < seatHorizonUs_[s]) {
    Refuse(SeatWho(s) + "'s horizon went back");
    return false;
  }
  seatHorizonUs_[s] = horizon.us;
  Reach(std::min(seatHorizonUs_[0], seatHorizonUs_[1]));
  return true;
}

bool WatcherLockstep::OnSeat(int s, const Bye& bye) {
  seatDone_[s] = true;
  switch (bye.code) {
    case ByeCode::kGameEnded:
      EndAtHorizon(Ending::kOtherEnded, "the game has ended", EndCause::kGameEnded, s);
      break;
    case ByeCode::kPicturesDiffer:
      EndAtHorizon(Ending::kPicturesDiffer, "the players' pictures differ: " + bye.reason,
                   EndCause::kPicturesDiffer, s);
      break;
    case ByeCode::kPlayerClosed:
      EndAtHorizon(Ending::kOtherLeft, SeatWho(s) + " left: " + bye.reason, EndCause::kOtherClosed,
                   s);
      break;
    case ByeCode::kProtocolError:
    case ByeCode::kTimedOut:
      EndAtHorizon(Ending::kLost, SeatWho(s) + "'s duel was lost: " + bye.reason,
                   bye.code == ByeCode::kTimedOut ? EndCause::kOtherSilent : EndCause::kBroken, s);
      break;
  }
  return true;
}

template <typename Other>
bool WatcherLockstep::OnSeat(int s, const Other& /*frame*/) {
  Refuse("a second " + std::string(NameOf(Other::kType)) + " of " + SeatWho(s));
  return false;
}

}  // namespace pc::net
