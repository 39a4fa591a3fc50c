/*
 * Turns the frames of the duel's protocol into bytes and back. On the way out, Encode goes through
 * Framed, which first asks Fault about the fields, then has Put write them into a Writer, whose
 * Finish adds the header: a type byte and the payload's length in two bytes. On the way in,
 * FrameReader gathers bytes from Feed, and Next cuts one frame at a time, has Parse check its
 * shape and read its fields, then asks the same Fault about their values. So sender and receiver
 * hold a frame to one set of rules, and a bad frame throws when written but becomes an error text
 * when read. Put and Parse must name the fields of a frame in the same order, and the size
 * constants must agree with both.
 */
#include "hosts/net/protocol.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace pc::net {
namespace {

// The fixed payloads, and the fixed parts of those with a text.
constexpr std::size_t kHelloFixedBytes = 4 + 2 + 1 + 1 + 2 * kDataFiles + 4 + 1 + 4 + 2 + 4;
// The offset of the build's length byte, 7: magic, version and role come before it. ParseHello
// needs that byte before it can tell how long the whole payload has to be.
constexpr std::size_t kHelloBuildLengthAt = 4 + 2 + 1;
constexpr std::size_t kTokenBytes = 8;
constexpr std::size_t kStartBytes = 4;
// Eleven bytes: the moment, then press or release, the make code and the key's kind, in the order
// Put writes them.
constexpr std::size_t kInputBytes = 8 + 1 + 1 + 1;
constexpr std::size_t kHorizonBytes = 8;
constexpr std::size_t kCheckBytes = 8 + 8 + 4;
constexpr std::size_t kDelayBytes = 8 + 4;
// Fault(Input) refuses a key kind numbered above this one, so the bound has to move if KeyKind
// grows past kPause.
constexpr uint8_t kLastKeyKind = static_cast<uint8_t>(KeyKind::kPause);

// A range test, so it counts on the frame types being numbered without gaps from kHello to kDelay.
// A type added after kDelay stays unknown to FrameReader until the upper bound moves.
bool KnownType(uint8_t type) {
  return type >= static_cast<uint8_t>(FrameType::kHello) &&
         type <= static_cast<uint8_t>(FrameType::kDelay);
}

bool PrintableAscii(uint8_t byte) { return byte >= 0x20 && byte <= 0x7e; }

// Two digits, padded with a zero: 10 gives "0a". The mask keeps the value to one byte, so the text
// fits the buffer.
std::string Hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x", value & 0xffu);
  return text;
}

// ---- Faults of the fields, for reading and for writing alike.

std::string TextFault(std::string_view frame, std::string_view field, const std::string& text,
                      std::size_t longest) {
  // An empty text passes. The length is judged before the bytes, so a text that is both too long
  // and unprintable is reported as too long.
  if (text.size() > longest) {
    return std::string(frame) + ": " + std::string(field) + " of " + std::to_string(text.size()) +
           " bytes is longer than " + std::to_string(longest);
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    if (!PrintableAscii(byte)) {
      return std::string(frame) + ": " + std::string(field) + " byte " + std::to_string(i) +
             " is 0x" + Hex(byte) + ", not printable ASCII";
    }
  }
  return {};
}

// The latest moment itself, kLatestUs, still passes.
std::string MomentFault(std::string_view frame, std::string_view field, uint64_t us) {
  if (us <= kLatestUs) return {};
  return std::string(frame) + ": " + std::string(field) + " " + std::to_string(us) +
         " us is later than " + std::to_string(kLatestUs);
}

std::string Fault(const Hello& f) {
  if (f.version == 0) return "Hello: protocol version 0";
  // ParseHello casts whatever byte came to a Role, so a value outside the enum can get this far
  // and is caught here. The same goes for the other enum fields checked below.
  if (static_cast<uint8_t>(f.role) > static_cast<uint8_t>(Role::kJoins)) {
    return "Hello: role " + std::to_string(static_cast<unsigned>(f.role)) +
           " is neither 0 (opens) nor 1 (joins)";
  }
  if (std::string fault = TextFault("Hello", "build", f.build, kLongestBuild); !fault.empty()) {
    return fault;
  }
  if (f.startClockCs >= kDayCs) {
    return "Hello: start clock " + std::to_string(f.startClockCs) + " cs is not below " +
           std::to_string(kDayCs);
  }
  // The file sums, the XMS sizes and the heap size may have any value as far as this check goes.
  return {};
}

