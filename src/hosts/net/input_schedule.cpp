/*
 * Keeps the queue sorted as inputs are added, so that handing over what is due only takes from the
 * front.
 */
#include "hosts/net/input_schedule.h"

#include <iterator>

#include "hosts/common/input_path.h"
#include "pc/machine.h"

namespace pc::net {

// With left and right both pending at moment 100, another left input at 100 goes between them.
void InputSchedule::Add(const KeyInput& input, Seat seat) {
  auto at = pending_.end();
  while (at != pending_.begin()) {
    const Pending& before = *std::prev(at);
    if (before.input.us < input.us || (before.input.us == input.us && before.seat <= seat)) break;
    --at;
  }
  pending_.insert(at, Pending{input, seat});
}

void InputSchedule::HandDue(InputPath& path, Machine& machine, uint64_t clockUs) {
  while (!pending_.empty() && pending_.front().input.us <= clockUs) {
    path.Hand(machine, pending_.front().input);
    pending_.pop_front();
  }
}

}  // namespace pc::net
