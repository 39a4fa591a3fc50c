/*
 * Passes inputs and closes to the machine and writes each to the recorder if one is set; batches
 * go through the single-input overload, so every transition is counted and recorded separately.
 */
#include "hosts/common/input_path.h"

#include <string>

#include "hosts/common/key_script.h"
#include "pc/machine.h"

namespace pc {

void InputPath::Hand(Machine& machine, const KeyInput& input) {
  machine.Keyboard().Take(input);
  ++handed_;
  if (recorder_) recorder_(KeyLine(input));
}

void InputPath::Hand(Machine& machine, uint64_t us, std::span<const KeyTransition> transitions) {
  for (const KeyTransition& t : transitions)
    Hand(machine, t.down ? KeyInput::Press(us, t.key) : KeyInput::Release(us, t.key));
}

void InputPath::Close(Machine& machine, uint64_t us) {
  // The line is written before the machine is asked to close.
  if (recorder_) recorder_(CloseLine(us));
  machine.RequestClose();
}

}  // namespace pc