std::string Fault(const Refuse& f) {
  return TextFault("Refuse", "reason", f.reason, kLongestReason);
}
std::string Fault(const Ping&) { return {}; }
std::string Fault(const Pong&) { return {}; }

// Both ends of the range are allowed, here and for Delay, so a delay changed during the duel keeps
// to the limits of the one it started with.
std::string Fault(const Start& f) {
  if (f.inputDelayUs >= kLeastDelayUs && f.inputDelayUs <= kGreatestDelayUs) return {};
  return "Start: input delay " + std::to_string(f.inputDelayUs) + " us is not within " +
         std::to_string(kLeastDelayUs) + ".." + std::to_string(kGreatestDelayUs);
}

std::string Fault(const Input& f) {
  if (std::string fault = MomentFault("Input", "moment", f.us); !fault.empty()) return fault;
  if (f.kind != KeyInput::Kind::kPress && f.kind != KeyInput::Kind::kRelease) {
    return "Input: kind " + std::to_string(static_cast<unsigned>(f.kind)) +
           " is neither 0 (press) nor 1 (release)";
  }
  // The make code and the key's kind are checked apart from each other; whether the pair names a
  // real key is not judged here.
  if (f.key.make == 0 || f.key.make > kLargestMake) {
    return "Input: key make code " + std::to_string(f.key.make) + " is not within 1.." +
           std::to_string(kLargestMake);
  }
  if (static_cast<uint8_t>(f.key.kind) > kLastKeyKind) {
    return "Input: key kind " + std::to_string(static_cast<unsigned>(f.key.kind)) +
           " is not within 0.." + std::to_string(kLastKeyKind);
  }
  return {};
}

std::string Fault(const Horizon& f) { return MomentFault("Horizon", "moment", f.us); }

std::string Fault(const Delay& f) {
  if (std::string fault = MomentFault("Delay", "moment", f.fromUs); !fault.empty()) return fault;
  if (f.delayUs >= kLeastDelayUs && f.delayUs <= kGreatestDelayUs) return {};
  return "Delay: input delay " + std::to_string(f.delayUs) + " us is not within " +
         std::to_string(kLeastDelayUs) + ".." + std::to_string(kGreatestDelayUs);
}

std::string Fault(const Check& f) {
  if (f.picture == 0) return "Check: picture number 0 (they count from 1)";
  return MomentFault("Check", "moment", f.us);
}

std::string Fault(const Bye& f) {
  if (static_cast<uint8_t>(f.code) > kLastByeCode) {
    return "Bye: code " + std::to_string(static_cast<unsigned>(f.code)) + " is not within 0.." +
           std::to_string(kLastByeCode);
  }
  return TextFault("Bye", "reason", f.reason, kLongestReason);
}

// Only version 0 is a malformed frame. Another machine's differing version passes, so the caller
// can still read the frame and decide about it.
std::string VersionFault(std::string_view frame, uint16_t version) {
  if (version != 0) return {};
  return std::string(frame) + ": protocol version 0";
}

// The code must have exactly kRoomCodeLetters bytes, each found in kRoomAlphabet as it stands:
// letters are not folded from one case to the other.
std::string CodeFault(std::string_view frame, const std::string& code) {
  if (code.size() != kRoomCodeLetters) {
    return std::string(frame) + ": room code of " + std::to_string(code.size()) +
           " bytes, a code has " + std::to_string(kRoomCodeLetters);
  }
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (kRoomAlphabet.find(code[i]) == std::string_view::npos) {
      return std::string(frame) + ": room code byte " + std::to_string(i) + " is 0x" +
             Hex(static_cast<uint8_t>(code[i])) + ", not one of " + std::string(kRoomAlphabet);
    }
  }
  return {};
}

