// Two PCs kept in lockstep: each machine runs its own PC and the whole game, and only key
// inputs at moments of the PC's clock travel between them. A key taken on this machine takes
// effect at the moment now + D of the clock (D, the input delay) and goes to the other machine
// with that moment; each machine also says up to which moment it will send nothing more (its
// horizon). A machine's clock moves on only to moments whose inputs it knows: the lesser of its
// wait's deadline, the next input of either seat and the other machine's horizon. The clock
// stops at deadlines and at input moments alone, the same on both machines, and both keyboards
// take the same inputs at the same moments, ties broken by seat, so every picture comes out
// the same. A check of every picture travels too, and a difference stops the duel.
//
// Two kinds of lockstep share the input schedule and the link: a seat's (SeatLockstep), which
// sends its keys and horizons and checks the other machine's, and a watcher's
// (WatcherLockstep), which takes both seats' frames from the relay and sends nothing. Each
// frame type has a handler of its own. This is the rule alone, on a Link to the other machine
// (a TCP connection, or a pair of queues in the tests); the duel session (duel_session.h) is
// what the hosts drive.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hosts/common/key_feed.h"
#include "hosts/net/delay_following.h"
#include "hosts/net/input_schedule.h"
#include "hosts/net/link.h"
#include "hosts/net/protocol.h"
#include "hosts/net/seats.h"
#include "pc/keyboard_device.h"

namespace pc {
class InputPath;
class Machine;
}  // namespace pc

namespace pc::net {

// How a duel over the network ended, for the exit status and the one line that says it.
enum class Ending : uint8_t {
  kNone,           // it goes on
  kLeft,           // this machine left (its player closed the game, or its game ended)
  kOtherLeft,      // the other machine left and said so (for a watcher: a seat left)
  kOtherStopped,   // the other machine stopped its run where this one's game went on
  kOtherEnded,     // a watcher's: the seats' game ended by itself, as this one's does
  kLost,           // the connection failed or went silent, or the other broke the rule
  kPicturesDiffer  // a check of a picture differed: a fault of one of the machines
};

// Why it ended, for the words a player reads (the Ending says what the host does).
enum class EndCause : uint8_t {
  kNone,
  kThisLeft,        // this machine's player closed the game, or its game ended
  kGameEnded,       // the game ended by itself (a watcher's)
  kOtherClosed,     // the other player (a watcher: a seat) closed the game
  kOtherStopped,    // the other machine's run stopped short of the game's end
  kOtherSilent,     // nothing came from the other machine, or its horizon stood still
  kOtherGone,       // the other player's connection to the relay was lost
  kConnectionLost,  // this machine's own connection failed
  kRelayClosed,     // the relay closed the room or shut down, or its connection went
  kPicturesDiffer,  // the two machines' pictures differ
  kBroken,          // a machine sent what breaks the rule
};

class Lockstep {
 public:
  // Silence from the other machine longer than this gives the duel up.
  static constexpr uint64_t kGiveUpUs = 10'000'000;
  // A stalled wait says so after this much real time.
  static constexpr uint64_t kStalledUs = 1'000'000;
  // The horizon travels at least this often of the clock.
  static constexpr uint64_t kHorizonEveryUs = 20'000;
  // Inputs still to be handed, at most: more means the other machine floods this one.
  static constexpr std::size_t kMostPendingInputs = 4096;

  virtual ~Lockstep() = default;
  Lockstep(const Lockstep&) = delete;
  Lockstep& operator=(const Lockstep&) = delete;

  virtual bool Watching() const = 0;
  // The input delay in force where the clock last stood (a seat's follows the connection:
  // delay_following.h), the round trip it follows and the shortest of those measured, the way
  // itself (0 for a watcher, who measures none).
  uint64_t DelayUs() const { return delayUs_; }
  virtual uint64_t RoundTripUs() const { return 0; }
  virtual uint64_t ShortestRoundTripUs() const { return 0; }

