// The inputs of both seats still to be handed to this machine's PC, in the order of their
// moments, the left seat's first at one moment and, at one moment and seat, in the order they
// came. A seat's lockstep and a watcher's fill it; the host's wait asks for the next moment
// and hands what is due.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "hosts/common/key_feed.h"
#include "hosts/net/seats.h"
#include "pc/keyboard_device.h"

namespace pc {
class InputPath;
class Machine;
}  // namespace pc

namespace pc::net {

class InputSchedule {
 public:
  void Add(const KeyInput& input, Seat seat);
  // The moment of the earliest input still to be handed, kNever when none.
  uint64_t NextUs() const { return pending_.empty() ? kNever : pending_.front().input.us; }
  // Hands the inputs at or before `clockUs` to the PC's keyboard.
  void HandDue(InputPath& path, Machine& machine, uint64_t clockUs);
  std::size_t Size() const { return pending_.size(); }

 private:
  struct Pending {
    KeyInput input;
    Seat seat;
  };
  std::deque<Pending> pending_;
};

}  // namespace pc::net
