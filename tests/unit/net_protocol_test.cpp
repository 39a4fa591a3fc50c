// The wire protocol of a network duel: every frame reads back as it was written, in whatever
// pieces its bytes arrive; the integers are big-endian in the order of the frame's fields; and
// every frame that is not exactly right is refused in one printable line naming its type and
// field, after which the reader stays refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "hosts/net/protocol.h"

namespace {

using pc::net::Frame;
using pc::net::FrameReader;
using pc::net::FrameType;
using Bytes = std::vector<uint8_t>;

// The last moment a frame may carry, 604'800'000'000 us, which is seven days; the refusal cases
// below go one microsecond past it.
constexpr uint64_t kLatest = pc::net::kLatestUs;

// Takes ints so that hex numbers, characters and computed values can stand in one list without
// narrowing errors; each value keeps its low eight bits.
Bytes Of(std::initializer_list<int> values) {
  Bytes bytes;
  for (int v : values) bytes.push_back(static_cast<uint8_t>(v));
  return bytes;
}

// Copies the parts end to end and adds no header, so whole frames, cut frames and bare payloads
// can be strung together alike.
Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A frame of any type and payload, with its header.
Bytes Raw(FrameType type, const Bytes& payload) {
  // The header is the type and then the payload's size, high byte first: a payload of 60 bytes
  // gives 0 and 60. Nothing is checked here, so this can build frames that Encode would refuse to
  // write.
  return Joined({Of({static_cast<int>(type), static_cast<int>(payload.size() >> 8),
                     static_cast<int>(payload.size() & 0xff)}),
                 payload});
}

// Works on its own copy, so the good frame it is given can be patched again for the next case. The
// size does not change, and the header's length stays as it was unless bytes 1 and 2 are what is
// patched. A position past the end throws from at().
Bytes Patched(Bytes bytes, std::size_t at, std::initializer_list<int> values) {
  for (int v : values) bytes.at(at++) = static_cast<uint8_t>(v);
  return bytes;
}

// The good Hello that the damaged ones are made from. The offsets below count on its build being
// 13 characters long, so a change to the text of build has to be carried into kClockAt.
pc::net::Hello SampleHello() {
  pc::net::Hello hello;
  hello.role = pc::net::Role::kJoins;
  hello.build = "1.0.0 0904f6c";
  for (std::size_t i = 0; i < hello.sums.size(); ++i) {
    // Gives 0x0102, 0x1103, 0x2104 and so on, so that no two sums are alike and a swapped or
    // shifted pair shows up when the frame is compared.
    hello.sums[i] = static_cast<uint16_t>(0x1000 * i + 0x0102 + i);
  }
  // In hundredths of a second since midnight: 12:32:03.45, well inside the limit of 8'640'000.
  hello.startClockCs = 4'512'345;
  hello.xmsPresent = true;
  hello.xmsKb = 16384;
  hello.xmsHandles = 32;
  hello.heapBytes = 409'600;
  return hello;
}

// A good Hello's bytes, and where its fields sit in them (a build of 13 bytes).
Bytes HelloBytes() { return SampleHello().Encode(); }
// The three header bytes and the four of the magic come first, which puts the version at byte 7.
constexpr std::size_t kVersionAt = 3 + 4;
constexpr std::size_t kRoleAt = kVersionAt + 2;
constexpr std::size_t kBuildAt = kRoleAt + 1;  // its length byte
// Past the length byte, the 13 characters of the build and the twelve two-byte sums: 10 + 1 + 13 +
// 24 = 48.
constexpr std::size_t kClockAt = kBuildAt + 1 + 13 + 24;
// Byte 52, the flag that says whether XMS is present. The size, the handles and the heap follow it
// in 4 + 2 + 4 bytes, which ends the frame at 63 bytes, a payload of 60.
constexpr std::size_t kXmsAt = kClockAt + 4;

std::string Text(std::size_t bytes, char c = 'x') { return std::string(bytes, c); }

// Frames of every type, with fields at the edges of their ranges.
std::vector<Frame> Samples() {
  // Apart from version and role this keeps the defaults of Hello, so those defaults have to make a
  // frame that may be written.
  pc::net::Hello least;
  least.version = 1;
  least.role = pc::net::Role::kOpens;
  pc::net::Hello most = SampleHello();
  most.version = 0xffff;
  // The longest build allowed, made of the highest printable character, 0x7e.
  most.build = Text(64, '~');
  most.sums.fill(0xffff);
  // The last hundredth of the day; kDayCs itself is refused.
  most.startClockCs = pc::net::kDayCs - 1;
  most.xmsKb = 0xffffffff;
  most.xmsHandles = 0xffff;
  most.heapBytes = 0xffffffff;
  // Each of these has to be valid, since the tests encode them all and expect them back. Reasons
  // run from none to 200 characters, delays from 1000 to 1'000'000 us, make codes from 1 to 127
  // and moments from 0 to kLatest. The Seated ones carry another frame, header and all, inside
  // their payload.
  return {
      SampleHello(),
      least,
      most,
      pc::net::Refuse{"the data files differ: back.dat"},
      pc::net::Refuse{""},
      pc::net::Refuse{Text(200, ' ')},
      pc::net::Ping{0x0123456789abcdefull},
      pc::net::Pong{std::numeric_limits<uint64_t>::max()},
      pc::net::Pong{0},
      pc::net::Start{1000},
      pc::net::Start{1'000'000},
      pc::net::Input{kLatest, pc::KeyInput::Kind::kRelease, {127, pc::KeyKind::kExtended}},
      pc::net::Input{0, pc::KeyInput::Kind::kPress, {1, pc::KeyKind::kPlain}},
      pc::net::Input{5'000'250, pc::KeyInput::Kind::kPress, {0x37, pc::KeyKind::kPrintScreen}},
      pc::net::Input{5'000'251, pc::KeyInput::Kind::kPress, {0x45, pc::KeyKind::kPause}},
      pc::net::Horizon{0},
      pc::net::Horizon{kLatest},
      pc::net::Check{1, 0, 0},
      pc::net::Check{std::numeric_limits<uint64_t>::max(), kLatest, 0xcbf43926},
      pc::net::Bye{pc::net::ByeCode::kPlayerClosed, ""},
      pc::net::Bye{pc::net::ByeCode::kGameEnded, "player 1 won"},
      pc::net::Bye{pc::net::ByeCode::kPicturesDiffer, "picture 812 differs"},
      pc::net::Bye{pc::net::ByeCode::kProtocolError, Text(200, 'e')},
      pc::net::Bye{pc::net::ByeCode::kTimedOut, "nothing for 10 s"},
      // The relay's.
      pc::net::Open{},
      pc::net::Enter{1, pc::net::Entering::kPlayer, "KATREWZ"},
      pc::net::Enter{0xffff, pc::net::Entering::kWatcher, "ZZZZZZZ"},
      pc::net::Room{"HJKLMSU"},
      pc::net::Vacant{},
      pc::net::Seated{0, most},
      pc::net::Seated{0, pc::net::Start{1000}},
      pc::net::Seated{1, pc::net::Input{kLatest, pc::KeyInput::Kind::kRelease, {0x48}}},
      pc::net::Seated{1, pc::net::Horizon{7}},
      pc::net::Seated{1, pc::net::Bye{pc::net::ByeCode::kGameEnded, Text(200, 'e')}},
      pc::net::Delay{0, 1000},
      pc::net::Delay{kLatest, 1'000'000},
  };
}

// The number is the index of the alternative in the variant, not the place in Samples(), so two
// samples of one type are described alike.
std::string Describe(const Frame& frame) {
  return std::string(pc::net::NameOf(pc::net::TypeOf(frame))) + " #" +
         std::to_string(frame.index());
}

// Empty text counts as a failure too, so a refusal that gave no reason would not pass. A newline
// is 0x0a and falls under the lower bound.
bool OnePrintableLine(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (static_cast<uint8_t>(c) < 0x20 || static_cast<uint8_t>(c) > 0x7e) return false;
  }
  return true;
}