  // A transition of one of this machine's keys, taken while the clock stood at `clockUs`
  // (where the game is: `screen`): a seat turns it into its seat's key, stamps it
  // clockUs + D and sends it. A watcher's keys play no seat.
  virtual void Local(const KeyTransition& transition, Screen screen, uint64_t clockUs) = 0;
  // The clock stands at `clockUs`: a seat promises nothing more before clockUs + D, sending
  // the horizon when it moved on by kHorizonEveryUs since the last, or `force`. A watcher
  // whose duel has ended ends here once the clock has reached what the seats sent.
  virtual void Promise(uint64_t clockUs, bool force = false) = 0;
  // A picture presented at the refresh `refreshUs`: a seat sends its check (with what goes
  // next, or at Flush) and holds it against the other machine's check of the same picture.
  virtual void Picture(uint64_t refreshUs, uint32_t check) = 0;
  // The end of a look at the duel (the host is about to sleep): what waits to go, goes.
  virtual void Flush() {}
  // This machine leaves the duel (its player closed the game): the other is told.
  virtual void Leave(std::string_view reason) = 0;
  // This machine's game has ended by itself: the other is told, and its game ends too.
  virtual void Finish() = 0;
  // The other machine is given up (it holds the clock and does not move): it is told why.
  virtual void GiveUp(std::string line) = 0;
  // A watcher far behind the seats: the host runs the clock unpaced (duel_session.h).
  virtual bool CatchingUp(uint64_t clockUs) const {
    (void)clockUs;
    return false;
  }

  // The moment of the earliest input of either seat still to be handed, kNever when none.
  uint64_t NextInputUs() const { return schedule_.NextUs(); }
  // The latest moment the clock may reach now: the last before the other machine's horizon, or
  // kNever once the duel has ended and the machine plays on alone.
  uint64_t ReachableUs() const { return ending_ == Ending::kNone ? remoteHorizonUs_ - 1 : kNever; }
  // Takes what the other machine sent, waiting up to `timeoutUs` of real time for the first
  // frame. False once the duel has ended.
  bool Pump(uint64_t timeoutUs);
  // Hands the inputs at or before `clockUs`, in the order of their moments, the left seat's
  // first at one moment.
  void HandDue(InputPath& path, Machine& machine, uint64_t clockUs);

  // The duel has ended; `EndLine` says why, once, in one line.
  Ending Ended() const { return ending_; }
  const std::string& EndLine() const { return endLine_; }
  EndCause Cause() const { return cause_; }
  // A watcher's: the seat the end came from (0 left, 1 right), -1 when none.
  int EndSeat() const { return endSeat_; }
  // The link goes to the relay (a room): its failures are the relay's, not the other player's.
  void ThroughRelay() { throughRelay_ = true; }
  // Real time since the other machine last sent anything, and since its horizon last moved.
  uint64_t SilentForUs() const { return Since(lastHeardUs_); }
  uint64_t StillForUs() const { return Since(lastMovedUs_); }
  // The horizon sent last (nothing from here before it; a watcher's is 0), and the link's
  // Descriptor, for a host that sleeps until the next horizon is due or the other machine
  // sends.
  uint64_t PromisedUs() const { return promisedUs_; }
  int Descriptor() const { return link_.Descriptor(); }

  // Bytes sent and received, for the measurements.
  uint64_t BytesSent() const { return bytesSent_; }
  uint64_t BytesReceived() const { return bytesReceived_; }

 protected:
  Lockstep(Link& link, const SeatKeys& keys, uint64_t delayUs, std::function<uint64_t()> realNowUs);