std::string Fault(const Open& f) { return VersionFault("Open", f.version); }
std::string Fault(const Enter& f) {
  if (std::string fault = VersionFault("Enter", f.version); !fault.empty()) return fault;
  if (static_cast<uint8_t>(f.as) > static_cast<uint8_t>(Entering::kWatcher)) {
    return "Enter: " + std::to_string(static_cast<unsigned>(f.as)) +
           " is neither 0 (a player) nor 1 (a watcher)";
  }
  return CodeFault("Enter", f.code);
}
std::string Fault(const Room& f) { return CodeFault("Room", f.code); }
std::string Fault(const Vacant&) { return {}; }
std::string Fault(const Seated& f) {
  if (f.seat > 1) {
    return "Seated: seat " + std::to_string(f.seat) + " is neither 0 (left) nor 1 (right)";
  }
  // The inner frame answers to the Fault of its own type, so it meets the same rules as when it
  // travels alone; its message gets "Seated: " in front.
  std::string fault = std::visit([](const auto& inner) { return Fault(inner); }, f.frame);
  return fault.empty() ? fault : "Seated: " + fault;
}

// ---- Writing.

// Writes one frame into a buffer of the largest frame's size: a frame never grows past it, and
// g++ 12 at -O3 takes the regrowth of a vector written a byte at a time for a write out of
// bounds (-Wstringop-overflow), which a fixed buffer leaves it nothing to see.
class Writer {
 public:
  explicit Writer(FrameType type) : type_(type) {}
  void U8(uint8_t v) { Append(&v, 1); }
  void U16(uint16_t v) { Big(v, 2); }
  void U32(uint32_t v) { Big(v, 4); }
  void U64(uint64_t v) { Big(v, 8); }
  // The length goes into a single byte, so a text must not be longer than 255 bytes. Framed runs
  // Fault before Put, which has by then held the text to its field's limit.
  void Text(const std::string& text) {
    U8(static_cast<uint8_t>(text.size()));
    Append(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  // No length is written in front: the bytes are a whole frame, whose own header says how long it
  // is.
  void Bytes(const std::vector<uint8_t>& bytes) { Append(bytes.data(), bytes.size()); }
  // An overflow is reported here and not at the write that caused it, so the Put functions need no
  // checks. It can be called only on a Writer being given up, as Framed does with std::move.
  std::vector<uint8_t> Finish() && {
    if (over_) {
      throw std::invalid_argument(std::string(NameOf(type_)) + ": payload over " +
                                  std::to_string(kLargestPayload) + " bytes");
    }
    // The length counts the payload without the header. An Input has 11 bytes of payload, so its
    // length bytes are 0 and 11, the high byte first.
    const std::size_t length = size_ - kHeaderBytes;
    bytes_[0] = static_cast<uint8_t>(type_);
    bytes_[1] = static_cast<uint8_t>(length >> 8);
    bytes_[2] = static_cast<uint8_t>(length);
    return {bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(size_)};
  }

 private:
  void Append(const uint8_t* bytes, std::size_t count) {
    // Comparing with the room left avoids a sum that could wrap, and size_ never passes the
    // buffer's size. Once one write has failed, later ones are dropped too, even those that would
    // fit, so no field lands where another belongs.
    if (over_ || count > bytes_.size() - size_) {
      over_ = true;
      return;
    }
    std::copy_n(bytes, count, bytes_.begin() + static_cast<std::ptrdiff_t>(size_));
    size_ += count;
  }
  // The most significant byte goes first, whatever the machine's own byte order: 0x0102 in two
  // bytes is written as 01, then 02. Cursor::Big is the reverse.
  void Big(uint64_t v, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) U8(static_cast<uint8_t>(v >> shift));
  }
  FrameType type_;
  std::array<uint8_t, kLargestFrame> bytes_{};
  std::size_t size_ = kHeaderBytes;  // the header's bytes are written by Finish
  bool over_ = false;                // a write past the largest frame: Finish refuses the frame
};

// ParseHello reads the fields in this order, and kHelloFixedBytes adds up their sizes. A field
// added or widened here has to change in all three places.
void Put(Writer& w, const Hello& f) {
  for (uint8_t byte : kMagic) w.U8(byte);
  w.U16(f.version);
  w.U8(static_cast<uint8_t>(f.role));
  w.Text(f.build);
  for (uint16_t sum : f.sums) w.U16(sum);
  w.U32(f.startClockCs);
  w.U8(f.xmsPresent ? 1 : 0);
  w.U32(f.xmsKb);
  w.U16(f.xmsHandles);
  w.U32(f.heapBytes);
}
void Put(Writer& w, const Refuse& f) { w.Text(f.reason); }
void Put(Writer& w, const Ping& f) { w.U64(f.token); }
void Put(Writer& w, const Pong& f) { w.U64(f.token); }
void Put(Writer& w, const Start& f) { w.U32(f.inputDelayUs); }
void Put(Writer& w, const Input& f) {
  w.U64(f.us);
  w.U8(static_cast<uint8_t>(f.kind));
  w.U8(f.key.make);
  w.U8(static_cast<uint8_t>(f.key.kind));
}
void Put(Writer& w, const Horizon& f) { w.U64(f.us); }
void Put(Writer& w, const Delay& f) {
  w.U64(f.fromUs);
  w.U32(f.delayUs);
}
void Put(Writer& w, const Check& f) {
  w.U64(f.picture);
  w.U64(f.us);
  w.U32(f.crc);
}
// The code takes one byte, so the reason's length byte is at offset 1, the `fixed` that Parse
// hands to TextFits for a Bye.
void Put(Writer& w, const Bye& f) {
  w.U8(static_cast<uint8_t>(f.code));
  w.Text(f.reason);
}

void Put(Writer& w, const Open& f) {
  for (uint8_t byte : kMagic) w.U8(byte);
  w.U16(f.version);
}
void Put(Writer& w, const Enter& f) {
  for (uint8_t byte : kMagic) w.U8(byte);
  w.U16(f.version);
  w.U8(static_cast<uint8_t>(f.as));
  w.Text(f.code);
}
void Put(Writer& w, const Room& f) { w.Text(f.code); }
// The payload is empty: the frame is its header alone.
void Put(Writer&, const Vacant&) {}
// Declared ahead because Framed and this Put use each other: a Seated is framed by Framed, and its
// Put frames the inner frame the same way.
void Put(Writer& w, const Seated& f);

// The Encode methods all come through here. It throws std::invalid_argument, with the text of the
// fault, for a frame whose fields break the rules, so such a frame yields no bytes at all.
template <class T>
std::vector<uint8_t> Framed(const T& frame) {
  if (std::string fault = Fault(frame); !fault.empty()) throw std::invalid_argument(fault);
  Writer w(T::kType);
  Put(w, frame);
  return std::move(w).Finish();
}

void Put(Writer& w, const Seated& f) {
  w.U8(f.seat);
  // The inner frame keeps its own header. A Horizon of a seat makes a payload of 12 bytes: 1 for
  // the seat, 3 for the inner header, 8 for the moment.
  const std::vector<uint8_t> inner =
      std::visit([](const auto& frame) { return Framed(frame); }, f.frame);
  w.Bytes(inner);
}

// ---- Reading. Each payload's size is checked before its fields are read, so the cursor
// never reads past its end.

class Cursor {
 public:
  explicit Cursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint8_t U8() { return bytes_[at_++]; }
  uint16_t U16() { return static_cast<uint16_t>(Big(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Big(4)); }
  uint64_t U64() { return Big(8); }
  // Reads the length byte, then that many bytes. The caller must have checked that they are there,
  // as TextFits and ParseHello's size test do.
  std::string Text() {
    const std::size_t length = U8();
    std::string text(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                     bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + length));
    at_ += length;
    return text;
  }

