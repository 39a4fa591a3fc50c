// A duel over the network as the hosts drive it: the one place that decides, at every wait of
// the game, how far the PC's clock may go, when this machine's horizon goes out, when the wait
// is stalled on the other machine and when that is said, how a watcher who came late catches
// up, and what each ending means for the host. The hosts keep only how they sleep (the
// headless runner moves its clock, the page yields to the browser, the window waits on the X
// server and the link) and how they show the session's events.
//
// A host's wait, with the session:
//
//   session.BeginWait(clockUs, deadlineUs);
//   for (;;) {
//     show what session.TakeEvent() gives;           // and act on an ending's AfterDuel
//     session.Local(keys taken, clock moment now);
//     const WaitPlan plan = session.Plan(clock moment now, the host's own stop);
//     if (plan.reachable && the host's time has come to plan.stopUs) break;
//     sleep: until plan.stopUs (reachable), else until plan.reachUs; at most until
//            plan.horizonDueUs and plan.wakeWithinUs; on plan.descriptor beside the host's own
//            (or AwaitFrames where the host has nothing of its own to sleep on);
//   }
//   move the clock to plan.stopUs; session.Arrive(plan.stopUs, path, machine);
//
// "The clock moment now" is, for a host whose clock follows real time, the moment its clock
// would show by real time; for the headless runner, which has no real time, as far as its own
// inputs let it go (its next scripted key), kNever with none.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hosts/common/key_feed.h"
#include "hosts/net/lockstep.h"
#include "hosts/net/seats.h"

namespace pc {
class InputPath;
class Machine;
}  // namespace pc

namespace pc::net {

// What the host does once the duel has ended.
enum class AfterDuel : uint8_t {
  kPlayOn,     // the game goes on (or ends) on this machine alone, with its own keys
  kCloseGame,  // the game is closed in order, as the window's close button closes it
  kStopNow,    // nothing more of this game is worth showing: the program stops at once
};

// What an ending means for the host: a game that ended (here, there, or this machine left)
// plays on alone, and so does one whose other machine stopped its run short of the game's end;
// the other player gone or the connection lost closes the game; pictures apart stop it.
AfterDuel AfterEnding(Ending ending);

// What the session has to say, for the host to show.
struct DuelEvent {
  enum class Kind : uint8_t {
    kConnected,  // the duel runs: `delayUs`, and whether this machine watches or plays `seat`
    kStalled,    // the other machine has held the clock a second (kStalledUs)
    kResumed,    // it holds it no longer
    kDelay,      // the two machines follow another input delay now: `delayUs`, `roundTripUs`
    kEnded,      // `ending`, `after`, and why in one line
  };
  Kind kind = Kind::kConnected;
  uint64_t delayUs = 0;
  uint64_t roundTripUs = 0;  // kDelay: the round trip the delay follows
  bool watching = false;
  Seat seat = Seat::kLeft;
  Ending ending = Ending::kNone;
  AfterDuel after = AfterDuel::kPlayOn;
  EndCause cause = EndCause::kNone;  // kEnded: why, for the player's words
  int endSeat = -1;                  // kEnded, a watcher's: the seat it came from (0, 1)
  std::string line;                  // kEnded: why, in one line of English (standard error)
};

// How far the wait may go now, and how the host may sleep.
struct WaitPlan {
  uint64_t stopUs = 0;  // where the clock stops at the end of this wait, as far as known now
  // The clock may go to stopUs: the other machine has sent everything before it.
  bool reachable = false;
  // Otherwise the clock may move on unseen by the game only up to here (the other machine's
  // horizon), and `held`: it has come there, and waits for the other machine.
  uint64_t reachUs = 0;
  bool held = false;
  // The clock's moment by which this machine's next horizon must go (a wake of the host's, if
  // it has none before); kNever when none is due.
  uint64_t horizonDueUs = kNever;
  // Real time from now within which the host must ask again (a stall to say, silence to give
  // up on); kNever when nothing is due.
  uint64_t wakeWithinUs = kNever;
  // The link's descriptor to sleep on beside the host's own while `held`; -1 when the host
  // has to look with AwaitFrames instead (or is not held).
  int descriptor = -1;
  // False while a watcher who came late catches up: the host runs the clock unpaced.
  bool paced = true;
};

class DuelSession {
 public:
  // A stall is said after this much real time.
  static constexpr uint64_t kStalledUs = Lockstep::kStalledUs;
  // Frames of the other machine that cannot change the wait are taken at least this often
  // (its farewell, a fault, a Ping whose answer measures the way), at wakes the host makes
  // anyway.
  static constexpr uint64_t kTakeEveryUs = 10'000;

