// The wire protocol of a duel over the network. Both machines run the whole game in lockstep;
// what travels between them is only what one cannot know of the other: who they are (Hello),
// the key inputs of each at their moments of the PC's clock (Input), how far each has sent
// them (Horizon), and a CRC of the pictures shown, so that machines that drift apart find out
// (Check). Every program that plays over the network reads and writes these frames and no
// others.
//
// A frame is its type (one byte), the length of its payload (two bytes) and the payload, at
// most kLargestPayload bytes. Integers are big-endian; a text is a byte of length and that
// many printable ASCII bytes.
//
// The other machine is not trusted: FrameReader checks every field of every frame it reads
// and refuses the first frame that is not exactly as written here, in one printable line that
// names the frame's type and the field. A refused stream stays refused: after a bad frame
// nothing that follows can be told apart from noise.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hosts/common/key_script.h"
#include "pc/keyboard_device.h"
#include "pc/scancodes.h"

namespace pc::net {

inline constexpr uint16_t kProtocolVersion = 1;
inline constexpr std::size_t kHeaderBytes = 3;  // type, payload length
inline constexpr std::size_t kLargestPayload = 256;
inline constexpr std::size_t kLargestFrame = kHeaderBytes + kLargestPayload;
inline constexpr std::array<uint8_t, 4> kMagic = {'P', 'J', 'D', 'K'};
inline constexpr std::size_t kLongestBuild = 64;    // bytes of Hello's build
inline constexpr std::size_t kLongestReason = 200;  // bytes of the reason of Refuse and Bye
inline constexpr std::size_t kDataFiles = 12;       // the manifest's files (flow/data_manifest.inc)
inline constexpr uint32_t kDayCs = 24u * 60 * 60 * 100;  // start clocks are below it
inline constexpr uint32_t kLeastDelayUs = 1000;
inline constexpr uint32_t kGreatestDelayUs = 1'000'000;
inline constexpr uint64_t kLatestUs = kLatestMs * 1000;  // the latest moment a frame can name
inline constexpr uint8_t kLargestMake = 127;             // make codes are 1..127

enum class FrameType : uint8_t {
  kHello = 1,
  kRefuse = 2,
  kPing = 3,
  kPong = 4,
  kStart = 5,
  kInput = 6,
  kHorizon = 7,
  kCheck = 8,
  kBye = 9,
  // The relay's (docs/network.md): a room opened, entered, named; its seat freed; a seat's
  // frame for a watcher.
  kOpen = 10,
  kEnter = 11,
  kRoom = 12,
  kVacant = 13,
  kSeated = 14,
  // A seat's: the input delay it asks for from a moment on (after kSeated: the relay's own
  // frames keep their numbers).
  kDelay = 15,
};
// "Hello", "Input", ...
std::string_view NameOf(FrameType type);

enum class Role : uint8_t {
  kOpens = 0,  // the machine that opens the game and waits for the other
  kJoins = 1,  // the machine that joins it
};

// The first frame each machine sends: what both must agree on before a duel can be played in
// lockstep (the same data files, the same PC) and the build that speaks.
struct Hello {
  static constexpr FrameType kType = FrameType::kHello;
  uint16_t version = kProtocolVersion;  // never 0; a different one is the reader's to refuse
  Role role = Role::kOpens;
  std::string build;                        // the program's version and build id
  std::array<uint16_t, kDataFiles> sums{};  // the data files' byte sums, in the manifest's order
  uint32_t startClockCs = 0;                // the time of day the PC is switched on at
  bool xmsPresent = false;
  uint32_t xmsKb = 0;
  uint16_t xmsHandles = 0;
  uint32_t heapBytes = 0;
  std::vector<uint8_t> Encode() const;
  friend bool operator==(const Hello&, const Hello&) = default;
};

// The answer to a Hello that cannot be played with, saying why.
struct Refuse {
  static constexpr FrameType kType = FrameType::kRefuse;
  std::string reason;
  std::vector<uint8_t> Encode() const;
  friend bool operator==(const Refuse&, const Refuse&) = default;
};

// A round trip: Pong gives back the token of the Ping it answers.
struct Ping {
  static constexpr FrameType kType = FrameType::kPing;
  uint64_t token = 0;
  std::vector<uint8_t> Encode() const;
  friend bool operator==(const Ping&, const Ping&) = default;
};
struct Pong {
  static constexpr FrameType kType = FrameType::kPong;
  uint64_t token = 0;
  std::vector<uint8_t> Encode() const;
  friend bool operator==(const Pong&, const Pong&) = default;
};

// The opening machine starts the duel: every input takes effect this long after it was made,
// the time it has to reach the other machine.
struct Start {
  static constexpr FrameType kType = FrameType::kStart;
  uint32_t inputDelayUs = kLeastDelayUs;  // kLeastDelayUs..kGreatestDelayUs
  std::vector<uint8_t> Encode() const;
  friend bool operator==(const Start&, const Start&) = default;
};

// A press or a release of a PC key at its moment. Bytes sent as they are (KeyInput::Kind::
// kByte) do not travel.
struct Input {
  static constexpr FrameType kType = FrameType::kInput;
  uint64_t us = 0;
  KeyInput::Kind kind = KeyInput::Kind::kPress;  // kPress or kRelease
  PcKey key{};                                   // make code 1..127
  KeyInput AsKeyInput() const { return {us, kind, key, 0}; }
  std::vector<uint8_t> Encode() const;
  friend bool operator==(const Input&, const Input&) = default;
};

// The sender will send no input before this moment: the other machine may run its PC up to it.
struct Horizon {
  static constexpr FrameType kType = FrameType::kHorizon;
  uint64_t us = 0;
  std::vector<uint8_t> Encode() const;
  friend bool operator==(const Horizon&, const Horizon&) = default;
};

// The input delay this machine asks for from a moment of the clock on, for the connection as
// it measures it during the duel. From each moment on both machines stamp their inputs with
// the greater of the two machines' asks in force there (lockstep.h, DelayAgreement). The
// moment is never before the asker's last horizon, so the ask is known on both machines before
// either clock can reach it.
struct Delay {
  static constexpr FrameType kType = FrameType::kDelay;
  uint64_t fromUs = 0;
  uint32_t delayUs = 0;  // kLeastDelayUs..kGreatestDelayUs, as Start's
  std::vector<uint8_t> Encode() const;
  friend bool operator==(const Delay&, const Delay&) = default;
};

// The CRC-32 of the screen memory and the colours of a picture shown.
struct Check {
  static constexpr FrameType kType = FrameType::kCheck;
  uint64_t picture = 1;  // counted from 1
  uint64_t us = 0;       // the moment it was shown
  uint32_t crc = 0;
  std::vector<uint8_t> Encode() const;
  friend bool operator==(const Check&, const Check&) = default;
};

enum class ByeCode : uint8_t {
  kPlayerClosed = 0,
  kGameEnded = 1,
  kPicturesDiffer = 2,
  kProtocolError = 3,
  kTimedOut = 4,
};
inline constexpr uint8_t kLastByeCode = static_cast<uint8_t>(ByeCode::kTimedOut);

// The last frame of a session, with why it ends.
struct Bye {
  static constexpr FrameType kType = FrameType::kBye;
  ByeCode code = ByeCode::kPlayerClosed;
  std::string reason;
  std::vector<uint8_t> Encode() const;
  friend bool operator==(const Bye&, const Bye&) = default;
};

// ---- The relay's frames. A room's code: kRoomCodeLetters of kRoomAlphabet, letters whose
// Polish names a player reads aloud without a mistake and types on a phone without looking for
// them (docs/network.md says which were left out and why): 15^7, about 171 million codes.
inline constexpr std::string_view kRoomAlphabet = "ACEGHJKLMRSTUWZ";
inline constexpr std::size_t kRoomCodeLetters = 7;

// To the relay, first: open a room; this connection is its left seat.
struct Open {
  static constexpr FrameType kType = FrameType::kOpen;
  uint16_t version = kProtocolVersion;
  std::vector<uint8_t> Encode() const;
  friend bool operator==(const Open&, const Open&) = default;
};

enum class Entering : uint8_t {
  kPlayer = 0,   // the room's second player, on the right
  kWatcher = 1,  // without a seat
};

// To the relay, first: enter the room `code`.
struct Enter {
  static constexpr FrameType kType = FrameType::kEnter;
  uint16_t version = kProtocolVersion;
  Entering as = Entering::kPlayer;
  std::string code;
  std::vector<uint8_t> Encode() const;
  friend bool operator==(const Enter&, const Enter&) = default;
};

// From the relay: the room's code, in answer to Open or Enter.
struct Room {
  static constexpr FrameType kType = FrameType::kRoom;
  std::string code;
  std::vector<uint8_t> Encode() const;
  friend bool operator==(const Room&, const Room&) = default;
};

// From the relay to the left seat: the second player's connection ended.
struct Vacant {
  static constexpr FrameType kType = FrameType::kVacant;
  std::vector<uint8_t> Encode() const;
  friend bool operator==(const Vacant&, const Vacant&) = default;
};

// From the relay to a watcher: one seat's frame, as that seat sent it.
using SeatFrame = std::variant<Hello, Start, Input, Horizon, Bye>;
struct Seated {
  static constexpr FrameType kType = FrameType::kSeated;
  uint8_t seat = 0;  // 0 the left seat (the room's opener), 1 the right
  SeatFrame frame;
  std::vector<uint8_t> Encode() const;
  friend bool operator==(const Seated&, const Seated&) = default;
};

// A frame as read (not the picture of the VGA, pc::Frame).
using Frame = std::variant<Hello, Refuse, Ping, Pong, Start, Input, Horizon, Check, Bye, Open,
                           Enter, Room, Vacant, Seated, Delay>;
std::vector<uint8_t> Encode(const Frame& frame);
FrameType TypeOf(const Frame& frame);

// What is wrong with a frame's fields, "Start: input delay 999 us is below 1000", or an empty
// string when nothing is. FrameReader refuses frames with these words; Encode throws
// std::invalid_argument with them, for a frame that would be refused is a fault of the sender.
std::string FaultOf(const Frame& frame);

// Any text made into a reason of Refuse or Bye: bytes that are not printable ASCII as '?', no
// more than kLongestReason bytes.
std::string FitReason(std::string_view text);

// Reads frames out of the bytes received, in whatever pieces they come.
class FrameReader {
 public:
  struct Result {
    std::optional<Frame> frame;  // the next frame, when one is complete
    std::string error;           // not empty when the stream is refused
    bool Failed() const { return !error.empty(); }
  };

  // Takes received bytes; call Next until it gives nothing after each Feed. Nothing is taken
  // once the stream is refused.
  void Feed(std::span<const uint8_t> bytes);
  // The next complete frame; neither a frame nor an error while none is complete yet; the
  // error, now and ever after, once the stream is refused. A header with an unknown type or a
  // length over kLargestPayload is refused as soon as it is in, without waiting for its
  // payload, so the reader never holds more than one incomplete frame (kLargestFrame bytes)
  // besides what was fed since the last Next.
  Result Next();

  bool Failed() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }
  // Bytes fed and not yet read as frames.
  std::size_t Buffered() const { return bytes_.size() - start_; }

 private:
  Result Fail(std::string error);

  std::vector<uint8_t> bytes_;
  std::size_t start_ = 0;  // where the next frame begins in bytes_
  std::string error_;
};

}  // namespace pc::net