 private:
  uint64_t Big(int bytes) {
    uint64_t v = 0;
    // Each byte read pushes the earlier ones up by eight bits: 01 then 02 gives 0x0102, which is
    // 258.
    for (int i = 0; i < bytes; ++i) v = v << 8 | bytes_[at_++];
    return v;
  }
  std::span<const uint8_t> bytes_;
  std::size_t at_ = 0;
};

// An empty error means that the frame was read. With an error set, the frame is only a default
// value and must not be used.
struct Parsed {
  Frame frame;
  std::string error;
};

// For example, a Ping of 7 bytes gives "Ping: payload of 7 bytes, a Ping has 8". `which` adds
// words where the wanted size depends on a text's length.
std::string SizeFault(FrameType type, std::size_t size, std::size_t wanted,
                      std::string_view which = "") {
  const std::string name(NameOf(type));
  return name + ": payload of " + std::to_string(size) + " bytes, a " + name + std::string(which) +
         " has " + std::to_string(wanted);
}

// Hello, Open and Enter begin with the magic: what is wrong with it or with the payload's
// size before it (`fixed` bytes at least); empty when nothing is.
std::string MagicFault(FrameType type, std::span<const uint8_t> payload, std::size_t fixed) {
  // The size test has to come first, since the comparison reads as many bytes as the magic has;
  // `fixed` must therefore be at least the magic's size.
  if (payload.size() < fixed) return SizeFault(type, payload.size(), fixed);
  if (std::equal(kMagic.begin(), kMagic.end(), payload.begin())) return {};
  std::string error = std::string(NameOf(type)) + ": magic";
  for (std::size_t i = 0; i < kMagic.size(); ++i) error += " " + Hex(payload[i]);
  return error + " is not PJDK";
}

Parsed ParseHello(std::span<const uint8_t> payload) {
  const FrameType type = FrameType::kHello;
  // At least 8 bytes are needed to reach the build's length byte at offset 7. The magic and that
  // byte may be read after this test, but nothing further.
  if (payload.size() < kHelloBuildLengthAt + 1) {
    return {{}, SizeFault(type, payload.size(), kHelloFixedBytes, " with an empty build")};
  }
  // Judged before the full size, so that a payload of some other protocol is reported for its
  // magic and not for a length that means nothing there.
  if (std::string error = MagicFault(type, payload, kMagic.size()); !error.empty()) {
    return {{}, error};
  }
  const std::size_t buildBytes = payload[kHelloBuildLengthAt];
  // The size must match exactly, with no bytes left over. The fixed parts come to 23 bytes and two
  // for each data file, so a build of 10 bytes makes 33 and the sums. From here on the Cursor
  // cannot run past the end.
  if (payload.size() != kHelloFixedBytes + buildBytes) {
    return {{},
            SizeFault(type, payload.size(), kHelloFixedBytes + buildBytes,
                      " with a build of " + std::to_string(buildBytes) + " bytes")};
  }
  Cursor c(payload);
  for (std::size_t i = 0; i < kMagic.size(); ++i) c.U8();
  Hello f;
  f.version = c.U16();
  f.role = static_cast<Role>(c.U8());
  f.build = c.Text();
  for (uint16_t& sum : f.sums) sum = c.U16();
  f.startClockCs = c.U32();
  const uint8_t xms = c.U8();
  // Checked here and not in Fault, because the field is a bool: once stored, a 2 could no longer
  // be told from a 1.
  if (xms > 1) return {{}, "Hello: XMS present is " + std::to_string(xms) + ", not 0 or 1"};
  f.xmsPresent = xms == 1;
  f.xmsKb = c.U32();
  f.xmsHandles = c.U16();
  f.heapBytes = c.U32();
  return {f, {}};
}

// Refuse and Bye: `fixed` bytes, then a text that ends the payload.
bool TextFits(std::span<const uint8_t> payload, std::size_t fixed) {
  // The first test guards the read of the length byte at `fixed`. A Bye with a reason of 3 bytes
  // must have 1 + 1 + 3 = 5 bytes.
  return payload.size() >= fixed + 1 && payload.size() == fixed + 1 + payload[fixed];
}

// Meant for a payload that TextFits has turned down. It tells apart one too short to hold the
// length byte from one whose size disagrees with that byte.
std::string TextSizeFault(FrameType type, std::span<const uint8_t> payload, std::size_t fixed) {
  if (payload.size() < fixed + 1) {
    return SizeFault(type, payload.size(), fixed + 1, " with an empty reason");
  }
  const std::size_t textBytes = payload[fixed];
  return SizeFault(type, payload.size(), fixed + 1 + textBytes,
                   " with a reason of " + std::to_string(textBytes) + " bytes");
}

// Parse and ParseSeated call each other. It goes one level deep, since ParseSeated turns down a
// Seated inside a Seated.
Parsed Parse(FrameType type, std::span<const uint8_t> payload);

// A seat's frame inside Seated: a whole frame of the kinds a watcher is given.
Parsed ParseSeated(std::span<const uint8_t> payload) {
  if (payload.size() < 1 + kHeaderBytes) {
    return {{},
            "Seated: payload of " + std::to_string(payload.size()) +
                " bytes is shorter than a seat and a frame's header"};
  }
  const uint8_t seat = payload[0];
  const uint8_t innerType = payload[1];
  const std::size_t length = static_cast<std::size_t>(payload[2]) << 8 | payload[3];
  // The inner frame must fill the rest of the payload, neither cut short nor followed by more. The
  // subtraction cannot wrap, as the size was tested above.
  if (length != payload.size() - 1 - kHeaderBytes) {
    return {{},
            "Seated: its frame's length " + std::to_string(length) + " is not the " +
                std::to_string(payload.size() - 1 - kHeaderBytes) + " bytes that follow"};
  }
  const auto inner = static_cast<FrameType>(innerType);
  // These kinds have to match what SeatFrame can hold: a kind let through here that SeatFrame
  // cannot take would leave f.frame at its default value below.
  if (inner != FrameType::kHello && inner != FrameType::kStart && inner != FrameType::kInput &&
      inner != FrameType::kHorizon && inner != FrameType::kBye) {
    return {
        {},
        "Seated: a frame of type " + std::to_string(innerType) + " is not one a watcher is given"};
  }
  // This checks the shape alone. The seat number and the inner fields' values are judged later,
  // when Next calls FaultOf on the whole Seated.
  Parsed parsed = Parse(inner, payload.subspan(1 + kHeaderBytes));
  if (!parsed.error.empty()) return {{}, "Seated: " + parsed.error};
  Seated f;
  f.seat = seat;
  std::visit(
      [&](const auto& frame) {
        using T = std::decay_t<decltype(frame)>;
        // The visitor is compiled for each kind of Frame, also for those that SeatFrame has no
        // place for. The test at compile time leaves the assignment out for these, which would not
        // compile otherwise.
        if constexpr (std::is_constructible_v<SeatFrame, T>) f.frame = frame;
      },
      parsed.frame);
  return {f, {}};
}

// Checks sizes, the magic and the XMS flag, and leaves the fields' values to Fault. Enum bytes are
// cast as they come, so a frame from here is not yet known to be valid.
Parsed Parse(FrameType type, std::span<const uint8_t> payload) {
  Cursor c(payload);
  // Gives an empty string when the payload has just the wanted size, and the fault's text
  // otherwise. Each case tests this before it touches the cursor.
  auto exactly = [&](std::size_t wanted) {
    return payload.size() == wanted ? std::string() : SizeFault(type, payload.size(), wanted);
  };
  std::string error;
  switch (type) {
    case FrameType::kHello:
      return ParseHello(payload);
    case FrameType::kRefuse:
      if (!TextFits(payload, 0)) return {{}, TextSizeFault(type, payload, 0)};
      return {Refuse{c.Text()}, {}};
    case FrameType::kPing:
      if (error = exactly(kTokenBytes); !error.empty()) break;
      return {Ping{c.U64()}, {}};
    case FrameType::kPong:
      if (error = exactly(kTokenBytes); !error.empty()) break;
      return {Pong{c.U64()}, {}};
    case FrameType::kStart:
      if (error = exactly(kStartBytes); !error.empty()) break;
      return {Start{c.U32()}, {}};
    case FrameType::kInput: {
      if (error = exactly(kInputBytes); !error.empty()) break;
      Input f;
      f.us = c.U64();
      f.kind = static_cast<KeyInput::Kind>(c.U8());
      f.key.make = c.U8();
      f.key.kind = static_cast<KeyKind>(c.U8());
      return {f, {}};
    }
    case FrameType::kHorizon:
      if (error = exactly(kHorizonBytes); !error.empty()) break;
      return {Horizon{c.U64()}, {}};
    case FrameType::kCheck: {
      if (error = exactly(kCheckBytes); !error.empty()) break;
      Check f;
      f.picture = c.U64();
      f.us = c.U64();
      f.crc = c.U32();
      return {f, {}};
    }
    case FrameType::kBye: {
      if (!TextFits(payload, 1)) return {{}, TextSizeFault(type, payload, 1)};
      Bye f;
      f.code = static_cast<ByeCode>(c.U8());
      f.reason = c.Text();
      return {f, {}};
    }
    case FrameType::kOpen: {
      // Two size tests with the magic between them: too short is reported first, then a wrong
      // magic, and only then bytes too many.
      if (error = MagicFault(type, payload, kMagic.size() + 2); !error.empty()) break;
      if (error = exactly(kMagic.size() + 2); !error.empty()) break;
      for (std::size_t i = 0; i < kMagic.size(); ++i) c.U8();
      return {Open{c.U16()}, {}};
    }
    case FrameType::kEnter: {
      constexpr std::size_t kEnterFixed = kMagic.size() + 2 + 1;
      if (error = MagicFault(type, payload, kEnterFixed); !error.empty()) break;
      // The text's length byte must agree with the payload. A code with the wrong number of
      // letters but a true length byte is still read here, and CodeFault refuses it afterwards.
      if (!TextFits(payload, kEnterFixed)) {
        error = SizeFault(type, payload.size(), kEnterFixed + 1 + kRoomCodeLetters);
        break;
      }
      for (std::size_t i = 0; i < kMagic.size(); ++i) c.U8();
      Enter f;
      f.version = c.U16();
      f.as = static_cast<Entering>(c.U8());
      f.code = c.Text();
      return {f, {}};
    }
    case FrameType::kRoom:
      if (!TextFits(payload, 0)) {
        error = SizeFault(type, payload.size(), 1 + kRoomCodeLetters);
        break;
      }
      return {Room{c.Text()}, {}};
    case FrameType::kVacant:
      if (error = exactly(0); !error.empty()) break;
      return {Vacant{}, {}};
    case FrameType::kSeated:
      return ParseSeated(payload);
    case FrameType::kDelay: {
      if (error = exactly(kDelayBytes); !error.empty()) break;
      Delay f;
      f.fromUs = c.U64();
      f.delayUs = c.U32();
      return {f, {}};
    }
  }
  // Cases that break have set the error first. The switch has no default, so a compiler that warns
  // about unhandled enumerators can point out a new frame type.
  return {{}, error};
}

}  // namespace