  // This machine's horizon goes at the latest this long, and the way to the other machine,
  // before the other machine's clock could reach the last one.
  static constexpr uint64_t kHorizonLeadUs = 15'000;

  // The session over `lockstep` (a seat's or a watcher's, on a link it does not own);
  // `screen` says where the game is now (given by the game's side), for the seat's keys;
  // `realNowUs` is the real time by which stalls and silence are told. The way a frame goes
  // is the lockstep's to know (the round trip the handshake measured, then the duel's own).
  DuelSession(std::unique_ptr<Lockstep> lockstep, std::function<Screen()> screen,
              std::function<uint64_t()> realNowUs);

  bool Watching() const { return lockstep_->Watching(); }
  // Where the game is now, as the game's side says.
  Screen Where() const { return screen_(); }
  uint64_t DelayUs() const { return lockstep_->DelayUs(); }
  Lockstep& Rule() { return *lockstep_; }
  const Lockstep& Rule() const { return *lockstep_; }

  // A wait of the game begins: the clock stands at `clockUs` and the game waits for
  // `deadlineUs`.
  void BeginWait(uint64_t clockUs, uint64_t deadlineUs);
  // Where the wait stands: `clockNowUs` as in the header's comment, `hostStopUs` a stop of
  // the host's own within the wait (a tap's release, a scripted close), kNever when none.
  // Takes what the other machine sent where it can change the wait, sends the horizon where
  // due, and tells a stall and a silence.
  WaitPlan Plan(uint64_t clockNowUs, uint64_t hostStopUs = kNever);
  // This machine's key transitions, taken at the clock moment `clockNowUs` (as for Plan, never
  // past what the other machine allows): to the other machine, stamped with the input delay.
  void Local(std::span<const KeyTransition> transitions, uint64_t clockNowUs);
  // Waits up to `timeoutUs` of real time for the other machine's frames, for a host with
  // nothing of its own to sleep on (or a link without a descriptor).
  void AwaitFrames(uint64_t timeoutUs);
  // The wait ends with the clock at `clockUs` (the plan's stop): the horizon goes, and the
  // inputs due are handed to the PC.
  void Arrive(uint64_t clockUs, InputPath& path, Machine& machine);

  // The next event to show, in order; each comes once.
  std::optional<DuelEvent> TakeEvent();

  // A picture presented at `refreshUs`, with its check.
  void Picture(uint64_t refreshUs, uint32_t check) { lockstep_->Picture(refreshUs, check); }
  // This machine leaves (its player closed the game): the other is told.
  void Leave(std::string_view reason);
  // This machine's game has ended by itself.
  void Finish();

  // The duel has ended: the host plays as without it (after the event said how).
  bool Ended() const { return lockstep_->Ended() != Ending::kNone; }
  Ending HowEnded() const { return lockstep_->Ended(); }
  const std::string& EndLine() const { return lockstep_->EndLine(); }
  // It ended out of order (lost, left, pictures apart): the program ends with
  // kConnectionStatus.
  bool Failed() const;

 private:
  void Said();  // queues the events of what happened since the last look
  // When this machine's next horizon must go after one of `promisedUs`, the clock standing at
  // `clockNowUs`; kNever when it went just now.
  uint64_t HorizonDueUs(uint64_t clockNowUs, uint64_t promisedUs) const;
  void Say(DuelEvent::Kind kind);
  uint64_t Since(uint64_t realUs) const;

  std::unique_ptr<Lockstep> lockstep_;
  std::function<Screen()> screen_;
  std::function<uint64_t()> realNowUs_;
  std::deque<DuelEvent> events_;
  bool endSaid_ = false;
  uint64_t delaySaidUs_;  // the delay the last event gave

  // The wait under way.
  uint64_t startUs_ = 0;
  uint64_t deadlineUs_ = 0;
  // Real time since which the clock has been held, and whether that was said.
  uint64_t heldSinceUs_ = kNever;
  bool stalledSaid_ = false;
  uint64_t lastTakenUs_ = 0;  // real time the other machine's frames were last taken
};

}  // namespace pc::net
