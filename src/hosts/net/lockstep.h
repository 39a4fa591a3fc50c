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
// This is the rule alone, on a Link to the other machine (a TCP connection, or a pair of
// queues in the tests); the hosts call it where they wait and where they take their keys.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hosts/common/key_feed.h"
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
  kLeft,           // this machine left (its player closed the game): it told the other
  kOtherLeft,      // the other machine left and said so
  kOtherEnded,     // the other machine's game ended by itself, as this one's will
  kLost,           // the connection failed or went silent
  kPicturesDiffer  // a check of a picture differed: a fault of one of the machines
};

class Lockstep {
 public:
  // Silence from the other machine longer than this gives the duel up.
  static constexpr uint64_t kGiveUpUs = 10'000'000;
  // A stalled wait says so after this much real time.
  static constexpr uint64_t kStalledUs = 1'000'000;
  // The horizon travels at least this often of the clock.
  static constexpr uint64_t kHorizonEveryUs = 20'000;

  Lockstep(Link& link, Seat seat, uint64_t delayUs, std::function<uint64_t()> realNowUs);

  // A watcher of a room on the relay (relay_client.h): both seats' inputs and horizons come
  // from the relay, nothing is sent, and this machine's keys play no seat.
  struct Watcher {};
  Lockstep(Link& link, Watcher, uint64_t delayUs, std::function<uint64_t()> realNowUs);
  bool Watching() const { return watching_; }
  // A watcher follows this far behind what it may reach: further behind (one who came late),
  // the host runs its clock without pacing it to real time until it is this close again.
  static constexpr uint64_t kWatchBehindUs = 500'000;
  bool CatchingUp(uint64_t clockUs) const {
    return watching_ && ending_ == Ending::kNone && ReachableUs() > clockUs + kWatchBehindUs;
  }

  Seat LocalSeat() const { return seat_; }
  uint64_t DelayUs() const { return delayUs_; }

  // A transition of one of this machine's keys, taken while the clock stood at `clockUs`
  // (where the game is: `screen`): turned into its seat's key, stamped clockUs + D and sent.
  // The release of a key goes as the key its press went as.
  void Local(const KeyTransition& transition, Screen screen, uint64_t clockUs);

  // The moment of the earliest input of either seat still to be handed, kNever when none.
  uint64_t NextInputUs() const;
  // The latest moment the clock may reach now: the last before the other machine's horizon, or
  // kNever once the duel has ended and the machine plays on alone.
  uint64_t ReachableUs() const { return ending_ == Ending::kNone ? remoteHorizonUs_ - 1 : kNever; }
  // The clock stands at `clockUs`: nothing more from this machine before clockUs + D. Sends
  // the horizon when it moved on by kHorizonEveryUs since the last, or `force`. A watcher
  // whose duel has ended ends here once the clock has reached what the seats sent.
  void Promise(uint64_t clockUs, bool force = false);
  // Takes what the other machine sent, waiting up to `timeoutUs` of real time for the first
  // frame. False once the duel has ended.
  bool Pump(uint64_t timeoutUs);
  // Hands the inputs at or before `clockUs`, in the order of their moments, the left seat's
  // first at one moment.
  void HandDue(InputPath& path, Machine& machine, uint64_t clockUs);
  // A picture presented at the refresh `refreshUs`: its check goes to the other machine and
  // is held against the other machine's check of the same picture.
  void Picture(uint64_t refreshUs, uint32_t check);
  // This machine leaves the duel (its player closed the game): the other is told.
  void Leave(std::string_view reason);
  // This machine's game has ended by itself: the other is told, and its game ends too.
  void Finish();
  // The duel has ended; `EndLine` says why, once, in one line.
  Ending Ended() const { return ending_; }
  const std::string& EndLine() const { return endLine_; }
  // Real time since the other machine last sent anything.
  uint64_t SilentForUs() const;
  // The horizon sent last (nothing from here before it), and the link's Descriptor, for a host
  // that sleeps until the next horizon is due or the other machine sends.
  uint64_t PromisedUs() const { return promisedUs_; }
  int Descriptor() const { return link_.Descriptor(); }

  // Bytes sent and received, for the measurements.
  uint64_t BytesSent() const { return bytesSent_; }
  uint64_t BytesReceived() const { return bytesReceived_; }

 private:
  struct Pending {
    KeyInput input;
    Seat seat;
  };
  void End(Ending ending, std::string line);
  void Refuse(std::string line);
  bool Take(const Frame& frame);
  void Queue(const KeyInput& input, Seat seat);
  bool SendFrame(const Frame& frame);
  void Compare(uint64_t number);
  bool TakeWatched(const Frame& frame);
  void EndAtHorizon(Ending ending, std::string line);
  void EndIfReached(uint64_t clockUs);

  Link& link_;
  bool watching_ = false;
  Seat seat_;
  uint64_t delayUs_;
  std::function<uint64_t()> realNowUs_;
  uint64_t lastHeardUs_;

  std::deque<Pending> pending_;  // in the order of their moments, left seat first at one moment
  struct Held {
    PcKey key, sentAs;
  };
  std::vector<Held> held_;     // this machine's keys down: what their press went as
  uint64_t remoteHorizonUs_;   // nothing from the other machine before it
  uint64_t promisedUs_;        // the horizon sent last: nothing from here before it
  uint64_t lastLocalUs_ = 0;   // the moment of this machine's last input
  uint64_t lastRemoteUs_ = 0;  // the moment of the other machine's last input
  uint64_t lastTheirPicture_ = 0;
  // A watcher's: each seat's horizon and last input (remoteHorizonUs_ is the lesser horizon),
  // and how the duel ended, once the clock has reached what the seats sent.
  uint64_t seatHorizonUs_[2] = {0, 0};
  uint64_t seatLastUs_[2] = {0, 0};
  std::optional<std::pair<Ending, std::string>> endAtHorizon_;

  uint64_t pictures_ = 0;                   // pictures presented here
  std::map<uint64_t, uint32_t> ourChecks_;  // not yet held against the other's
  std::map<uint64_t, std::pair<uint64_t, uint32_t>> theirChecks_;  // picture: moment, check

  Ending ending_ = Ending::kNone;
  std::string endLine_;
  uint64_t bytesSent_ = 0, bytesReceived_ = 0;
};

// The check of a picture of mode 13h: the CRC-32 of the screen memory and of the colour
// registers, as the frame log has them, in one number.
uint32_t PictureCheck(uint32_t screenCrc, uint32_t dacCrc);

}  // namespace pc::net