// Feeds the bytes cut at `cuts` (ascending positions) and reads everything complete after each
// piece. Stops at the first error, which goes into `error`.
std::vector<Frame> ReadPieces(FrameReader& reader, const Bytes& bytes,
                              const std::vector<std::size_t>& cuts, std::string& error) {
  std::vector<Frame> frames;
  std::size_t from = 0;
  std::vector<std::size_t> ends = cuts;
  // The end of the bytes is the last cut, so the tail is fed as well, and with no cuts everything
  // goes in as one piece. A cut at 0 or at the end makes one of the pieces empty, which the reader
  // has to bear.
  ends.push_back(bytes.size());
  for (std::size_t to : ends) {
    // The positions must ascend and stay within the bytes: a smaller one after a larger would make
    // the unsigned length wrap around.
    reader.Feed(std::span(bytes).subspan(from, to - from));
    from = to;
    // One piece may complete several frames, so the reader is asked until it has no more to give.
    for (;;) {
      FrameReader::Result result = reader.Next();
      // The frames read before the error are still returned. Without an error the string is left
      // untouched, so a caller should hand in an empty one.
      if (result.Failed()) {
        error = result.error;
        return frames;
      }
      // Neither a frame nor an error means that the rest of a frame has yet to come, and the next
      // piece is due.
      if (!result.frame) break;
      frames.push_back(std::move(*result.frame));
    }
  }
  return frames;
}

std::vector<Frame> ReadWhole(const Bytes& bytes, std::string& error) {
  FrameReader reader;
  return ReadPieces(reader, bytes, {}, error);
}

