/*
 * Keeps the inputs of both seats in one queue ordered by moment and decides how far the clock may
 * run. This machine's keys enter through Local, which stamps, queues and sends them; the other
 * side's frames enter through Pump, which checks each in Take or TakeWatched before it touches the
 * state. The host may move its clock up to ReachableUs, then calls HandDue to play what is due and
 * Promise to let the other machine go on. Picture and Compare hold the two machines' checks
 * together. Whatever stops the duel goes through End, which keeps the first cause.
 */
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

}  // namespace

// The second CRC is scrambled before the XOR because two equal CRCs would otherwise cancel to 0.
// The multiplier is odd, so a change in just one of the two CRCs always changes the result. Both
// machines must compute this alike.
uint32_t PictureCheck(uint32_t screenCrc, uint32_t dacCrc) {
  return screenCrc ^ (dacCrc * 0x9E3779B1u + 0x7F4A7C15u);
}

// The delay is at least 1 because ReachableUs subtracts 1 from the horizon, and 0 would wrap
// round. Both machines need the same delay, as the other's first horizon is assumed from ours.
// Members are initialised in the order of their declaration: realNowUs_ must stay ahead of
// lastHeardUs_, and delayUs_ ahead of the horizons.
Lockstep::Lockstep(Link& link, Seat seat, uint64_t delayUs, std::function<uint64_t()> realNowUs)
    : link_(link),
      seat_(seat),
      delayUs_(std::max<uint64_t>(delayUs, 1)),
      realNowUs_(std::move(realNowUs)),
      lastHeardUs_(realNowUs_()),
      // No input can take effect before the delay has passed once.
      remoteHorizonUs_(delayUs_),
      promisedUs_(delayUs_) {}

// The left seat only fills the parameter: with watching_ set, Local takes no keys.
Lockstep::Lockstep(Link& link, Watcher, uint64_t delayUs, std::function<uint64_t()> realNowUs)
    : Lockstep(link, Seat::kLeft, delayUs, std::move(realNowUs)) {
  watching_ = true;
  seatHorizonUs_[0] = seatHorizonUs_[1] = remoteHorizonUs_;
}

// The min gives 0, not a huge wrapped number, should the clock read earlier than the last frame's
// time.
uint64_t Lockstep::SilentForUs() const {
  const uint64_t now = realNowUs_();
  return now - std::min(lastHeardUs_, now);
}

void Lockstep::End(Ending ending, std::string line) {
  if (ending_ != Ending::kNone) return;
  ending_ = ending;
  endLine_ = std::move(line);
}

// False means the duel is over, whether it was before the call or this send ended it.
bool Lockstep::SendFrame(const Frame& frame) {
  if (ending_ != Ending::kNone) return false;
  bytesSent_ += Encode(frame).size();
  if (link_.Send(frame)) return true;
  // The other side's end, when it came before this send found it, says more than the send.
  // Its farewell may have come before the send found it gone: that says how it ended.
  std::string failure;
  // Reads only what has already arrived, and at most 64 frames, so the caller is not held up.
  // Frames other than a Bye are dropped, since the duel ends here anyway.
  for (int frames = 0; frames < 64 && ending_ == Ending::kNone; ++frames) {
    std::optional<Frame> last = link_.Receive(0, failure);
    if (!last) break;
    if (std::holds_alternative<Bye>(*last)) Take(*last);
  }
  End(Ending::kLost, failure.empty() ? "the connection to the other player was lost" : failure);
  return false;
}

// In the order of their moments, the left seat's first at one moment; at one moment and seat,
// in the order they came.
void Lockstep::Queue(const KeyInput& input, Seat seat) {
  auto at = pending_.end();
  // Searches from the back, where a new input usually belongs. With left and right both queued at
  // 100, another left input at 100 passes the right one and lands behind the first left one.
  while (at != pending_.begin()) {
    const Pending& before = *std::prev(at);
    if (before.input.us < input.us || (before.input.us == input.us && before.seat <= seat)) break;
    --at;
  }
  pending_.insert(at, Pending{input, seat});
}

