#include "pc/keyboard_device.h"

#include <algorithm>

namespace pc {

namespace {

bool Contains(const std::vector<PcKey>& keys, PcKey key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

void Remove(std::vector<PcKey>& keys, PcKey key) {
  keys.erase(std::remove(keys.begin(), keys.end(), key), keys.end());
}

}  // namespace

void Keyboard::Reset() { *this = Keyboard{}; }

bool Keyboard::IsHeld(PcKey key) const { return Contains(held_, key); }

void Keyboard::Take(const KeyInput& input) {
  AdvanceTo(input.us);
  switch (input.kind) {
    case KeyInput::Kind::kPress:
      Press(input.key);
      break;
    case KeyInput::Kind::kRelease:
      Release(input.key);
      break;
    case KeyInput::Kind::kByte:
      Put({input.byte});
      break;
  }
  StartSending();
}

// Only the last key pressed repeats, and a key pressed anew takes the repeat from the one
// before even when it does not repeat itself (Pause).
void Keyboard::Press(PcKey key) {
  if (IsHeld(key)) return;
  held_.push_back(key);
  repeating_.reset();
  if (Put(PressBytes(key)) && key.kind != KeyKind::kPause && !Contains(reported_, key))
    reported_.push_back(key);
  if (key.kind != KeyKind::kPause) {
    repeating_ = key;
    repeatUs_ = clockUs_ + kTypematicDelayUs;
  }
}

// Releasing the repeating key ends the repeat; a key still held from before does not take it up.
void Keyboard::Release(PcKey key) {
  if (!IsHeld(key)) return;
  Remove(held_, key);
  if (repeating_ == key) repeating_.reset();
  if (key.kind == KeyKind::kPause) return;
  if (Put(ReleaseBytes(key))) Remove(reported_, key);
}

bool Keyboard::Put(const std::vector<uint8_t>& bytes) {
  if (overrun_) return false;
  if (buffer_.size() + bytes.size() > kKeyboardBufferBytes) {
    buffer_.push_back(kOverrunCode);
    overrun_ = true;
    return false;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return true;
}

void Keyboard::AdvanceTo(uint64_t us) {
  for (;;) {
    const uint64_t repeat = repeating_ ? repeatUs_ : kNever;
    const uint64_t arrival = sending_ ? arriveUs_ : kNever;
    const uint64_t next = std::min(repeat, arrival);
    if (next == kNever || next > us) break;
    clockUs_ = std::max(clockUs_, next);
    if (arrival == next) {
      Arrive();
    } else {
      if (Put(RepeatBytes(*repeating_)) && !Contains(reported_, *repeating_))
        reported_.push_back(*repeating_);
      repeatUs_ += kTypematicPeriodUs;
      StartSending();
    }
  }
  clockUs_ = std::max(clockUs_, us);
}

uint64_t Keyboard::NextEventUs() const {
  return std::min(repeating_ ? repeatUs_ : kNever, sending_ ? arriveUs_ : kNever);
}

// The byte is in the controller's output buffer and asks for interrupt 9. When the buffer has
// run empty after an overrun, the keyboard takes bytes again and first sends the break codes
// of the keys that came up meanwhile, so that the game never keeps a released key held.
void Keyboard::Arrive() {
  sending_ = false;
  data_ = buffer_.front();
  buffer_.pop_front();
  interruptRequested_ = true;
  dataRead_ = false;
  if (overrun_ && buffer_.empty()) {
    overrun_ = false;
    for (std::size_t i = 0; i < reported_.size();) {
      if (!IsHeld(reported_[i]) && Put(ReleaseBytes(reported_[i]))) {
        reported_.erase(reported_.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
  }
}

bool Keyboard::ControllerFree() const { return !interruptRequested_ && !inService_ && dataRead_; }

void Keyboard::StartSending() {
  if (sending_ || buffer_.empty() || !ControllerFree()) return;
  sending_ = true;
  arriveUs_ = clockUs_ + kSerialByteUs;
}

void Keyboard::BeginInterrupt() {
  interruptRequested_ = false;
  inService_ = true;
}

uint8_t Keyboard::ReadData(uint64_t us) {
  AdvanceTo(us);
  dataRead_ = true;
  StartSending();
  return data_;
}

void Keyboard::EndOfInterrupt(uint64_t us) {
  AdvanceTo(us);
  inService_ = false;
  StartSending();
}

}  // namespace pc
