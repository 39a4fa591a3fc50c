// The PC's keyboard and its controller, as the game meets them at port 60h and interrupt 9.
//
// The keyboard takes physical key transitions at moments of the PC's clock (KeyInput) and does
// what a PC/AT keyboard does with them: it sends the set-1 bytes of each press and release,
// repeats the last key pressed while it is held (typematic), and keeps the bytes in a buffer
// of its own until the serial link can take them. The link carries one byte about every
// millisecond, and only when the controller is free: the handler of interrupt 9 has read
// port 60h and ended the interrupt (port 20h). Hosts and key scripts feed it; a recorder can
// log the inputs and a replay feed them again, for nothing else reaches the keyboard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "pc/scancodes.h"

namespace pc {

// Typematic defaults that the keyboard takes at power-on: the first repeat 500 ms after the
// make code, then 10.9 a second. The period is the keyboard's own, (8 + 3) × 2 × 4.17 ms.
inline constexpr uint64_t kTypematicDelayUs = 500000;
inline constexpr uint64_t kTypematicPeriodUs = 91740;
// One byte over the serial link: eleven bits at the keyboard's clock of about 11 kHz.
inline constexpr uint64_t kSerialByteUs = 1000;
// The keyboard's own buffer, and the byte it sends in place of what did not fit.
inline constexpr std::size_t kKeyboardBufferBytes = 16;
inline constexpr uint8_t kOverrunCode = 0x00;
inline constexpr uint64_t kNever = ~uint64_t{0};

// One input of the keyboard at a moment of the PC's clock: a key goes down or comes up, or
// (key scripts only) a raw byte that the keyboard sends as it is, without any repeat.
struct KeyInput {
  enum class Kind : uint8_t { kPress, kRelease, kByte };
  uint64_t us = 0;
  Kind kind = Kind::kPress;
  PcKey key{};
  uint8_t byte = 0;

  static KeyInput Press(uint64_t us, PcKey key) { return {us, Kind::kPress, key, 0}; }
  static KeyInput Release(uint64_t us, PcKey key) { return {us, Kind::kRelease, key, 0}; }
  static KeyInput Byte(uint64_t us, uint8_t byte) { return {us, Kind::kByte, {}, byte}; }
  friend bool operator==(const KeyInput&, const KeyInput&) = default;
};

class Keyboard {
 public:
  // Takes an input at its moment. Inputs come in the order of their moments; one that names a
  // moment the keyboard has already passed happens now. A press of a key that is held and a
  // release of a key that is up do nothing.
  void Take(const KeyInput& input);
  // Runs the keyboard and the link up to `us`: repeats fall due, bytes arrive at the controller.
  void AdvanceTo(uint64_t us);
  // The next moment at which something happens by itself: a repeat, or a byte arriving at the
  // controller. kNever when nothing will.
  uint64_t NextEventUs() const;

  // ---- The controller's side, for the machine.
  // A byte has arrived and waits for its interrupt.
  bool InterruptRequested() const { return interruptRequested_; }
  // The machine runs interrupt 9 for the byte that waits.
  void BeginInterrupt();
  // Port 60h: the last byte that arrived. Reading it frees the controller's output buffer.
  uint8_t ReadData(uint64_t us);
  uint8_t Data() const { return data_; }
  // End of interrupt (port 20h) while interrupt 9 is in service.
  void EndOfInterrupt(uint64_t us);

  // ---- State, for the machine and tests.
  bool IsHeld(PcKey key) const;
  std::size_t Buffered() const { return buffer_.size(); }
  bool Overrun() const { return overrun_; }
  uint64_t ClockUs() const { return clockUs_; }
  // Power-on state: nothing held, nothing buffered, the controller free.
  void Reset();

 private:
  void Press(PcKey key);
  void Release(PcKey key);
  // Puts the bytes of one press, repeat or release into the buffer, whole or not at all.
  bool Put(const std::vector<uint8_t>& bytes);
  void Arrive();
  void StartSending();
  bool ControllerFree() const;

  uint64_t clockUs_ = 0;
  std::vector<PcKey> held_;      // physically down, in the order of their presses
  std::vector<PcKey> reported_;  // keys whose make code was the last of their bytes sent
  std::optional<PcKey> repeating_;
  uint64_t repeatUs_ = 0;

  std::deque<uint8_t> buffer_;  // the byte on the link stays in it until it has arrived
  bool overrun_ = false;        // the overrun code is queued; nothing is taken until it is sent
  bool sending_ = false;
  uint64_t arriveUs_ = 0;

  uint8_t data_ = 0;
  bool interruptRequested_ = false;
  bool inService_ = false;
  bool dataRead_ = true;
};

}  // namespace pc