void Lockstep::Local(const KeyTransition& transition, Screen screen, uint64_t clockUs) {
  if (ending_ != Ending::kNone || watching_) return;
  std::optional<PcKey> sent;
  if (transition.down) {
    for (const Held& h : held_)
      if (h.key == transition.key) return;  // held already
    sent = KeyForSeat(seat_, screen, transition.key);
    if (!sent) return;
    // The key sent is remembered because the mapping depends on the screen, which may have changed
    // by the time of the release; mapping again could release a different key.
    held_.push_back(Held{transition.key, *sent});
  } else {
    auto it = std::find_if(held_.begin(), held_.end(),
                           [&](const Held& h) { return h.key == transition.key; });
    if (it == held_.end()) return;  // its press did not go
    sent = it->sentAs;
    held_.erase(it);
  }
  // Never before what was promised, nor before the last input: the moments only go on.
  const uint64_t us = std::max({clockUs + delayUs_, promisedUs_, lastLocalUs_});
  lastLocalUs_ = us;
  const KeyInput input =
      transition.down ? KeyInput::Press(us, *sent) : KeyInput::Release(us, *sent);
  // This machine's own key waits in the queue too. Pressed at clock 1000000 with a delay of 50000,
  // it takes effect at 1050000 on both machines.
  Queue(input, seat_);
  SendFrame(Input{us, input.kind, *sent});
}

uint64_t Lockstep::NextInputUs() const {
  return pending_.empty() ? kNever : pending_.front().input.us;
}

void Lockstep::Promise(uint64_t clockUs, bool force) {
  if (ending_ != Ending::kNone) return;
  if (watching_) {
    EndIfReached(clockUs);
    return;
  }
  // Every input still to be taken here has a moment of clockUs + D or later.
  const uint64_t horizon = clockUs + delayUs_;
  // Also keeps the unsigned subtraction below from wrapping.
  if (horizon <= promisedUs_) return;
  // With a delay of 50000, clock 10000 gives horizon 60000, only 10000 past the first promise, and
  // nothing goes; clock 20000 gives 70000, which is sent. At short delays the host has to use
  // `force`: with a delay of 1000 both clocks stop at 999, and the step of 999 would never be
  // sent.
  if (!force && horizon - promisedUs_ < kHorizonEveryUs) return;
  promisedUs_ = horizon;
  SendFrame(Horizon{horizon});
}

// A frame that cannot be played with ends the duel, and the other machine is told why.
void Lockstep::Refuse(std::string line) {
  if (ending_ != Ending::kNone) return;
  if (watching_) {
    End(Ending::kLost, "the relay sent what cannot be followed: " + line);
    return;
  }
  // Sent straight on the link because SendFrame, on a failed send, would end the duel with its own
  // line before this one is recorded.
  link_.Send(Bye{ByeCode::kProtocolError, FitReason(line)});
  End(Ending::kLost, std::move(line));
}

// A watcher takes both seats' frames, as the relay passes them.
bool Lockstep::TakeWatched(const Frame& frame) {
  // The relay's own word: it closed the room (idle, shutting down). What came is played.
  if (const auto* refuse = std::get_if<net::Refuse>(&frame)) {
    EndAtHorizon(Ending::kLost, "the relay ended the room: " + refuse->reason);
    return true;
  }
  const auto* seated = std::get_if<Seated>(&frame);
  if (seated == nullptr) {
    Refuse("a " + std::string(NameOf(TypeOf(frame))) + " frame came instead of a seat's");
    return false;
  }
  const int s = seated->seat;
  const std::string who = s == 0 ? "the left player" : "the right player";
  if (const auto* input = std::get_if<Input>(&seated->frame)) {
    // Each seat is held to its own horizon, not to the lesser one. An input exactly at the horizon
    // or at the last input's moment is allowed.
    if (input->us < seatHorizonUs_[s] || input->us < seatLastUs_[s]) {
      Refuse(who + "'s input at " + MomentText(input->us) +
             " came after its horizon or a later input");
      return false;
    }
    const Seat seat = s == 0 ? Seat::kLeft : Seat::kRight;
    if (!AllowedForSeat(seat, input->key)) {
      Refuse(who + " sent " + KeyName(input->key) + ", a key its seat does not play");
      return false;
    }
    seatLastUs_[s] = input->us;
    Queue(input->AsKeyInput(), seat);
    return true;
  }
  if (const auto* horizon = std::get_if<Horizon>(&seated->frame)) {
    if (horizon->us < seatHorizonUs_[s]) {
      Refuse(who + "'s horizon went back");
      return false;
    }
    seatHorizonUs_[s] = horizon->us;
    // The clock may go only where both seats are known: horizons of 300000 and 250000 let it reach
    // 249999.
    remoteHorizonUs_ = std::min(seatHorizonUs_[0], seatHorizonUs_[1]);
    return true;
  }
  if (const auto* bye = std::get_if<Bye>(&seated->frame)) {
    if (bye->code == ByeCode::kGameEnded) {
      EndAtHorizon(Ending::kOtherEnded, "the game has ended");
    } else if (bye->code == ByeCode::kPicturesDiffer) {
      EndAtHorizon(Ending::kPicturesDiffer, "the players' pictures differ: " + bye->reason);
    } else if (bye->code == ByeCode::kPlayerClosed) {
      EndAtHorizon(Ending::kOtherLeft, who + " left: " + bye->reason);
    } else {
      EndAtHorizon(Ending::kLost, who + "'s duel was lost: " + bye->reason);
    }
    return true;
  }
  const FrameType type =
      std::visit([](const auto& f) { return std::decay_t<decltype(f)>::kType; }, seated->frame);
  Refuse("a second " + std::string(NameOf(type)) + " of " + who);
  return false;
}