std::string_view NameOf(FrameType type) {
  switch (type) {
    case FrameType::kHello:
      return "Hello";
    case FrameType::kRefuse:
      return "Refuse";
    case FrameType::kPing:
      return "Ping";
    case FrameType::kPong:
      return "Pong";
    case FrameType::kStart:
      return "Start";
    case FrameType::kInput:
      return "Input";
    case FrameType::kHorizon:
      return "Horizon";
    case FrameType::kCheck:
      return "Check";
    case FrameType::kBye:
      return "Bye";
    case FrameType::kOpen:
      return "Open";
    case FrameType::kEnter:
      return "Enter";
    case FrameType::kRoom:
      return "Room";
    case FrameType::kVacant:
      return "Vacant";
    case FrameType::kSeated:
      return "Seated";
    case FrameType::kDelay:
      return "Delay";
  }
  // Reached by a value that matches no case, which a cast from a raw byte can produce.
  return "frame";
}

std::vector<uint8_t> Hello::Encode() const { return Framed(*this); }
std::vector<uint8_t> Refuse::Encode() const { return Framed(*this); }
std::vector<uint8_t> Ping::Encode() const { return Framed(*this); }
std::vector<uint8_t> Pong::Encode() const { return Framed(*this); }
std::vector<uint8_t> Start::Encode() const { return Framed(*this); }
std::vector<uint8_t> Input::Encode() const { return Framed(*this); }
std::vector<uint8_t> Horizon::Encode() const { return Framed(*this); }
std::vector<uint8_t> Check::Encode() const { return Framed(*this); }
std::vector<uint8_t> Bye::Encode() const { return Framed(*this); }
std::vector<uint8_t> Open::Encode() const { return Framed(*this); }
std::vector<uint8_t> Enter::Encode() const { return Framed(*this); }
std::vector<uint8_t> Room::Encode() const { return Framed(*this); }
std::vector<uint8_t> Vacant::Encode() const { return Framed(*this); }
std::vector<uint8_t> Seated::Encode() const { return Framed(*this); }
std::vector<uint8_t> Delay::Encode() const { return Framed(*this); }