  // Takes one frame of the other machine; false once it ended the duel.
  virtual bool Take(const Frame& frame) = 0;
  // The link failed, or nothing came for kGiveUpUs.
  virtual void LinkFailed(std::string line) = 0;
  virtual void Silent() = 0;
  void End(Ending ending, std::string line, EndCause cause = EndCause::kNone, int seat = -1);
  // The other side has said its last: the duel ends so once the clock has played everything it
  // sent (its horizon). Meanwhile nothing more is taken from it, nor sent to it.
  void EndAtHorizon(Ending ending, std::string line, EndCause cause = EndCause::kNone,
                    int seat = -1);
  // What a failed link is: the relay's connection; the other machine gone (it closed the
  // connection without a word: its program ended or was killed); or the connection lost on the
  // way.
  EndCause LinkCause() const {
    if (throughRelay_) return EndCause::kRelayClosed;
    return link_.FarEndClosed() ? EndCause::kOtherGone : EndCause::kConnectionLost;
  }
  bool Closing() const { return endAtHorizon_.has_value(); }
  // The clock has come to `clockUs`: an end at the horizon comes here.
  void Reached(uint64_t clockUs);
  // Queues an input of `seat` for the PC; false (and the duel refused) past kMostPendingInputs.
  bool Queue(const KeyInput& input, Seat seat);
  // The other machine's horizon (a watcher's: the lesser of the seats') moved to `us`.
  void Reach(uint64_t us);
  virtual void Refuse(std::string line) = 0;
  uint64_t Since(uint64_t realUs) const;

  Link& link_;
  SeatKeys keys_;
  uint64_t delayUs_;
  std::function<uint64_t()> realNowUs_;
  uint64_t lastHeardUs_;
  uint64_t lastMovedUs_;
  // Real time of the last look at the link (Pump), and of the one before the look under way.
  // A look whose first frame took this long came as it waited.
  static constexpr uint64_t kWaitedUs = 1000;
  uint64_t lastLookUs_ = 0;
  uint64_t lookedBeforeUs_ = 0;
  InputSchedule schedule_;
  uint64_t remoteHorizonUs_;  // nothing from the other machine before it
  uint64_t promisedUs_ = 0;   // the horizon sent last: nothing from here before it
  Ending ending_ = Ending::kNone;
  std::string endLine_;
  EndCause cause_ = EndCause::kNone;
  int endSeat_ = -1;
  bool throughRelay_ = false;
  struct LastWord {
    Ending ending;
    std::string line;
    EndCause cause;
    int seat;
  };
  std::optional<LastWord> endAtHorizon_;
  uint64_t bytesSent_ = 0, bytesReceived_ = 0;
};

// A seat of the duel: this machine's keys go to the other machine, the other's come from it.
class SeatLockstep final : public Lockstep {
 public:
  // `keys` are the game's (apps/game_keys.h).
  // `delayUs` and `roundTripUs` are what the handshake agreed and measured.
  SeatLockstep(Link& link, const SeatKeys& keys, Seat seat, uint64_t delayUs,
               std::function<uint64_t()> realNowUs, uint64_t roundTripUs = 0);

  bool Watching() const override { return false; }
  uint64_t RoundTripUs() const override { return follower_.RoundTripUs(); }
  uint64_t ShortestRoundTripUs() const override { return follower_.ShortestRoundTripUs(); }
  Seat LocalSeat() const { return seat_; }
  void Local(const KeyTransition& transition, Screen screen, uint64_t clockUs) override;
  void Promise(uint64_t clockUs, bool force = false) override;
  void Picture(uint64_t refreshUs, uint32_t check) override;
  void Flush() override;
  void Leave(std::string_view reason) override;
  void Finish() override;
  void GiveUp(std::string line) override;

 private:
  bool Take(const Frame& frame) override;
  void LinkFailed(std::string line) override;
  void Silent() override;
  void Refuse(std::string line) override;
  bool SendFrame(const Frame& frame, bool withNext = false);
  void Compare(uint64_t number);
  // Measures the round trip, and asks for the delay it needs (delay_following.h).
  void Follow();
  // False, and the duel refused, where the other machine's moment `us` lies beyond what its
  // clock can have reached; `what` names it in the line.
  bool WithinReach(uint64_t us, std::string_view what);