// A watcher's duel ends where the seats' inputs end: the clock plays up to their horizon first.
void Lockstep::EndAtHorizon(Ending ending, std::string line) {
  // The first ending stays, so a farewell is not replaced by the failure of the link that follows
  // it.
  if (!endAtHorizon_) endAtHorizon_.emplace(ending, std::move(line));
}

bool Lockstep::Take(const Frame& frame) {
  if (watching_) return TakeWatched(frame);
  const Seat other = seat_ == Seat::kLeft ? Seat::kRight : Seat::kLeft;
  if (const auto* input = std::get_if<Input>(&frame)) {
    // The clock may already stand one microsecond before the horizon, so an earlier input could
    // have missed its moment here while the other machine played it.
    if (input->us < remoteHorizonUs_) {
      Refuse("the other player sent an input at " + MomentText(input->us) +
             ", before the moment it had promised (" + MomentText(remoteHorizonUs_) + ")");
      return false;
    }
    if (input->us < lastRemoteUs_) {
      Refuse("the other player sent an input at " + MomentText(input->us) +
             ", before its last input (" + MomentText(lastRemoteUs_) + ")");
      return false;
    }
    if (!AllowedForSeat(other, input->key)) {
      Refuse("the other player sent " + KeyName(input->key) + ", a key its seat does not play");
      return false;
    }
    lastRemoteUs_ = input->us;
    Queue(input->AsKeyInput(), other);
    return true;
  }
  if (const auto* horizon = std::get_if<Horizon>(&frame)) {
    if (horizon->us < remoteHorizonUs_) {
      Refuse("the other player's horizon went back");
      return false;
    }
    remoteHorizonUs_ = horizon->us;
    return true;
  }
  if (const auto* check = std::get_if<Check>(&frame)) {
    // Pictures are numbered from 1, so the initial 0 lets the first one through, and a repeated
    // number is refused.
    if (check->picture <= lastTheirPicture_) {
      Refuse("the other player's pictures came out of order");
      return false;
    }
    lastTheirPicture_ = check->picture;
    theirChecks_[check->picture] = {check->us, check->crc};
    // Checks wait here until this machine presents the same picture; the limit keeps the map from
    // growing without end.
    if (theirChecks_.size() > 4096) {
      Refuse("the other player runs far ahead of its pictures");
      return false;
    }
    Compare(check->picture);
    return ending_ == Ending::kNone;
  }
  if (const auto* bye = std::get_if<Bye>(&frame)) {
    if (bye->code == ByeCode::kPicturesDiffer) {
      End(Ending::kPicturesDiffer, "the other player's pictures differ: " + bye->reason);
    } else if (bye->code == ByeCode::kGameEnded) {
      End(Ending::kOtherEnded, "the other player's game has ended");
    } else if (bye->code == ByeCode::kProtocolError) {
      End(Ending::kLost, "the other player refused what this machine sent: " + bye->reason);
    } else {
      End(Ending::kOtherLeft, "the other player left: " + bye->reason);
    }
    return false;
  }
  if (std::holds_alternative<Ping>(frame)) {
    SendFrame(Pong{std::get<Ping>(frame).token});
    return true;
  }
  // Needs no answer; Pump has already counted it as a sign of life.
  if (std::holds_alternative<Pong>(frame)) return true;
  // Through the relay: the other player's connection to it ended, or the relay ended the room.
  if (std::holds_alternative<Vacant>(frame)) {
    End(Ending::kLost, "the other player's connection to the relay was lost");
    return false;
  }
  // Inside this class plain `Refuse` is the method, so the frame type needs its namespace.
  if (const auto* refuse = std::get_if<net::Refuse>(&frame)) {
    End(Ending::kLost, "the relay ended the duel: " + refuse->reason);
    return false;
  }
  Refuse("the other player sent a " + std::string(NameOf(TypeOf(frame))) +
         " frame in the middle of the duel");
  return false;
}