// Checks the header by hand and then runs the same bytes through fresh readers in three ways, so
// that a fault in buffering can be told from a fault in the fields.
TEST(NetProtocol, EveryFrameReadsBackWholeByteByByteAndSplitAnywhere) {
  for (const Frame& sample : Samples()) {
    SCOPED_TRACE(Describe(sample));
    const Bytes bytes = pc::net::Encode(sample);
    ASSERT_GE(bytes.size(), pc::net::kHeaderBytes);
    EXPECT_EQ(bytes[0], static_cast<uint8_t>(pc::net::TypeOf(sample)));
    // The shift binds tighter than the bar, so this is high byte times 256 plus low byte. The
    // length leaves out the header: the sample Hello of 63 bytes says 60.
    EXPECT_EQ(std::size_t{bytes[1]} << 8 | bytes[2], bytes.size() - pc::net::kHeaderBytes);
    EXPECT_LE(bytes.size(), pc::net::kLargestFrame);
    EXPECT_EQ(pc::net::FaultOf(sample), "");

    // Whole.
    FrameReader whole;
    whole.Feed(bytes);
    FrameReader::Result result = whole.Next();
    ASSERT_FALSE(result.Failed()) << result.error;
    ASSERT_TRUE(result.frame);
    EXPECT_EQ(*result.frame, sample);
    // Asking again must give neither a frame nor an error, and the empty buffer shows that the
    // frame took exactly its own bytes.
    result = whole.Next();
    EXPECT_FALSE(result.frame || result.Failed());
    EXPECT_EQ(whole.Buffered(), 0u);

    // A byte at a time: nothing until the last.
    FrameReader single;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      single.Feed(std::span(bytes).subspan(i, 1));
      result = single.Next();
      ASSERT_FALSE(result.Failed()) << result.error << " at byte " << i;
      // A Ping has 11 bytes, so its frame must appear at i = 10 and not before. This is an ASSERT
      // because the frame is dereferenced after the loop.
      ASSERT_EQ(result.frame.has_value(), i + 1 == bytes.size()) << "at byte " << i;
    }
    EXPECT_EQ(*result.frame, sample);

    // In two pieces, cut at every position.
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
      FrameReader reader;
      std::string error;
      const std::vector<Frame> frames = ReadPieces(reader, bytes, {cut}, error);
      EXPECT_EQ(error, "") << "cut at " << cut;
      // Has to stop the test on a mismatch, since frames[0] would not exist if nothing had been
      // read.
      ASSERT_EQ(frames.size(), 1u) << "cut at " << cut;
      EXPECT_EQ(frames[0], sample) << "cut at " << cut;
    }
  }
}

// Covers the borders between frames: several in one feed, one left unfinished, and a long stream
// cut inside any of its frames.
TEST(NetProtocol, FramesInOneFeedComeOutInOrderAndAPartialOneWaits) {
  const std::vector<Frame> samples = Samples();
  Bytes stream;
  for (const Frame& frame : samples) {
    const Bytes bytes = pc::net::Encode(frame);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
  }
  // Two frames and the start of a third in one feed.
  const Bytes ping = pc::net::Ping{7}.Encode();
  const Bytes input = pc::net::Input{1500, pc::KeyInput::Kind::kPress, {0x39}}.Encode();
  const Bytes check = pc::net::Check{3, 2000, 0x1234}.Encode();
  FrameReader reader;
  // The five bytes are the header of the Check and the first two of its 20 payload bytes, so its
  // length is already known while its payload is not complete.
  reader.Feed(Joined({ping, input, Bytes(check.begin(), check.begin() + 5)}));
  EXPECT_EQ(reader.Next().frame, Frame{pc::net::Ping{7}});
  // The inner parentheses keep the preprocessor from splitting the macro's arguments at the commas
  // inside the braces.
  EXPECT_EQ(reader.Next().frame, Frame{(pc::net::Input{1500, pc::KeyInput::Kind::kPress, {0x39}})});
  FrameReader::Result waiting = reader.Next();
  EXPECT_FALSE(waiting.frame || waiting.Failed());
  // The two finished frames have left the buffer and just the start of the third is kept.
  EXPECT_EQ(reader.Buffered(), 5u);
  reader.Feed(std::span(check).subspan(5));
  EXPECT_EQ(reader.Next().frame, Frame{(pc::net::Check{3, 2000, 0x1234})});
  EXPECT_EQ(reader.Buffered(), 0u);

  // Every sample in one stream, fed whole and cut at every position.
  std::string error;
  EXPECT_EQ(ReadWhole(stream, error), samples);
  EXPECT_EQ(error, "");
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    FrameReader cutReader;
    // The rounds share one error string. That works because ReadPieces writes it on failure alone,
    // and the asserts end the test at the first failure.
    ASSERT_EQ(ReadPieces(cutReader, stream, {cut}, error), samples) << "cut at " << cut;
    ASSERT_EQ(error, "") << "cut at " << cut;
  }
}