  // One handler for each frame the other machine may send in a duel; any other is refused.
  bool On(const Input& input);
  bool On(const Horizon& horizon);
  bool On(const Check& check);
  bool On(const Bye& bye);
  bool On(const Ping& ping);
  bool On(const Pong& pong);
  bool On(const Delay& delay);
  bool On(const Vacant& vacant);
  bool On(const net::Refuse& refuse);
  template <typename Other>
  bool On(const Other& frame);

  Seat seat_;
  Seat other_;
  DelayAgreement agreed_;
  DelayFollower follower_;
  struct Held {
    PcKey key, sentAs;
  };
  std::vector<Held> held_;     // this machine's keys down: what their press went as
  uint64_t lastLocalUs_ = 0;   // the moment of this machine's last input
  uint64_t lastRemoteUs_ = 0;  // the moment of the other machine's last input
  uint64_t lastTheirPicture_ = 0;
  uint64_t lastClockUs_ = 0;                // where the clock stood at the last Promise
  uint64_t pictures_ = 0;                   // pictures presented here
  std::map<uint64_t, uint32_t> ourChecks_;  // not yet held against the other's
  std::map<uint64_t, std::pair<uint64_t, uint32_t>> theirChecks_;  // picture: moment, check
};

// A watcher of a room on the relay (relay_client.h): both seats' inputs and horizons come from
// the relay, nothing is sent, and this machine's keys play no seat. Its duel ends where the
// seats' inputs end: the clock plays up to their horizon first.
class WatcherLockstep final : public Lockstep {
 public:
  // A watcher follows this far behind what it may reach: further behind (one who came late),
  // the host runs its clock without pacing it to real time until it is this close again.
  static constexpr uint64_t kWatchBehindUs = 500'000;

  WatcherLockstep(Link& link, const SeatKeys& keys, uint64_t delayUs,
                  std::function<uint64_t()> realNowUs);

  bool Watching() const override { return true; }
  bool CatchingUp(uint64_t clockUs) const override {
    return ending_ == Ending::kNone && ReachableUs() > clockUs + kWatchBehindUs;
  }
  void Local(const KeyTransition& /*transition*/, Screen /*screen*/,
             uint64_t /*clockUs*/) override {}
  void Promise(uint64_t clockUs, bool force = false) override;
  void Picture(uint64_t /*refreshUs*/, uint32_t /*check*/) override {}
  void Leave(std::string_view reason) override { End(Ending::kLeft, std::string(reason)); }
  void Finish() override { End(Ending::kLeft, "the game has ended"); }
  void GiveUp(std::string line) override {
    End(Ending::kLost, std::move(line), EndCause::kOtherSilent);
  }

 private:
  bool Take(const Frame& frame) override;
  void LinkFailed(std::string line) override {
    EndAtHorizon(Ending::kLost, std::move(line), LinkCause());
  }
  void Silent() override;
  void Refuse(std::string line) override;

  bool On(const Seated& seated);
  bool On(const net::Refuse& refuse);
  template <typename Other>
  bool On(const Other& frame);
  // One handler for each frame a seat may send through the relay.
  bool OnSeat(int seat, const Input& input);
  bool OnSeat(int seat, const Horizon& horizon);
  bool OnSeat(int seat, const Bye& bye);
  template <typename Other>
  bool OnSeat(int seat, const Other& frame);

  // Each seat's horizon and last input (remoteHorizonUs_ is the lesser horizon), and whether
  // it has said its last.
  uint64_t seatHorizonUs_[2] = {0, 0};
  uint64_t seatLastUs_[2] = {0, 0};
  bool seatDone_[2] = {false, false};
};

// The check of a picture of mode 13h: the CRC-32 of the screen memory and of the colour
// registers, as the frame log has them, in one number.
uint32_t PictureCheck(uint32_t screenCrc, uint32_t dacCrc);

}  // namespace pc::net