std::vector<uint8_t> Encode(const Frame& frame) {
  return std::visit([](const auto& f) { return f.Encode(); }, frame);
}

FrameType TypeOf(const Frame& frame) {
  return std::visit([](const auto& f) { return std::decay_t<decltype(f)>::kType; }, frame);
}

// Asks the same Fault that Framed asks before writing, so a caller can learn what is wrong with a
// frame without catching an exception.
std::string FaultOf(const Frame& frame) {
  return std::visit([](const auto& f) { return Fault(f); }, frame);
}

std::string FitReason(std::string_view text) {
  std::string reason(text.substr(0, kLongestReason));
  for (char& c : reason) {
    if (!PrintableAscii(static_cast<uint8_t>(c))) c = '?';
  }
  return reason;
}

void FrameReader::Feed(std::span<const uint8_t> bytes) {
  if (Failed()) return;
  // Bytes of frames already taken are removed here, once for each Feed, so that Next only moves
  // start_ and need not shift the rest for each frame.
  if (start_ > 0) {
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

// A failure is final: where the next frame begins can no longer be known. The buffer is freed,
// Feed then ignores what comes, and Next repeats the same error.
FrameReader::Result FrameReader::Fail(std::string error) {
  error_ = std::move(error);
  bytes_.clear();
  bytes_.shrink_to_fit();
  start_ = 0;
  return {std::nullopt, error_};
}

// Gives one of three results: a frame, an error, or neither, when the bytes so far do not make a
// whole frame. A caller takes frames until neither comes, since one Feed may bring several.
FrameReader::Result FrameReader::Next() {
  if (Failed()) return {std::nullopt, error_};
  const std::size_t available = Buffered();
  if (available == 0) return {};
  const uint8_t* header = bytes_.data() + start_;
  // The type is judged from the first byte alone, before the header is complete, so a wrong stream
  // fails at once instead of waiting for more.
  if (!KnownType(header[0])) {
    return Fail("frame type " + std::to_string(header[0]) + " is unknown");
  }
  const auto type = static_cast<FrameType>(header[0]);
  if (available < kHeaderBytes) return {};
  const std::size_t length = static_cast<std::size_t>(header[1]) << 8 | header[2];
  // Tested before waiting for the payload. Two length bytes can say up to 65535, and without this
  // limit the reader would go on gathering bytes for a frame it must refuse anyway.
  if (length > kLargestPayload) {
    return Fail(std::string(NameOf(type)) + ": payload length " + std::to_string(length) +
                " is over " + std::to_string(kLargestPayload));
  }
  // Nothing has been consumed yet, so the next call starts again from this same header.
  if (available < kHeaderBytes + length) return {};
  Parsed parsed = Parse(type, {header + kHeaderBytes, length});
  // The values are checked only when the shape was right; after a parse error the frame holds
  // nothing worth judging.
  if (parsed.error.empty()) parsed.error = FaultOf(parsed.frame);
  if (!parsed.error.empty()) return Fail(std::move(parsed.error));
  // The frame has been copied out of the buffer by now, its texts included, so its bytes may go.
  // An Input moves start_ on by 14: 3 of header and 11 of payload.
  start_ += kHeaderBytes + length;
  // With everything consumed the buffer is emptied right away, and the next Feed has nothing to
  // shift.
  if (start_ == bytes_.size()) {
    bytes_.clear();
    start_ = 0;
  }
  return {std::move(parsed.frame), {}};
}

}  // namespace pc::net