// Waits only for the first frame, then takes the rest that are there without waiting. Frames that
// came before a failure of the link are thus still taken.
bool Lockstep::Pump(uint64_t timeoutUs) {
  if (ending_ != Ending::kNone) return false;
  if (endAtHorizon_) return true;  // a watcher whose duel ended: nothing more comes
  std::string failure;
  std::optional<Frame> frame = link_.Receive(timeoutUs, failure);
  while (frame) {
    lastHeardUs_ = realNowUs_();
    bytesReceived_ += Encode(*frame).size();
    // A frame can end the duel also when it is taken (its answer could not be sent).
    if (!Take(*frame) || ending_ != Ending::kNone) return false;
    frame = link_.Receive(0, failure);
  }
  if (!failure.empty()) {
    if (watching_) {
      // A watcher still plays what it received before the link failed, so Pump goes on returning
      // true until the clock gets there.
      EndAtHorizon(Ending::kLost, failure);
      return true;
    }
    End(Ending::kLost, failure);
    return false;
  }
  if (watching_ && SilentForUs() >= kGiveUpUs) {
    End(Ending::kLost, "nothing came from the relay for 10 s");
    return false;
  }
  if (SilentForUs() >= kGiveUpUs) {
    // Said before the link goes, so that the other machine knows too.
    link_.Send(Bye{ByeCode::kTimedOut, "nothing came from the other player for 10 s"});
    End(Ending::kLost, "nothing came from the other player for 10 s");
    return false;
  }
  return true;
}

// The clock must not have passed ReachableUs, or an input for a moment already played could still
// arrive. Inputs left in the queue are handed even after the duel has ended.
void Lockstep::HandDue(InputPath& path, Machine& machine, uint64_t clockUs) {
  while (!pending_.empty() && pending_.front().input.us <= clockUs) {
    path.Hand(machine, pending_.front().input);
    pending_.pop_front();
  }
  EndIfReached(clockUs);
}

void Lockstep::EndIfReached(uint64_t clockUs) {
  // The same limit as ReachableUs, written without a subtraction: with a horizon of 250000 the
  // duel ends once the clock stands at 249999.
  if (endAtHorizon_ && ending_ == Ending::kNone && clockUs + 1 >= remoteHorizonUs_) {
    End(endAtHorizon_->first, std::move(endAtHorizon_->second));
  }
}

void Lockstep::Picture(uint64_t refreshUs, uint32_t check) {
  if (ending_ != Ending::kNone || watching_) return;
  // Pictures are matched by their count alone, so both machines must count from the same first
  // picture; the moment sent along serves only the message.
  ++pictures_;
  ourChecks_[pictures_] = check;
  if (ourChecks_.size() > 4096) {
    End(Ending::kLost, "the other player sends no checks of its pictures");
    return;
  }
  SendFrame(Check{pictures_, refreshUs, check});
  Compare(pictures_);
}

// Called when either check arrives; the first call finds no partner and returns, the second
// compares and drops both.
void Lockstep::Compare(uint64_t number) {
  const auto ours = ourChecks_.find(number);
  const auto theirs = theirChecks_.find(number);
  if (ours == ourChecks_.end() || theirs == theirChecks_.end()) return;
  const bool same = ours->second == theirs->second.second;
  const uint64_t us = theirs->second.first;
  // Erasing invalidates the iterators, so the result and the moment are copied out first.
  ourChecks_.erase(ours);
  theirChecks_.erase(theirs);
  if (same) return;
  const std::string where = "picture " + std::to_string(number) + " at " + MomentText(us);
  link_.Send(Bye{ByeCode::kPicturesDiffer, FitReason(where)});
  End(Ending::kPicturesDiffer, "the two machines' pictures differ at " + where);
}

// Ends as kLeft here just as Leave does; only the code in the Bye lets the other machine tell a
// finished game from a player who closed it.
void Lockstep::Finish() {
  if (ending_ != Ending::kNone) return;
  if (!watching_) link_.Send(Bye{ByeCode::kGameEnded, "the game has ended"});
  End(Ending::kLeft, "the game has ended");
}

void Lockstep::Leave(std::string_view reason) {
  if (ending_ != Ending::kNone) return;
  if (!watching_) link_.Send(Bye{ByeCode::kPlayerClosed, FitReason(reason)});
  End(Ending::kLeft, std::string(reason));
}

}  // namespace pc::net