// Compares with bytes written out by hand. Reading back one's own output cannot show a mistake
// that the writer and the reader share, such as two fields swapped in both; this can.
TEST(NetProtocol, FieldsAreBigEndianInTheirOrder) {
  pc::net::Hello hello;
  hello.role = pc::net::Role::kJoins;
  hello.build = "v1";
  for (std::size_t i = 0; i < hello.sums.size(); ++i) {
    // Gives 0x0001, 0x0102, 0x0203 up to 0x0b0c, so the two bytes of a sum differ and a
    // little-endian write would show.
    hello.sums[i] = static_cast<uint16_t>(0x0100 * i + i + 1);
  }
  hello.startClockCs = 8'639'999;  // 0083d5ff
  hello.xmsPresent = true;
  hello.xmsKb = 16384;
  hello.xmsHandles = 32;
  hello.heapBytes = 409'600;  // 00064000
  // The moment has five different bytes below three zeros, so any reordering of its eight bytes is
  // visible.
  const pc::net::Input input{
      0x0000000102030405ull, pc::KeyInput::Kind::kRelease, {0x48, pc::KeyKind::kExtended}};
  struct Case {
    Frame frame;
    Bytes bytes;
  };
  // Each row starts with the type and the two length bytes. The length is the sum of the fields:
  // 11 for an Input is 8 for the moment and one each for kind, make code and key kind; 20 for a
  // Check is 8 + 8 + 4. A Start of 250'000 is 0x0003d090.
  const Case cases[] = {
      {hello, Of({0x01, 0x00, 49,   'P',  'J',  'D',  'K',  0x00, 0x01, 0x01, 2,    'v',  '1',
                  0x00, 0x01, 0x01, 0x02, 0x02, 0x03, 0x03, 0x04, 0x04, 0x05, 0x05, 0x06, 0x06,
                  0x07, 0x07, 0x08, 0x08, 0x09, 0x09, 0x0a, 0x0a, 0x0b, 0x0b, 0x0c, 0x00, 0x83,
                  0xd5, 0xff, 0x01, 0x00, 0x00, 0x40, 0x00, 0x00, 0x20, 0x00, 0x06, 0x40, 0x00})},
      {pc::net::Refuse{"no"}, Of({0x02, 0x00, 0x03, 0x02, 'n', 'o'})},
      {pc::net::Ping{0x1122334455667788ull},
       Of({0x03, 0x00, 0x08, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88})},
      {pc::net::Pong{0x1122334455667788ull},
       Of({0x04, 0x00, 0x08, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88})},
      {pc::net::Start{250'000}, Of({0x05, 0x00, 0x04, 0x00, 0x03, 0xd0, 0x90})},
      {input,
       Of({0x06, 0x00, 0x0b, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x01, 0x48, 0x01})},
      {pc::net::Horizon{604'800'000'000ull},  // 0000008cd0e3a000
       Of({0x07, 0x00, 0x08, 0x00, 0x00, 0x00, 0x8c, 0xd0, 0xe3, 0xa0, 0x00})},
      {pc::net::Check{0x0a0b, 0x0c0d0e0f, 0xdeadbeef},
       Of({0x08, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0a, 0x0b, 0x00,
           0x00, 0x00, 0x00, 0x0c, 0x0d, 0x0e, 0x0f, 0xde, 0xad, 0xbe, 0xef})},
      {pc::net::Bye{pc::net::ByeCode::kPicturesDiffer, "x"},
       Of({0x09, 0x00, 0x03, 0x02, 0x01, 'x'})},
      {pc::net::Delay{0x0102030405ull, 110'000},  // 0001adb0
       Of({0x0f, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x00, 0x01, 0xad,
           0xb0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.frame));
    // Writing and reading are held to the same bytes separately, so a failure tells which side is
    // wrong.
    EXPECT_EQ(pc::net::Encode(c.frame), c.bytes);
    std::string error;
    EXPECT_EQ(ReadWhole(c.bytes, error), std::vector<Frame>{c.frame});
    EXPECT_EQ(error, "");
  }
  // The conversion must keep the moment, the release and the extended kind of the key.
  EXPECT_EQ(input.AsKeyInput(),
            pc::KeyInput::Release(0x0000000102030405ull, {0x48, pc::KeyKind::kExtended}));
}

// Each case is a frame with one thing wrong, mostly a good frame with a byte or two patched, so
// that the check under test is the one that answers and not an earlier one.
TEST(NetProtocol, DamagedFramesAreRefusedNamingTypeAndField) {
  const Bytes hello = HelloBytes();
  Bytes longBuild = hello;  // a build of 65 bytes, the payload's size agreeing
  longBuild[kBuildAt] = 65;
  // The 52 characters go in front of the 13 already there, which makes the 65 that the length byte
  // now claims.
  longBuild.insert(longBuild.begin() + kBuildAt + 1, 52, 'x');
  // The frame is now 63 + 52 = 115 bytes and its payload 112, which still fits the low length
  // byte. Without this the frame would be refused for its size before its build was looked at.
  longBuild[2] = static_cast<uint8_t>(longBuild.size() - 3);
  // In these bytes the moment is at 3 to 10, the kind at 11, the make code at 12 and the key kind
  // at 13; the patches below rely on that.
  const Bytes input = pc::net::Input{1000, pc::KeyInput::Kind::kPress, {0x1c}}.Encode();
  // The picture number fills bytes 3 to 10, the moment the next eight and the last field the final
  // four.
  const Bytes check = pc::net::Check{5, 1000, 1}.Encode();
  // Byte 3 is the code and byte 4 the length of the reason, which makes a payload of 4 bytes.
  const Bytes bye = pc::net::Bye{pc::net::ByeCode::kTimedOut, "ok"}.Encode();
  const Bytes refuse = pc::net::Refuse{"ok"}.Encode();
  // Writes a moment or a number as eight bytes, highest first. It is needed for values such as
  // kLatest + 1, which Encode would throw on. The shift is signed so that the loop can end below
  // zero.
  auto big = [](uint64_t v) {
    Bytes bytes;
    for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(v >> shift));
    return bytes;
  };
  // Puts the fixed fields, a length byte and the text into one payload whose size agrees, so the
  // text itself is what gets refused. The length byte holds at most 255; a longer text would be
  // given a wrong length.
  auto withText = [](FrameType type, Bytes fixed, const std::string& text) {
    fixed.push_back(static_cast<uint8_t>(text.size()));
    fixed.insert(fixed.end(), text.begin(), text.end());
    return Raw(type, fixed);
  };
  struct Case {
    const char* what;
    Bytes bytes;
    // A part of the expected message, found anywhere in it, so it may stop short of the full
    // sentence.
    std::string error;
  };
  // The bytes of a case must end exactly where the refusal is due, because the loop below expects
  // it on the last byte and not earlier. That is why an unknown type is one byte long and an
  // excessive length three, with no payload behind them.
  const Case cases[] = {
      // The header alone is enough to refuse these.
      {"type 0", Of({0x00}), "frame type 0 is unknown"},
      {"type 16", Of({0x10}), "frame type 16 is unknown"},
      {"type 255", Of({0xff}), "frame type 255 is unknown"},
      {"length 257", Of({0x03, 0x01, 0x01}), "Ping: payload length 257 is over 256"},
      {"length 65535", Of({0x06, 0xff, 0xff}), "Input: payload length 65535 is over 256"},
      // Payloads of the wrong size.
      {"Ping of 7", Raw(FrameType::kPing, Bytes(7)), "Ping: payload of 7 bytes, a Ping has 8"},
      {"Ping of 9", Raw(FrameType::kPing, Bytes(9)), "Ping: payload of 9 bytes, a Ping has 8"},
      {"Pong of 0", Raw(FrameType::kPong, {}), "Pong: payload of 0 bytes, a Pong has 8"},
      {"Delay of 8", Raw(FrameType::kDelay, Bytes(8)), "Delay: payload of 8 bytes, a Delay has 12"},
      {"Start of 3", Raw(FrameType::kStart, Of({0, 0, 0x10})), "Start: payload of 3 bytes"},
      {"Start of 5", Raw(FrameType::kStart, Of({0, 0, 0x10, 0, 0})), "Start: payload of 5"},
      {"Input of 10", Raw(FrameType::kInput, Bytes(10)), "Input: payload of 10 bytes, a"},
      {"Input of 12", Raw(FrameType::kInput, Bytes(12, 1)), "Input: payload of 12 bytes"},
      {"Horizon of 16", Raw(FrameType::kHorizon, Bytes(16)), "Horizon: payload of 16 bytes"},
      {"Check of 19", Raw(FrameType::kCheck, Bytes(19, 1)), "Check: payload of 19 bytes"},
      {"Check of 21", Raw(FrameType::kCheck, Bytes(21, 1)), "Check: payload of 21 bytes"},
      {"Hello of 7", Raw(FrameType::kHello, Of({'P', 'J', 'D', 'K', 0, 1, 0})),
       "Hello: payload of 7 bytes"},
      {"Hello short of its build",
       Raw(FrameType::kHello, Bytes(hello.begin() + 3, hello.end() - 1)),
       "Hello: payload of 59 bytes, a Hello with a build of 13 bytes has 60"},
      {"Hello with a byte more",
       Raw(FrameType::kHello, Joined({Bytes(hello.begin() + 3, hello.end()), Of({0})})),
       "Hello: payload of 61 bytes"},
      {"Hello's build longer than its payload", Patched(hello, kBuildAt, {14}),
       "Hello: payload of 60 bytes, a Hello with a build of 14 bytes has 61"},
      {"Refuse empty", Raw(FrameType::kRefuse, {}), "Refuse: payload of 0 bytes"},
      {"Refuse's reason past its end", Patched(refuse, 3, {3}),
       "Refuse: payload of 3 bytes, a Refuse with a reason of 3 bytes has 4"},
      {"Bye without its reason", Raw(FrameType::kBye, Of({0})), "Bye: payload of 1 bytes"},
      {"Bye's reason short", Patched(bye, 4, {1}), "Bye: payload of 4 bytes"},
      // Hello's fields.
      {"bad magic", Patched(hello, 6, {'L'}), "Hello: magic 50 4a 44 4c is not PJDK"},
      {"magic of zeros", Patched(hello, 3, {0, 0, 0, 0}), "Hello: magic 00 00 00 00"},
      {"version 0", Patched(hello, kVersionAt, {0, 0}), "Hello: protocol version 0"},
      {"role 2", Patched(hello, kRoleAt, {2}), "Hello: role 2 is neither"},
      {"role 255", Patched(hello, kRoleAt, {255}), "Hello: role 255"},
      {"build with a newline", Patched(hello, kBuildAt + 3, {'\n'}),
       "Hello: build byte 2 is 0x0a, not printable ASCII"},
      {"build with 1f", Patched(hello, kBuildAt + 1, {0x1f}), "Hello: build byte 0 is 0x1f"},
      {"build with 7f", Patched(hello, kBuildAt + 13, {0x7f}), "Hello: build byte 12 is 0x7f"},
      {"build with 80", Patched(hello, kBuildAt + 5, {0x80}), "Hello: build byte 4 is 0x80"},
      {"build of 65 bytes", longBuild, "Hello: build of 65 bytes is longer than 64"},
      {"clock a day", Patched(hello, kClockAt, {0x00, 0x83, 0xd6, 0x00}),
       "Hello: start clock 8640000 cs is not below 8640000"},
      {"clock ffffffff", Patched(hello, kClockAt, {0xff, 0xff, 0xff, 0xff}),
       "Hello: start clock 4294967295"},
      {"XMS present 2", Patched(hello, kXmsAt, {2}), "Hello: XMS present is 2, not 0 or 1"},
      // Texts of Refuse and Bye.
      {"Refuse's reason of 201", withText(FrameType::kRefuse, {}, Text(201)),
       "Refuse: reason of 201 bytes is longer than 200"},
      {"Refuse's reason of 255", withText(FrameType::kRefuse, {}, Text(255)),
       "Refuse: reason of 255 bytes"},
      {"Refuse's reason with a tab", withText(FrameType::kRefuse, {}, "a\tb"),
       "Refuse: reason byte 1 is 0x09"},
      {"Bye's reason of 201", withText(FrameType::kBye, Of({1}), Text(201)),
       "Bye: reason of 201 bytes is longer than 200"},
      {"Bye's reason with a NUL", withText(FrameType::kBye, Of({1}), std::string("ab\0", 3)),
       "Bye: reason byte 2 is 0x00"},
      {"Bye code 5", Patched(bye, 3, {5}), "Bye: code 5 is not within 0..4"},
      {"Bye code 255", Patched(bye, 3, {255}), "Bye: code 255"},
      // Start.
      {"delay 0", Raw(FrameType::kStart, Of({0, 0, 0, 0})),
       "Start: input delay 0 us is not within 1000..1000000"},
      {"delay 999", Raw(FrameType::kStart, Of({0, 0, 0x03, 0xe7})), "Start: input delay 999 us"},
      {"delay 1000001", Raw(FrameType::kStart, Of({0, 0x0f, 0x42, 0x41})),
       "Start: input delay 1000001 us"},
      // Input.
      {"input kind 2", Patched(input, 11, {2}), "Input: kind 2 is neither 0 (press) nor 1"},
      {"input kind 255", Patched(input, 11, {255}), "Input: kind 255"},
      {"make 0", Patched(input, 12, {0}), "Input: key make code 0 is not within 1..127"},
      {"make 128", Patched(input, 12, {128}), "Input: key make code 128"},
      {"make 255", Patched(input, 12, {255}), "Input: key make code 255"},
      {"key kind 4", Patched(input, 13, {4}), "Input: key kind 4 is not within 0..3"},
      {"key kind 255", Patched(input, 13, {255}), "Input: key kind 255"},
      {"input a microsecond late",
       Raw(FrameType::kInput, Joined({big(kLatest + 1), Of({0, 1, 0})})),
       "Input: moment 604800000001 us is later than 604800000000"},
      {"input at the end of time", Raw(FrameType::kInput, Joined({big(~0ull), Of({0, 1, 0})})),
       "Input: moment 18446744073709551615 us"},
      // Horizon and Check.
      {"horizon late", Raw(FrameType::kHorizon, big(kLatest + 1)), "Horizon: moment 604800000001"},
      {"picture 0", Patched(check, 3, {0, 0, 0, 0, 0, 0, 0, 0}), "Check: picture number 0"},
      {"check late", Raw(FrameType::kCheck, Joined({big(1), big(kLatest + 1), Of({0, 0, 0, 0})})),
       "Check: moment 604800000001 us"},
      // The relay's frames.
      {"open without magic", Raw(FrameType::kOpen, Of({'P', 'J', 'D', 'X', 0, 1})),
       "Open: magic 50 4a 44 58 is not PJDK"},
      {"open of 5", Raw(FrameType::kOpen, Of({'P', 'J', 'D', 'K', 0})), "Open: payload of 5"},
      {"open version 0", Raw(FrameType::kOpen, Of({'P', 'J', 'D', 'K', 0, 0})),
       "Open: protocol version 0"},
      {"enter with an I", withText(FrameType::kEnter, Of({'P', 'J', 'D', 'K', 0, 1, 0}), "KATREWI"),
       "Enter: room code byte 6 is 0x49"},
      {"enter with 5 letters",
       withText(FrameType::kEnter, Of({'P', 'J', 'D', 'K', 0, 1, 0}), "ABCDE"),
       "Enter: room code of 5 bytes"},
      {"enter as 2", withText(FrameType::kEnter, Of({'P', 'J', 'D', 'K', 0, 1, 2}), "KATREWZ"),
       "Enter: 2 is neither"},
      {"enter cut", Raw(FrameType::kEnter, Of({'P', 'J', 'D', 'K', 0, 1, 0, 6, 'A'})),
       "Enter: payload of 9"},
      {"room in small letters", withText(FrameType::kRoom, {}, "katrewz"),
       "Room: room code byte 0 is 0x6b"},
      {"vacant with a byte", Raw(FrameType::kVacant, Of({0})), "Vacant: payload of 1 bytes"},
      {"seated seat 2", Raw(FrameType::kSeated, Joined({Of({2}), input})), "Seated: seat 2"},
      {"seated check", Raw(FrameType::kSeated, Joined({Of({0}), check})),
       "Seated: a frame of type 8 is not one a watcher is given"},
      {"seated refuse", Raw(FrameType::kSeated, Joined({Of({0}), refuse})),
       "Seated: a frame of type 2"},
      {"seated seated",
       Raw(FrameType::kSeated, Joined({Of({0}), Raw(FrameType::kSeated, Of({0}))})),
       "Seated: a frame of type 14"},
      {"seated cut short", Raw(FrameType::kSeated, Joined({Of({1}), Patched(input, 2, {12})})),
       "Seated: its frame's length 12 is not the 11 bytes that follow"},
      {"seated inner length too small",
       Raw(FrameType::kSeated, Joined({Of({1}), Patched(input, 2, {10})})),
       "Seated: its frame's length 10 is not the 11 bytes that follow"},
      {"seated bad input", Raw(FrameType::kSeated, Joined({Of({1}), Patched(input, 12, {0})})),
       "Seated: Input: key make code 0"},
      {"seated header alone", Raw(FrameType::kSeated, Of({1, 6, 0})),
       "Seated: payload of 3 bytes is shorter"},
  };
  const Bytes ping = pc::net::Ping{42}.Encode();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Whole, after a good frame, which is read first.
    std::string error;
    // The Ping in front shows that a bad frame does not cost the good one before it, even when
    // both arrive in the same feed.
    const std::vector<Frame> frames = ReadWhole(Joined({ping, c.bytes}), error);
    EXPECT_EQ(frames, std::vector<Frame>{pc::net::Ping{42}});
    // An empty error would not contain the expected text, so a frame that was wrongly accepted
    // fails here too.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_TRUE(OnePrintableLine(error)) << error;
    // A byte at a time: nothing is read out of it, and it is refused only once its last byte
    // (for a bad header, the last byte of the header) is in.
    FrameReader reader;
    for (std::size_t i = 0; i < c.bytes.size(); ++i) {
      reader.Feed(std::span(c.bytes).subspan(i, 1));
      const FrameReader::Result result = reader.Next();
      EXPECT_FALSE(result.frame) << "at byte " << i;
      // Refusing too early is as much a failure as refusing too late.
      ASSERT_EQ(result.Failed(), i + 1 == c.bytes.size()) << "at byte " << i;
    }
    // The whole message must match the one from the first reading: it may not depend on how the
    // bytes were cut or on what came before them.
    EXPECT_EQ(reader.Error(), error);
  }
}

// A length that cannot be right has to be refused at once; otherwise the reader would buffer bytes
// for a frame it is bound to turn down.
TEST(NetProtocol, ALengthOverTheLargestIsRefusedWithoutWaitingForItsPayload) {
  FrameReader reader;
  // With a high byte of 1 the length can still be 256, which is allowed, so the reader has to wait
  // for the low byte.
  reader.Feed(Of({0x02, 0x01}));
  FrameReader::Result result = reader.Next();
  EXPECT_FALSE(result.frame || result.Failed());
  reader.Feed(Of({0x01}));  // 257: refused on the third byte
  result = reader.Next();
  ASSERT_TRUE(result.Failed());
  EXPECT_EQ(result.error, "Refuse: payload length 257 is over 256");
  EXPECT_EQ(reader.Buffered(), 0u);

  // The largest length is taken and its payload waited for, however it then turns out.
  FrameReader largest;
  // The payload is the largest there may be, 256 bytes: one length byte of 0xff and 255
  // characters. With the header that makes 259 bytes in all.
  const Bytes frame = Joined({Of({0x02, 0x01, 0x00, 0xff}), Bytes(255, 'x')});
  largest.Feed(std::span(frame).first(frame.size() - 1));
  result = largest.Next();
  EXPECT_FALSE(result.frame || result.Failed()) << result.error;
  // All 258 bytes are held and not judged yet, although the length byte of the reason is already
  // there and is over 200.
  EXPECT_EQ(largest.Buffered(), pc::net::kLargestFrame - 1);
  largest.Feed(std::span(frame).last(1));
  // Once complete, the frame passes the size check and fails on the limit for a reason instead.
  EXPECT_EQ(largest.Next().error, "Refuse: reason of 255 bytes is longer than 200");
}

// After a refusal the start of the next frame can no longer be relied on, so nothing that follows
// may be read, not even a good frame.
TEST(NetProtocol, ARefusedReaderStaysRefusedAndKeepsNothing) {
  FrameReader reader;
  const Bytes good = pc::net::Horizon{10}.Encode();
  // Twenty zero bytes are the right size for a Check, so it is the picture number of 0 that is
  // refused. The good Horizon behind it arrives in the same feed and must not come out.
  reader.Feed(Joined({Raw(FrameType::kCheck, Bytes(20)), good}));  // picture number 0
  const std::string error = reader.Next().error;
  ASSERT_EQ(error, "Check: picture number 0 (they count from 1)");
  EXPECT_TRUE(reader.Failed());
  // Several rounds show that neither feeding nor asking clears the error, and that bytes fed after
  // it are dropped and do not pile up.
  for (int round = 0; round < 3; ++round) {
    reader.Feed(good);
    const FrameReader::Result result = reader.Next();
    EXPECT_FALSE(result.frame);
    EXPECT_EQ(result.error, error);
    EXPECT_EQ(reader.Error(), error);
    EXPECT_EQ(reader.Buffered(), 0u);
  }
}

// The writer holds to the same rules as the reader: FaultOf names the fault, and Encode throws
// where it would otherwise send a frame that the other side must refuse.
TEST(NetProtocol, FramesThatWouldBeRefusedAreNotWritten) {
  pc::net::Hello version0 = SampleHello();
  version0.version = 0;
  pc::net::Hello longBuild = SampleHello();
  // Cut down to one byte, 300 would turn into 44, so the check has to look at the length of the
  // text and not at the byte written for it.
  longBuild.build = Text(300);  // more than its length byte can say
  pc::net::Hello badClock = SampleHello();
  // The first value that is out of range, one more than the clock of the largest sample.
  badClock.startClockCs = pc::net::kDayCs;
  const struct {
    Frame frame;
    const char* error;
  } cases[] = {
      {version0, "Hello: protocol version 0"},
      {longBuild, "Hello: build of 300 bytes is longer than 64"},
      {badClock, "Hello: start clock 8640000"},
      {pc::net::Refuse{"two\nlines"}, "Refuse: reason byte 3 is 0x0a"},
      {pc::net::Start{0}, "Start: input delay 0 us"},
      {pc::net::Input{1, pc::KeyInput::Kind::kByte, {0x1c}}, "Input: kind 2"},
      {pc::net::Input{1, pc::KeyInput::Kind::kPress, {0x80}}, "Input: key make code 128"},
      {pc::net::Input{kLatest + 1, pc::KeyInput::Kind::kPress, {0x1c}}, "Input: moment"},
      {pc::net::Horizon{kLatest + 1}, "Horizon: moment"},
      {pc::net::Delay{kLatest + 1, 1000}, "Delay: moment"},
      {pc::net::Delay{0, 999}, "Delay: input delay 999 us is not within 1000..1000000"},
      {pc::net::Delay{0, 1'000'001}, "Delay: input delay 1000001 us"},
      {pc::net::Check{0, 0, 0}, "Check: picture number 0"},
      {pc::net::Bye{static_cast<pc::net::ByeCode>(9), ""}, "Bye: code 9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // Matches a part of the message, as in the damaged cases; on a mismatch the full text is
    // printed.
    EXPECT_NE(pc::net::FaultOf(c.frame).find(c.error), std::string::npos)
        << pc::net::FaultOf(c.frame);
    EXPECT_THROW(pc::net::Encode(c.frame), std::invalid_argument);
  }
}

// FitReason turns any text into a reason that may be sent: bytes that are not printable ASCII
// become question marks and the end is cut off.
TEST(NetProtocol, AnyTextFitsAsAReason) {
  std::string text = "cannot read '";
  text += std::string("\x01\n\xff", 3);
  // The text is now 13 + 3 + 3 + 300 = 319 characters, too long for a reason.
  text += "': " + Text(300, 'y');
  const std::string reason = pc::net::FitReason(text);
  EXPECT_EQ(reason.size(), pc::net::kLongestReason);
  // The first 18 characters are the 13 of the opening, three replaced bytes, the quote and the
  // colon. The question marks are escaped because two of them before a quote would form a
  // trigraph.
  EXPECT_EQ(reason.substr(0, 18), "cannot read '\?\?\?':");
  EXPECT_EQ(pc::net::FitReason("short"), "short");
  // The fitted reason must also pass through Encode and the reader, which would refuse it if a bad
  // byte or a character too many were left.
  const Frame bye = pc::net::Bye{pc::net::ByeCode::kProtocolError, reason};
  std::string error;
  EXPECT_EQ(ReadWhole(pc::net::Encode(bye), error), std::vector<Frame>{bye});
  EXPECT_EQ(error, "");
}

}  // namespace
