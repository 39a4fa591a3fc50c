// The one way into the PC's keyboard for every host: each key input and each close, at its
// moment of the PC's clock, whoever gave it: the desktop's or the page's keys (through
// KeyFeed), a key script or a recording (ScriptPlayer), or, in a duel over the network, the
// other machine. The path hands an input to the keyboard, or asks the machine to close, and
// writes it to the recording when there is one, so that a session is recorded exactly as the
// PC took it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <utility>

#include "hosts/common/key_feed.h"
#include "pc/keyboard_device.h"

namespace pc {

class Machine;

class InputPath {
 public:
  // Takes each line of the recording (hosts/common/key_script.h), without its newline.
  using Recorder = std::function<void(std::string_view line)>;
  // From now on every input and close is recorded; an empty recorder records nothing.
  void RecordTo(Recorder recorder) { recorder_ = std::move(recorder); }

  void Hand(Machine& machine, const KeyInput& input);
  // Transitions of PC keys that a host took from its keys, all at the moment `us`.
  void Hand(Machine& machine, uint64_t us, std::span<const KeyTransition> transitions);
  void Close(Machine& machine, uint64_t us);

  // Key inputs handed so far.
  uint64_t Handed() const { return handed_; }

 private:
  Recorder recorder_;
  uint64_t handed_ = 0;
};

}  // namespace pc
