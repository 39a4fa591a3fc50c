// The connection of a network duel over 127.0.0.1 (ports the system picks): frames go both ways
// over TcpLink in whatever pieces they come, and a closed, reset or babbling peer or one that
// never reads fails the link with its one line without blocking; the handshake gives both
// machines the same game (seats, delay, the opening machine's clock), refuses machines that
// differ on both sides, serves the connections that come side by side, lets no stray
// connection (another build among them) take the seat or end the wait, and gives every wait
// up when the player closes the program.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "flow/data_files.h"
#include "hosts/net/handshake.h"
#include "hosts/net/listener.h"
#include "hosts/net/tcp_link.h"
#include "test_hello.h"

namespace {

using pc::net::DuelStart;
using pc::net::Frame;
using pc::net::HandshakeTimes;
using pc::net::Hello;
using pc::net::Listener;
using pc::net::Said;
using pc::net::TcpLink;
using Bytes = std::vector<uint8_t>;

// Ten seconds, in microseconds. A wait with this limit returns as soon as the awaited thing comes,
// so a passing test does not spend it. Only a failing one runs that long.
constexpr uint64_t kGenerousUs = 10'000'000;  // for what must happen

std::string Port(const Listener& listener) { return std::to_string(listener.Port()); }

// Port 0 lets the system pick a free port, so tests that run at the same time do not collide;
// Port() then tells which one it was. A failure throws instead of using ASSERT, because gtest's
// fatal assertions need a function that returns void.
Listener OpenLoopback() {
  std::string error;
  std::optional<Listener> listener = Listener::Open(0, error, true);
  if (!listener) throw std::runtime_error(error);
  return std::move(*listener);
}

// The two ends of one connection over 127.0.0.1: `near` connected, `far` accepted.
struct Ends {
  // Plain socket descriptors, -1 while there is none. A test hands an end to a TcpLink, which
  // closes it when destroyed, or closes it itself with ::close; doing both would close the number
  // twice.
  int near = -1, far = -1;
};
// One thread is enough here: the system completes a connection to a listening socket before anyone
// accepts it, so Connect returns and Accept then takes it from the queue. The listener goes away
// at the end, but an accepted connection does not depend on it.
Ends ConnectedEnds() {
  Listener listener = OpenLoopback();
  std::string error;
  const std::optional<int> near =
      pc::net::Connect("127.0.0.1:" + Port(listener), 1, kGenerousUs, error);
  if (!near) throw std::runtime_error(error);
  const std::optional<int> far = listener.Accept(kGenerousUs);
  if (!far) throw std::runtime_error("nothing to accept");
  return {*near, *far};
}

// Writes bytes past TcpLink, so a test can send half a frame or no frame at all. MSG_NOSIGNAL
// turns a write to a closed connection into an error instead of a SIGPIPE that would kill the test
// program. A failed ASSERT here returns from this helper only; the calling test goes on.
void SendRaw(int socket, const Bytes& bytes) {
  ASSERT_EQ(::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
}

Bytes Of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// What FrameReader says of these bytes.
std::string ReaderError(const Bytes& bytes) {
  // Whole frames are taken out and dropped until Next gives none. The error then left is the
  // reader's own wording for the first bad frame, or empty if the bytes merely ran out. Tests
  // build the link's expected line from it, so the wording is not repeated in this file.
  pc::net::FrameReader reader;
  reader.Feed(bytes);
  pc::net::FrameReader::Result result;
  do {
    result = reader.Next();
  } while (result.frame);
  return result.error;
}

using test::MachineHello;

// Short waits where nothing must come, generous ones where something must.
HandshakeTimes TestTimes() {
  // Several of these limits show up in expected texts: helloUs of 200'000 is the "0.2 s" of "no
  // Hello within 0.2 s", so changing one means changing the other. waitUs ends the opening
  // machine's wait after 30 s, so a handshake that goes wrong fails its test instead of hanging
  // it.
  HandshakeTimes times;
  times.helloUs = 200'000;
  times.pongUs = 2'000'000;
  times.connectUs = kGenerousUs;
  times.answerUs = kGenerousUs;
  times.closeUs = 200'000;
  times.waitUs = 30'000'000;
  return times;
}

// What one machine's side of the handshake came to: start is set when there is a game, otherwise
// error says why not. said keeps the lines told to the player on the way, in the order they came.
struct Outcome {
  std::optional<DuelStart> start;
  std::string error;
  std::vector<std::string> said;
};

// The listener is taken by reference and must outlive the future; the rest is copied. Declare the
// listener first: the future of std::async waits for its task when destroyed, so a test that
// leaves early through an ASSERT still ends the thread before the listener goes. The Outcome may
// be read only after get().
std::future<Outcome> OpenInBackground(Listener& listener, Hello hello,
                                      std::optional<uint64_t> delayUs, HandshakeTimes times) {
  return std::async(std::launch::async, [&listener, hello, delayUs, times] {
    Outcome out;
    out.start = pc::net::OpenGame(
        listener, hello, delayUs, [&](const Said& line) { out.said.push_back(line.en); }, out.error,
        times);
    return out;
  });
}

// The joining machine as the programs start it: connects to `target`, then the handshake.
Outcome JoinAt(const std::string& target, const Hello& hello, HandshakeTimes times = TestTimes()) {
  // A failed Connect returns with error filled and start empty, so the caller sees the same shape
  // as for a refused handshake. After a successful one the socket belongs to the TcpLink that
  // JoinGame is given.
  Outcome out;
  const std::optional<int> socket = pc::net::Connect(target, 1, times.connectUs, out.error);
  if (!socket) return out;
  out.start = pc::net::JoinGame(
      std::make_unique<TcpLink>(*socket), hello,
      [&](const Said& line) { out.said.push_back(line.en); }, out.error, times);
  return out;
}

// Runs on the calling thread, so the opening machine has to be served by another one. It does not
// matter which of them starts first, since an early connection waits in the listener's queue.
Outcome Join(const Listener& listener, const Hello& hello, HandshakeTimes times = TestTimes()) {
  return JoinAt("127.0.0.1:" + Port(listener), hello, times);
}

std::string Name(const Frame& frame) {
  return std::string(pc::net::NameOf(pc::net::TypeOf(frame)));
}

// After the handshake both links carry the duel's frames, and nothing of the handshake is left.
void ExpectPlayable(DuelStart& left, DuelStart& right) {
  // One frame goes each way, and each must be the very next one received. A Ping, Pong or Start
  // left over from the handshake would come out ahead of it and fail the comparison. The last
  // Receive, with no wait, shows that nothing follows on the left link either.
  const Frame input =
      pc::net::Input{120'000, pc::KeyInput::Kind::kPress, {0x1e, pc::KeyKind::kPlain}};
  const Frame horizon = pc::net::Horizon{140'000};
  ASSERT_TRUE(left.link->Send(input));
  ASSERT_TRUE(right.link->Send(horizon));
  std::string failure;
  EXPECT_EQ(right.link->Receive(kGenerousUs, failure), input) << failure;
  EXPECT_EQ(left.link->Receive(kGenerousUs, failure), horizon) << failure;
  EXPECT_EQ(left.link->Receive(0, failure), std::nullopt);
  EXPECT_EQ(failure, "");
}

// ---- TcpLink.

std::vector<Frame> EveryKind() {
  // The list is built anew at each call, and the tests compare frames sent from one copy with
  // frames received against another. The values must therefore be the same every time: no clocks
  // and no random numbers.
  return {MachineHello(1),
          pc::net::Refuse{"no"},
          pc::net::Ping{7},
          pc::net::Pong{7},
          pc::net::Start{60'000},
          pc::net::Input{5'000, pc::KeyInput::Kind::kRelease, {0x48, pc::KeyKind::kExtended}},
          pc::net::Horizon{25'000},
          pc::net::Check{3, 42'857, 0xcbf43926},
          pc::net::Bye{pc::net::ByeCode::kGameEnded, "the game has ended"}};
}

TEST(TcpLink, CarriesFramesBothWaysInAnyPieces) {
  const Ends ends = ConnectedEnds();
  TcpLink near(ends.near), far(ends.far);
  std::string failure;
  // An empty result with an empty failure means "nothing yet", and an empty result with a text
  // means the link is gone. Callers tell the two apart by the text alone, so a Receive that merely
  // ran out of time must leave it empty.
  EXPECT_EQ(near.Receive(0, failure), std::nullopt) << "nothing sent yet";
  EXPECT_EQ(failure, "");
  for (const Frame& frame : EveryKind()) ASSERT_TRUE(near.Send(frame));
  for (const Frame& frame : EveryKind()) {
    EXPECT_EQ(far.Receive(kGenerousUs, failure), frame) << Name(frame) << " " << failure;
  }
  for (const Frame& frame : EveryKind()) ASSERT_TRUE(far.Send(frame));
  for (const Frame& frame : EveryKind()) {
    EXPECT_EQ(near.Receive(kGenerousUs, failure), frame) << Name(frame) << " " << failure;
  }
  // Refuse and Bye were among the frames carried, yet both links are still good: a link only
  // transports them, and acting on their meaning is left to the code above it.
  EXPECT_FALSE(near.Failed());
  EXPECT_FALSE(far.Failed());
  EXPECT_EQ(near.Peer(), "127.0.0.1");
}

// The frame is cut after its second byte and again before its last one. Both waits in between end
// with nothing and without an error, so the link has to keep the bytes it has already read from
// one Receive to the next; dropping them would lose the Hello.
TEST(TcpLink, TakesAFrameThatComesInPieces) {
  const Ends ends = ConnectedEnds();
  TcpLink near(ends.near);
  const Frame hello = MachineHello(12'345);
  const Bytes bytes = pc::net::Encode(hello);
  std::string failure;
  SendRaw(ends.far, Bytes(bytes.begin(), bytes.begin() + 2));
  EXPECT_EQ(near.Receive(50'000, failure), std::nullopt);
  SendRaw(ends.far, Bytes(bytes.begin() + 2, bytes.end() - 1));
  EXPECT_EQ(near.Receive(50'000, failure), std::nullopt);
  EXPECT_EQ(failure, "");
  SendRaw(ends.far, Bytes(bytes.end() - 1, bytes.end()));
  EXPECT_EQ(near.Receive(kGenerousUs, failure), hello) << failure;
  ::close(ends.far);
}

TEST(TcpLink, FailsWithOneLineAndStaysFailed) {
  const Bytes ping = pc::net::Encode(pc::net::Ping{1});
  const Bytes badStart = {5, 0, 4, 0, 0, 0, 0};  // an input delay of 0
  struct Case {
    const char* name;
    // The function owns the far socket and must close it, as the test does not do so afterwards.
    std::function<void(int far)> peer;  // what the other end does, then it is closed
    std::string line;
    int goodFrames;                // frames that come before the failure
    const char* farEnd = nullptr;  // who the link says is at the other end, when not the player
  };
  const std::vector<Case> cases = {
      {"closed", [](int far) { ::close(far); }, "the other player closed the connection", 0},
      // Through the relay, what fails is the relay's connection, not the other player's.
      {"the relay closed", [](int far) { ::close(far); }, "the relay closed the connection", 0,
       "the relay"},
      {"the relay reset",
       [](int far) {
         // Lingering switched on with a time of 0 makes close abort the connection with a reset
         // instead of ending it in order. The near end then reads ECONNRESET, not an end of
         // stream, which gives a different line.
         const linger abort{1, 0};
         ::setsockopt(far, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
         ::close(far);
       },
       std::string("the connection to the relay failed: ") + std::strerror(ECONNRESET), 0,
       "the relay"},
      {"closed after a frame",
       [&](int far) {
         // The close follows the Ping at once, so both may already be there at the first read. The
         // frame must still be handed out before the close is reported; goodFrames of 1 checks
         // that order.
         SendRaw(far, ping);
         ::close(far);
       },
       "the other player closed the connection", 1},
      {"reset",
       [](int far) {
         const linger abort{1, 0};
         ::setsockopt(far, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
         ::close(far);
       },
       std::string("the connection failed: ") + std::strerror(ECONNRESET), 0},
      {"garbage",
       [](int far) {
         // The bytes are followed by a close, yet the expected line is about the bad frame: what
         // was received is judged before the end of the connection is.
         SendRaw(far, Of("GET / HTTP/1.0\r\n\r\n"));
         ::close(far);
       },
       "the other player sent a bad frame: " + ReaderError(Of("GET / HTTP/1.0\r\n\r\n")), 0},
      {"a bad frame after a good one",
       [&](int far) {
         // Good and bad frame go out in a single send, so they are likely to be read together. The
         // error in the second must not swallow the first.
         Bytes both = ping;
         both.insert(both.end(), badStart.begin(), badStart.end());
         SendRaw(far, both);
         ::close(far);
       },
       "the other player sent a bad frame: " + ReaderError(badStart), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ends ends = ConnectedEnds();
    TcpLink near(ends.near);
    // Named before the peer acts, because the name becomes part of the failure line: "the other
    // player closed the connection" turns into "the relay closed the connection".
    if (c.farEnd != nullptr) near.NameFarEnd(c.farEnd);
    c.peer(ends.far);
    std::string failure;
    for (int i = 0; i < c.goodFrames; ++i) {
      EXPECT_EQ(near.Receive(kGenerousUs, failure), Frame(pc::net::Ping{1})) << failure;
    }
    EXPECT_EQ(near.Receive(kGenerousUs, failure), std::nullopt);
    EXPECT_EQ(failure, c.line);
    // The string is cleared so that the second Receive has to fill it again. Without this the old
    // text would still be there and the check would pass for a link that had forgotten its
    // failure.
    failure.clear();
    EXPECT_EQ(near.Receive(0, failure), std::nullopt);
    EXPECT_EQ(failure, c.line) << "stays failed";
    EXPECT_FALSE(near.Send(pc::net::Horizon{1}));
    EXPECT_TRUE(near.Failed());
  }
}

TEST(TcpLink, SendingToAGonePeerFailsTheLinkWithoutASignal) {
  const Ends ends = ConnectedEnds();
  TcpLink near(ends.near);
  ::close(ends.far);
  // The first frame may still be taken; the reset it meets makes a later one fail (with
  // SIGPIPE, had the link not asked for none). The failed send reads what had come first:
  // the other side's close, which is what the link says.
  int sent = 0;
  while (sent < 1000 && near.Send(pc::net::Ping{1})) ++sent;
  // The loop must have ended because Send returned false. The bound of 1000 only keeps the test
  // finite if a send to a closed connection were to go on succeeding.
  ASSERT_LT(sent, 1000);
  EXPECT_EQ(near.Failure(), "the other player closed the connection");
}

TEST(TcpLink, FailsWithoutBlockingWhenThePeerNeverReads) {
  const Ends ends = ConnectedEnds();
  // Small system buffers, set before the link takes the socket, are soon full when nobody reads.
  // From then on what is sent piles up in the link's own queue, which is the part under test.
  const int small = 4096;
  ::setsockopt(ends.near, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  ::setsockopt(ends.far, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  TcpLink near(ends.near);
  const Frame check = pc::net::Check{1, 0, 0};
  const std::size_t frameBytes = pc::net::Encode(check).size();
  std::size_t sent = 0;
  // Far more than any socket takes: the link must give up long before.
  constexpr std::size_t kMostFrames = 50'000'000 / 23;
  while (sent < kMostFrames && near.Send(check)) {
    ++sent;
    // Checked after each accepted frame: the queue may reach the limit but not pass it, so a frame
    // that does not fit has to fail the link instead of being stored.
    ASSERT_LE(near.Unsent(), TcpLink::kLargestUnsentBytes);
  }
  ASSERT_LT(sent, kMostFrames);
  // The link must not give up too early either. The accepted bytes are those the system's buffers
  // took plus those in the queue, so together they come to more than the queue's limit alone.
  EXPECT_GT(sent * frameBytes, TcpLink::kLargestUnsentBytes);
  EXPECT_TRUE(near.Failed());
  EXPECT_NE(near.Failure().find("the other player takes nothing of what is sent"),
            std::string::npos)
      << near.Failure();
  std::string failure;
  // A link that failed while sending reports the same line when it is next asked to receive, so a
  // caller that only looks at Receive still learns of it.
  EXPECT_EQ(near.Receive(0, failure), std::nullopt);
  EXPECT_EQ(failure, near.Failure());
  ::close(ends.far);
}

// ---- Listener and Connect.

TEST(NetListener, GivesTheAddressesOfInterfacesThatAreUpLoopbackLast) {
  // A hand-made list of interfaces, as getifaddrs gives it.
  struct Entry {
    const char* name;
    unsigned flags;
    int family;  // AF_INET, AF_INET6, or 0 for an entry without an address
    const char* address;
  };
  const std::vector<Entry> entries = {
      {"lo", IFF_UP | IFF_LOOPBACK, AF_INET, "127.0.0.1"},
      {"lo", IFF_UP | IFF_LOOPBACK, AF_INET6, "::1"},
      {"eth0", IFF_UP, 0, nullptr},
      {"eth0", IFF_UP, AF_INET, "192.168.1.5"},
      {"eth0", IFF_UP, AF_INET6, "fe80::1"},
      {"eth0", IFF_UP, AF_INET6, "2001:db8::5"},
      {"eth0", IFF_UP, AF_INET, "192.168.1.5"},
      {"wlan0", 0, AF_INET, "10.0.0.7"},
      {"wlan0", 0, AF_INET6, "2001:db8::7"},
      {"br0", IFF_UP, AF_INET6, "fd00::1"},
      {"br0", IFF_UP, AF_INET6, "::ffff:10.1.1.1"},
      {"br0", IFF_UP, AF_INET6, "ff02::1"},
      {"br0", IFF_UP, AF_INET, "172.17.0.1"},
  };
  // Both vectors get their full size before the loop, because ifa_next and ifa_addr point into
  // them and a vector that grew would move its elements. sockaddr_storage is large enough and
  // suitably aligned for either address family.
  std::vector<sockaddr_storage> addresses(entries.size());
  std::vector<ifaddrs> list(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    list[i] = {};
    list[i].ifa_name = const_cast<char*>(e.name);
    list[i].ifa_flags = e.flags;
    list[i].ifa_next = i + 1 < entries.size() ? &list[i + 1] : nullptr;
    // Leaves ifa_addr null, as getifaddrs may do for an interface without an address. The link to
    // the next entry is already set by now, so the chain stays whole.
    if (e.family == 0) continue;
    addresses[i] = {};
    if (e.family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(&addresses[i]);
      in->sin_family = AF_INET;
      ASSERT_EQ(::inet_pton(AF_INET, e.address, &in->sin_addr), 1) << e.address;
    } else {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&addresses[i]);
      in6->sin6_family = AF_INET6;
      ASSERT_EQ(::inet_pton(AF_INET6, e.address, &in6->sin6_addr), 1) << e.address;
    }
    list[i].ifa_addr = reinterpret_cast<sockaddr*>(&addresses[i]);
  }
  struct Case {
    bool ipv6;
    std::vector<std::string> expected;
  };
  // The order of the list is kept except for loopback, which comes first in the list and last in
  // the result. IPv6 addresses are put in brackets so that the port's colon cannot be taken for
  // part of the address; with ipv6 false they are left out.
  const std::vector<Case> cases = {
      {true,
       {"192.168.1.5:28475", "[2001:db8::5]:28475", "[fd00::1]:28475", "172.17.0.1:28475",
        "127.0.0.1:28475"}},
      {false, {"192.168.1.5:28475", "172.17.0.1:28475", "127.0.0.1:28475"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc::net::JoinAddresses(list.data(), 28475, c.ipv6), c.expected) << c.ipv6;
  }
  // A null pointer is how a list without entries looks, and it has to give an empty result.
  EXPECT_TRUE(pc::net::JoinAddresses(nullptr, 1, true).empty());
}

TEST(NetListener, OnLoopbackGivesItsPortAndAcceptsWhatConnects) {
  Listener listener = OpenLoopback();
  // The listener was opened with port 0, so a value other than 0 shows that Port() gives what the
  // system picked and not what was asked for.
  ASSERT_NE(listener.Port(), 0);
  EXPECT_EQ(listener.Addresses(), std::vector<std::string>{"127.0.0.1:" + Port(listener)});
  // A limit of 0 only looks and returns at once. Nothing else connects to this port, so the answer
  // has to be empty.
  EXPECT_EQ(listener.Accept(0), std::nullopt) << "nobody connected yet";
  std::string error;
  // "HOST" alone connects to the default port it is given.
  const std::optional<int> near =
      pc::net::Connect("127.0.0.1", listener.Port(), kGenerousUs, error);
  ASSERT_TRUE(near) << error;
  const std::optional<int> far = listener.Accept(kGenerousUs);
  ASSERT_TRUE(far);
  TcpLink a(*near), b(*far);
  ASSERT_TRUE(a.Send(pc::net::Ping{9}));
  std::string failure;
  EXPECT_EQ(b.Receive(kGenerousUs, failure), Frame(pc::net::Ping{9})) << failure;
}

TEST(NetConnect, RefusesWhatItCannotReachInOneLine) {
  // Opening a listener and letting it go yields a port that was free a moment ago and has nobody
  // listening. Connecting there is refused at once with ECONNREFUSED, without waiting for the
  // limit.
  uint16_t closedPort = 0;
  {
    Listener gone = OpenLoopback();
    closedPort = gone.Port();
  }
  const std::string closed = "127.0.0.1:" + std::to_string(closedPort);
  const std::string form = " is not HOST, HOST:PORT or [ADDRESS]:PORT (PORT 1 to 65535)";
  struct Case {
    std::string target;
    std::string error;
  };
  // The first two targets are well formed and fail only in the connection, which shows that
  // brackets are accepted around an IPv4 address too. The others fail on their form: no host, no
  // port, a port of 0 or one past 65535, an unclosed bracket, a missing colon, a space. The line
  // break in the last is written as \x0A so that the message stays one line.
  const std::vector<Case> cases = {
      {closed, "cannot reach '" + closed + "': " + std::strerror(ECONNREFUSED)},
      {"[127.0.0.1]:" + std::to_string(closedPort),
       "cannot reach '[127.0.0.1]:" + std::to_string(closedPort) +
           "': " + std::strerror(ECONNREFUSED)},
      {"", "''" + form},
      {"127.0.0.1:", "'127.0.0.1:'" + form},
      {"127.0.0.1:0", "'127.0.0.1:0'" + form},
      {"127.0.0.1:65536", "'127.0.0.1:65536'" + form},
      {"127.0.0.1:http", "'127.0.0.1:http'" + form},
      {":5000", "':5000'" + form},
      {"[::1", "'[::1'" + form},
      {"[::1]5000", "'[::1]5000'" + form},
      {"a b:1", "'a b:1'" + form},
      {std::string("x\n:1"), "'x\\x0A:1'" + form},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(pc::net::Connect(c.target, 28475, kGenerousUs, error), std::nullopt) << c.target;
    EXPECT_EQ(error, c.error);
  }
}

// ---- The handshake.

TEST(NetHandshake, GivesBothMachinesTheSameGame) {
  struct Case {
    const char* name;
    std::optional<uint64_t> delayUs;
  };
  const std::vector<Case> cases = {
      {"a delay given", 120'000}, {"the least delay given", 1'000}, {"a chosen delay", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Listener listener = OpenLoopback();
    // The two clocks are far apart, 3'600'000 here and 100 for the joining machine, so the later
    // checks can tell whose clock both sides ended up with.
    const Hello opener = MachineHello(3'600'000);
    std::future<Outcome> opening = OpenInBackground(listener, opener, c.delayUs, TestTimes());
    Outcome joined = Join(listener, MachineHello(100));
    Outcome opened = opening.get();
    ASSERT_TRUE(opened.start) << opened.error;
    ASSERT_TRUE(joined.start) << joined.error;
    EXPECT_EQ(opened.start->seat, pc::net::Seat::kLeft);
    EXPECT_EQ(joined.start->seat, pc::net::Seat::kRight);
    EXPECT_EQ(opened.start->delayUs, joined.start->delayUs);
    // A delay given by the player must come out unchanged. For the least one, 1'000 us, that holds
    // as long as half the round trip over loopback is no longer than the delay itself.
    if (c.delayUs) {
      EXPECT_EQ(opened.start->delayUs, *c.delayUs);
    } else {
      // The round trip differs from run to run, so the chosen delay is checked by its rule and not
      // by a number: at least the least delay, at least one way plus the margin, and a whole
      // number of steps.
      EXPECT_GE(opened.start->delayUs, pc::net::kLeastChosenDelayUs);
      EXPECT_GE(opened.start->delayUs, opened.start->roundTripUs / 2 + pc::net::kDelayMarginUs);
      EXPECT_EQ(opened.start->delayUs % pc::net::kDelayStepUs, 0u);
    }
    EXPECT_EQ(opened.start->startClockCs, opener.startClockCs);
    EXPECT_EQ(joined.start->startClockCs, opener.startClockCs) << "the opening machine's clock";
    EXPECT_GT(opened.start->roundTripUs, 0u);
    // Other lines are allowed here; only a refusal would mean that the one connection made was
    // turned away.
    for (const std::string& line : opened.said) {
      EXPECT_EQ(line.find("refused"), std::string::npos) << line;
    }
    ExpectPlayable(*opened.start, *joined.start);
  }
}

TEST(NetHandshake, ChoosesTheDelayFromTheRoundTrip) {
  // Traced: 20'000 gives 10'000 + 50'000 = 60'000, already a whole step. 20'002 gives 60'001,
  // which is rounded up to 70'000. 1'900'000 reaches exactly 1'000'000, and 4'000'000 would need
  // 2'050'000 but is held at the same 1'000'000.
  struct Case {
    uint64_t roundTripUs, delayUs;
  };
  // Half the round trip (one way: both clocks start together) and 50 ms, in steps of 10 ms.
  const std::vector<Case> cases = {
      {0, 50'000},        {120, 60'000},      {20'000, 60'000},       {20'002, 70'000},
      {200'000, 150'000}, {500'000, 300'000}, {1'900'000, 1'000'000}, {4'000'000, 1'000'000}};
  for (const Case& c : cases) {
    EXPECT_EQ(pc::net::ChosenDelayUs(c.roundTripUs), c.delayUs) << c.roundTripUs;
  }
}

// A delay asked for below one way would hold every input: it is raised, with a line; one that
// covers the way is kept.
TEST(NetHandshake, ADelayAskedBelowWhatTheRoundTripNeedsIsRaisedWithALine) {
  struct Case {
    std::optional<uint64_t> askedUs;
    uint64_t roundTripUs, delayUs;
    bool said;
  };
  // With a round trip of 500'000 one way takes 250'000. Asking for 250'000 is kept, while 249'999
  // is raised, and not just to 250'000 but to the 300'000 that would have been chosen with nothing
  // asked. In the last case one way is 5'000, which gives 55'000 and rounds up to 60'000. Nothing
  // asked means nothing raised, so no line.
  const std::vector<Case> cases = {{std::nullopt, 200'000, 150'000, false},
                                   {100'000, 500'000, 300'000, true},
                                   {249'999, 500'000, 300'000, true},
                                   {250'000, 500'000, 250'000, false},
                                   {1'000, 100, 1'000, false},
                                   {1'000, 10'000, 60'000, true}};
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    const uint64_t delay = pc::net::DelayToPlay(
        c.askedUs, c.roundTripUs, [&](const Said& line) { lines.push_back(line.en); });
    EXPECT_EQ(delay, c.delayUs) << c.roundTripUs;
    ASSERT_EQ(lines.size(), c.said ? 1u : 0u);
    if (c.said) {
      EXPECT_NE(lines[0].find("raised to " + std::to_string(c.delayUs / 1000) + " ms"),
                std::string::npos)
          << lines[0];
    }
  }
}

// A joining machine that differs is refused as any stranger is: anyone who reaches the port can
// send such a Hello, so it does not end the opening machine's wait.
TEST(NetHandshake, MachinesThatDifferAreRefusedNamingTheDifferenceAndTheWaitGoesOn) {
  struct Case {
    const char* name;
    // Changes a single property of a Hello that otherwise matches, so the difference named in the
    // refusal can only be that one.
    std::function<void(Hello&)> change;
    std::string named;
  };
  const std::vector<Case> cases = {
      {"a data sum", [](Hello& h) { h.sums[3] ^= 1; },
       "the data file " + std::string(ExpectedSums[3].file)},
      {"the last data sum", [](Hello& h) { h.sums[11] += 1; },
       "the data file " + std::string(ExpectedSums[11].file)},
      {"the build", [](Hello& h) { h.build = "0.9 other"; }, "the build"},
      {"no XMS", [](Hello& h) { h.xmsPresent = false; }, "extended memory (XMS)"},
      {"the XMS size", [](Hello& h) { h.xmsKb = 8192; }, "the size of extended memory"},
      {"the XMS handles", [](Hello& h) { h.xmsHandles = 5; }, "the extended memory (XMS) handles"},
      {"the heap", [](Hello& h) { h.heapBytes = 204'800; }, "the heap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Listener listener = OpenLoopback();
    std::future<Outcome> opening =
        OpenInBackground(listener, MachineHello(3'600'000), {}, TestTimes());
    Hello joiner = MachineHello(3'600'000);
    c.change(joiner);
    Outcome differs = Join(listener, joiner);
    EXPECT_FALSE(differs.start);
    // Position 0 makes this a check of how the text begins: what follows the name of the
    // difference, such as the two values, is left open.
    EXPECT_EQ(differs.error.find("the machines differ: " + c.named), 0u) << differs.error;
    // The same listener and the same OpenGame call serve a second, matching machine. This succeeds
    // only if the refusal before it did not end the wait.
    Outcome joined = Join(listener, MachineHello(100));
    Outcome opened = opening.get();
    ASSERT_TRUE(opened.start) << opened.error;
    ASSERT_TRUE(joined.start) << joined.error;
    ASSERT_EQ(opened.said.size(), 1u);
    const std::string lead = "refused a connection from 127.0.0.1: the machines differ: ";
    EXPECT_EQ(opened.said[0].find(lead + c.named), 0u) << opened.said[0];
    EXPECT_EQ(opened.said[0].find('\n'), std::string::npos);
  }
  EXPECT_EQ(pc::net::DifferenceOf(MachineHello(1), MachineHello(2)), "") << "clocks may differ";
}

TEST(NetHandshake, StrayConnectionsNeitherTakeTheSeatNorEndTheWait) {
  // These Hellos are encoded and sent as raw bytes, without going through JoinGame or OpenGame, so
  // the test has to set the role itself.
  Hello versionTwo = MachineHello(1);
  versionTwo.role = pc::net::Role::kJoins;
  versionTwo.version = 2;
  Hello opens = MachineHello(1);
  opens.role = pc::net::Role::kOpens;
  Hello joins = MachineHello(1);
  joins.role = pc::net::Role::kJoins;
  const Bytes hello = pc::net::Encode(joins);
  Hello otherBuild = joins;
  otherBuild.build = "0.8 stray";
  struct Case {
    const char* name;
    Bytes sent;
    std::string said;  // after "refused a connection from 127.0.0.1: "
    // False only for the garbage, where the connection is closed without a word. A peer that is
    // silent, or that sent a readable frame, gets a Refuse carrying the same text the opening
    // machine shows its own player.
    bool getsRefuse;   // the stray is told why
  };
  const std::vector<Case> cases = {
      {"silence", {}, "no Hello within 0.2 s", true},
      {"a Hello cut short", Bytes(hello.begin(), hello.begin() + 10), "no Hello within 0.2 s",
       true},
      {"garbage", Of("GET / HTTP/1.0\r\n\r\n"),
       "the other player sent a bad frame: " + ReaderError(Of("GET / HTTP/1.0\r\n\r\n")), false},
      {"another protocol version", pc::net::Encode(versionTwo),
       "it speaks protocol version 2, this game 1", true},
      {"another opening machine", pc::net::Encode(opens),
       "it opens a game too (a Hello of role opens)", true},
      {"a Ping first", pc::net::Encode(pc::net::Ping{5}), "its first frame is a Ping, not a Hello",
       true},
      {"another build", pc::net::Encode(otherBuild),
       "the machines differ: the build, '0.9 test' here, '0.8 stray' there", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Listener listener = OpenLoopback();
    const Hello opener = MachineHello(3'600'000);
    std::future<Outcome> opening = OpenInBackground(listener, opener, {}, TestTimes());
    {
      std::string error;
      const std::optional<int> stray =
          pc::net::Connect("127.0.0.1:" + Port(listener), 1, kGenerousUs, error);
      ASSERT_TRUE(stray) << error;
      // The silent stray skips this, and the one with 10 bytes of a Hello sends no more after it.
      // Both then run into helloUs, and half a Hello counts as none.
      if (!c.sent.empty()) SendRaw(*stray, c.sent);
      // The link closes the stray's socket at the end of this block, before the real player
      // connects.
      TcpLink link(*stray);
      std::string failure;
      std::optional<Frame> answer = link.Receive(kGenerousUs, failure);
      // A Hello of the same protocol is answered with the opening machine's before the Refuse.
      if (answer && std::holds_alternative<Hello>(*answer)) {
        answer = link.Receive(kGenerousUs, failure);
      }
      if (c.getsRefuse) {
        ASSERT_TRUE(answer) << failure;
        const auto* refuse = std::get_if<pc::net::Refuse>(&*answer);
        ASSERT_NE(refuse, nullptr) << Name(*answer);
        EXPECT_EQ(refuse->reason, c.said);
      } else {
        EXPECT_EQ(answer, std::nullopt);
        // A wait that merely ran out would leave failure empty, so a text here shows that the
        // opening machine really ended the connection.
        EXPECT_NE(failure, "");
      }
    }
    Outcome joined = Join(listener, MachineHello(100));
    Outcome opened = opening.get();
    ASSERT_TRUE(opened.start) << opened.error;
    ASSERT_TRUE(joined.start) << joined.error;
    EXPECT_EQ(joined.start->seat, pc::net::Seat::kRight);
    EXPECT_EQ(joined.start->startClockCs, opener.startClockCs);
    // Exactly one line: the stray is reported once, and the player who gets the seat adds none.
    ASSERT_EQ(opened.said.size(), 1u);
    EXPECT_EQ(opened.said[0], "refused a connection from 127.0.0.1: " + c.said);
    ExpectPlayable(*opened.start, *joined.start);
  }
}

// The frames a stray connection gets until the opening machine closes it.
std::vector<std::string> NamesUntilClosed(TcpLink& link, std::string* reason = nullptr) {
  // The loop ends when Receive gives nothing, that is on a close, on a failure, or after
  // kGenerousUs without a frame. The reason is written only when a Refuse comes, so callers check
  // the names first and then the reason.
  std::vector<std::string> names;
  std::string failure;
  while (std::optional<Frame> frame = link.Receive(kGenerousUs, failure)) {
    names.push_back(Name(*frame));
    if (const auto* refuse = std::get_if<pc::net::Refuse>(&*frame); refuse && reason) {
      *reason = refuse->reason;
    }
  }
  return names;
}

// Returns a bare descriptor that the caller must hand to a TcpLink or close. The connection stands
// even if the opening machine has not accepted it yet.
int ConnectTo(const Listener& listener) {
  std::string error;
  const std::optional<int> socket =
      pc::net::Connect("127.0.0.1:" + Port(listener), 1, kGenerousUs, error);
  if (!socket) throw std::runtime_error(error);
  return *socket;
}

// Connections served side by side: strays that are silent or slow hold up neither the others'
// refusals nor the player, and the first to finish the handshake gets the seat.
TEST(NetHandshake, StraysAllAtOnceHoldUpNeitherEachOtherNorThePlayer) {
  Listener listener = OpenLoopback();
  HandshakeTimes times = TestTimes();
  times.helloUs = 3 * kGenerousUs;  // the silent ones are still waited for when the player comes
  const Hello opener = MachineHello(3'600'000);
  std::future<Outcome> opening = OpenInBackground(listener, opener, {}, times);
  Hello joins = MachineHello(1);
  joins.role = pc::net::Role::kJoins;
  Hello otherBuild = joins;
  otherBuild.build = "0.8 stray";
  const Bytes hello = pc::net::Encode(joins);

  std::vector<std::unique_ptr<TcpLink>> waiting;  // silent, and a Hello cut short
  // These two do not send a byte, and the next one stops after 10 bytes of its Hello. All three
  // are kept open in the vector so that they are still in their handshake when the player arrives.
  for (int i = 0; i < 2; ++i) waiting.push_back(std::make_unique<TcpLink>(ConnectTo(listener)));
  const int cut = ConnectTo(listener);
  SendRaw(cut, Bytes(hello.begin(), hello.begin() + 10));
  waiting.push_back(std::make_unique<TcpLink>(cut));
  const int garbage = ConnectTo(listener);
  const int build = ConnectTo(listener);
  SendRaw(garbage, Of("GET / HTTP/1.0\r\n\r\n"));
  SendRaw(build, pc::net::Encode(otherBuild));
  {
    // The silent connections may take 30 s for their Hello, while each Receive here waits only 10
    // s. A machine that served one connection after the other would still be busy with the first
    // silent one, and these refusals would come too late.
    TcpLink garbageLink(garbage);
    EXPECT_EQ(NamesUntilClosed(garbageLink), std::vector<std::string>{});
    TcpLink buildLink(build);
    std::string reason;
    // This stray's Hello was readable, so it is answered with a Hello before the Refuse. That lets
    // the other side find the difference for itself.
    EXPECT_EQ(NamesUntilClosed(buildLink, &reason), (std::vector<std::string>{"Hello", "Refuse"}));
    EXPECT_EQ(reason, "the machines differ: the build, '0.9 test' here, '0.8 stray' there");
  }
  Outcome joined = Join(listener, MachineHello(100));
  Outcome opened = opening.get();
  ASSERT_TRUE(opened.start) << opened.error;
  ASSERT_TRUE(joined.start) << joined.error;
  EXPECT_EQ(joined.start->startClockCs, opener.startClockCs);
  // The strays still in their handshake are told that the seat is taken.
  for (auto& link : waiting) {
    std::string reason;
    EXPECT_EQ(NamesUntilClosed(*link, &reason), std::vector<std::string>{"Refuse"});
    EXPECT_EQ(reason, "the game has begun with another player");
  }
  const std::string lead = "refused a connection from 127.0.0.1: ";
  // Sorted because the order in which the connections are refused is not fixed. The five lines are
  // the three that were still waiting, the other build and the garbage.
  std::vector<std::string> said = opened.said;
  std::sort(said.begin(), said.end());
  EXPECT_EQ(said, (std::vector<std::string>{
                      lead + "the game has begun with another player",
                      lead + "the game has begun with another player",
                      lead + "the game has begun with another player",
                      lead + "the machines differ: the build, '0.9 test' here, '0.8 stray' there",
                      lead + "the other player sent a bad frame: " +
                          ReaderError(Of("GET / HTTP/1.0\r\n\r\n"))}));
  ExpectPlayable(*opened.start, *joined.start);
}

// What a flood of connections can make the opening machine hold is bounded: past kMostCallers
// at once, one more is refused at once, and those served are not disturbed.
TEST(NetHandshake, TheOpeningMachineServesABoundedNumberOfConnectionsAtOnce) {
  Listener listener = OpenLoopback();
  HandshakeTimes times = TestTimes();
  times.helloUs = 3 * kGenerousUs;
  // Read by the opening machine's thread and written by this one, hence atomic. It stands before
  // the future so that it still exists while that thread finishes.
  std::atomic<bool> stop{false};
  times.stopRequested = [&stop] { return stop.load(); };
  std::future<Outcome> opening = OpenInBackground(listener, MachineHello(1), {}, times);
  std::vector<std::unique_ptr<TcpLink>> silent;
  // Fills every place with a connection that says nothing. With helloUs at 30 s none of them gives
  // its place up before the next one knocks.
  for (std::size_t i = 0; i < pc::net::kMostCallers; ++i) {
    silent.push_back(std::make_unique<TcpLink>(ConnectTo(listener)));
  }
  TcpLink onePast(ConnectTo(listener));
  std::string reason;
  // Only a Refuse, without a Hello or a wait for one: the connection past the limit does not enter
  // the handshake.
  EXPECT_EQ(NamesUntilClosed(onePast, &reason), std::vector<std::string>{"Refuse"});
  EXPECT_EQ(reason,
            "the game is busy with " + std::to_string(pc::net::kMostCallers) + " connections");
  // Ends the opening machine's wait, which would otherwise run on to its own limit, since no real
  // player comes in this test.
  stop = true;
  Outcome opened = opening.get();
  EXPECT_EQ(opened.error, "the game was closed before the other player joined");
  // The refusal was the only line before the stop: the ones served were still waited for.
  ASSERT_FALSE(opened.said.empty());
  EXPECT_EQ(opened.said[0], "refused a connection from 127.0.0.1: the game is busy with " +
                                std::to_string(pc::net::kMostCallers) + " connections");
  // The stop does not just drop the connections still being served; each gets a Refuse with a
  // reason first.
  for (auto& link : silent) {
    EXPECT_EQ(NamesUntilClosed(*link, &reason), std::vector<std::string>{"Refuse"});
    EXPECT_EQ(reason, "the game was closed");
  }
}

// A close while the machines meet is honoured in every wait of the handshake, whatever its own
// limit: each wait here has one far off (30 s), and the stop becomes true once the machine is in
// the wait; what the function returns says that the stop, not the limit, ended it.
TEST(NetHandshake, AStopEndsEveryWaitOfTheHandshake) {
  constexpr uint64_t kFarUs = 3 * kGenerousUs;
  // Far more than a stop takes and far less than a limit: a wait that runs to its limit is
  // seen as such without waiting for it.
  constexpr auto kHalfFar = std::chrono::microseconds(kFarUs / 2);
  HandshakeTimes far = TestTimes();
  // waitUs is 30 s already in TestTimes, so with these every limit that could end a wait is
  // equally far off. closeUs keeps its short value.
  far.helloUs = far.pongUs = far.answerUs = far.connectUs = kFarUs;
  Hello opens = MachineHello(3'600'000);
  opens.role = pc::net::Role::kOpens;
  Hello joins = MachineHello(1);
  joins.role = pc::net::Role::kJoins;

  struct OpenerCase {
    const char* name;
    bool connects;                 // a connection came before the wait
    Bytes sent;                    // what it sent
    std::vector<std::string> got;  // what it got
  };
  const std::vector<OpenerCase> openerCases = {
      {"a connection", false, {}, {}},
      {"a connection's Hello", true, {}, {"Refuse"}},
      {"a Pong", true, pc::net::Encode(joins), {"Hello", "Ping", "Refuse"}},
  };
  for (const OpenerCase& c : openerCases) {
    SCOPED_TRACE(c.name);
    Listener listener = OpenLoopback();
    std::unique_ptr<TcpLink> stray;
    if (c.connects) {
      const int socket = ConnectTo(listener);
      // Sent before the opening machine runs, so the bytes are already waiting when it accepts the
      // connection and the Hello is read at once.
      if (!c.sent.empty()) SendRaw(socket, c.sent);
      stray = std::make_unique<TcpLink>(socket);
    }
    // True from the fourth time it is asked: by then the connection waiting was taken and
    // what it sent read.
    std::atomic<int> asked{0};
    HandshakeTimes times = far;
    // The first three calls answer false and the fourth and later ones true. Counting the
    // questions replaces a sleep, so the moment of the stop does not depend on how fast the
    // machine is.
    times.stopRequested = [&asked] { return ++asked > 3; };
    std::future<Outcome> opening = OpenInBackground(listener, MachineHello(1), {}, times);
    // Half the limit decides between the two outcomes: ready within 15 s means the stop ended the
    // wait, as the limit itself would have taken 30 s.
    ASSERT_EQ(opening.wait_for(kHalfFar), std::future_status::ready) << "the wait ran on";
    Outcome opened = opening.get();
    EXPECT_FALSE(opened.start);
    EXPECT_EQ(opened.error, "the game was closed before the other player joined");
    if (stray) {
      // Read only after OpenGame has returned. Frames sent before an orderly close stay readable
      // at the other end, so the whole exchange can be checked afterwards. In the last case the
      // Ping shows that the machine had reached the wait for a Pong.
      EXPECT_EQ(NamesUntilClosed(*stray), c.got);
    }
  }

  struct JoinerCase {
    const char* name;
    std::vector<Frame> sent;  // by the opening machine, which then holds the connection
  };
  const std::vector<JoinerCase> joinerCases = {
      {"the opening machine's Hello", {}},
      {"a Ping", {opens}},
      {"Start", {opens, pc::net::Ping{1}}},
  };
  for (const JoinerCase& c : joinerCases) {
    SCOPED_TRACE(c.name);
    Listener listener = OpenLoopback();
    std::atomic<bool> stop{false};
    // Plays the opening machine by hand, as OpenGame would go on to answer. It returns the text
    // its link ended with, or what went wrong before, so that the test can report it from its own
    // thread.
    std::future<std::string> other = std::async(std::launch::async, [&] {
      const std::optional<int> socket = listener.Accept(kGenerousUs);
      if (!socket) return std::string("nobody connected");
      TcpLink link(*socket);
      std::string failure;
      const std::optional<Frame> first = link.Receive(kGenerousUs, failure);
      if (!first || !std::holds_alternative<Hello>(*first)) return "no Hello: " + failure;
      for (const Frame& frame : c.sent) link.Send(frame);
      // The joining machine answers the Ping: it has taken all that was sent and waits.
      if (!c.sent.empty() && std::holds_alternative<pc::net::Ping>(c.sent.back())) {
        const std::optional<Frame> pong = link.Receive(kGenerousUs, failure);
        if (!pong || !std::holds_alternative<pc::net::Pong>(*pong)) return "no Pong: " + failure;
      }
      // Set only after everything for this case was sent. In the last case the Pong has come too,
      // so the joining machine has nothing left to wait for but Start.
      stop = true;
      // Holds the connection open until the joining machine leaves. Returning earlier would close
      // the link, and the joiner could then end on that close instead of on the stop.
      while (link.Receive(kGenerousUs, failure)) {
      }
      return failure;
    });
    HandshakeTimes times = far;
    times.stopRequested = [&stop] { return stop.load(); };
    // The joining side gets a thread of its own so that this one can put a bound on how long it
    // may take.
    std::future<Outcome> joining = std::async(std::launch::async, [&listener, times] {
      return Join(listener, MachineHello(100), times);
    });
    ASSERT_EQ(joining.wait_for(kHalfFar), std::future_status::ready) << "the wait ran on";
    Outcome joined = joining.get();
    EXPECT_FALSE(joined.start);
    EXPECT_EQ(joined.error, "the game was closed before the duel started");
    // The joining machine must also have closed its connection in order: a reset would give
    // another text.
    EXPECT_EQ(other.get(), "the other player closed the connection");
  }
}

TEST(NetHandshake, AJoinerThatStopsAnsweringIsGivenUpAndTheWaitGoesOn) {
  Listener listener = OpenLoopback();
  HandshakeTimes times = TestTimes();
  // Short, because this test has to sit the limit out; it is the "0.3 s" in the line expected at
  // the end.
  times.pongUs = 300'000;
  std::future<Outcome> opening = OpenInBackground(listener, MachineHello(3'600'000), {}, times);
  {
    std::string error;
    const std::optional<int> stray =
        pc::net::Connect("127.0.0.1:" + Port(listener), 1, kGenerousUs, error);
    ASSERT_TRUE(stray) << error;
    TcpLink link(*stray);
    Hello joins = MachineHello(1);
    joins.role = pc::net::Role::kJoins;
    ASSERT_TRUE(link.Send(joins));
    // The opening machine's Hello and Ping, never answered, then its Refuse.
    std::vector<std::string> names;
    std::string failure;
    // Stops at the Refuse without waiting for the close. The list then shows a single Ping: the
    // opening machine does not send another while the first is unanswered.
    while (std::optional<Frame> frame = link.Receive(kGenerousUs, failure)) {
      names.push_back(Name(*frame));
      if (std::holds_alternative<pc::net::Refuse>(*frame)) break;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Hello", "Ping", "Refuse"})) << failure;
  }
  Outcome joined = Join(listener, MachineHello(100));
  Outcome opened = opening.get();
  ASSERT_TRUE(opened.start) << opened.error;
  ASSERT_TRUE(joined.start) << joined.error;
  // A machine whose Hello was accepted is "given up", where one turned away at its Hello is
  // "refused". The seat stays free, and the next to join gets it.
  ASSERT_EQ(opened.said.size(), 1u);
  EXPECT_EQ(opened.said[0],
            "gave up the connection from 127.0.0.1: the other player did not answer a Ping "
            "within 0.3 s");
}

// Nobody connects in either case. The first stops as soon as it asks and the error names the stop;
// the second runs its 300'000 us, which the message gives as 0.3 s.
TEST(NetHandshake, TheOpeningMachineStopsWaitingWhenToldOrAtItsLimit) {
  struct Case {
    const char* name;
    uint64_t waitUs;
    bool stop;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"asked to stop", 0, true, "the game was closed before the other player joined"},
      {"nobody came", 300'000, false, "nobody joined the game within 0.3 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Listener listener = OpenLoopback();
    HandshakeTimes times = TestTimes();
    times.waitUs = c.waitUs;
    if (c.stop) times.stopRequested = [] { return true; };
    Outcome opened = OpenInBackground(listener, MachineHello(1), {}, times).get();
    EXPECT_FALSE(opened.start);
    EXPECT_EQ(opened.error, c.error);
  }
}

TEST(NetHandshake, TheJoiningMachineTrustsNothingTheOtherSends) {
  Hello opens = MachineHello(3'600'000);
  opens.role = pc::net::Role::kOpens;
  Hello joinsToo = opens;
  joinsToo.role = pc::net::Role::kJoins;
  Hello versionTwo = opens;
  versionTwo.version = 2;
  std::vector<Frame> endlessPings = {opens};
  // One more than the 64 Pings the joining machine accepts, so the last one is what makes it give
  // up.
  for (uint64_t i = 0; i < 65; ++i) endlessPings.emplace_back(pc::net::Ping{i});
  struct Case {
    const char* name;
    std::vector<Frame> sent;  // by the other machine once the joiner's Hello came
    std::string error;        // the joiner's, from its start
    // The two cases of silence lower this to 300'000 us, which is the "0.3 s" of their text. The
    // others keep the generous limit, so a slow machine does not turn their error into a timeout.
    uint64_t answerUs = kGenerousUs;
  };
  const std::vector<Case> cases = {
      {"a Refuse", {pc::net::Refuse{"not now"}}, "the other player refused the game: not now"},
      {"silence", {}, "nothing came from the other player for 0.3 s", 300'000},
      {"silence after Hello", {opens}, "nothing came from the other player for 0.3 s", 300'000},
      {"another joining machine",
       {joinsToo},
       "the other player cannot play: it joins too (a Hello of role joins): nobody opened a "
       "game"},
      {"another protocol version",
       {versionTwo},
       "the other player cannot play: it speaks protocol version 2, this game 1"},
      {"a Ping first",
       {pc::net::Ping{1}},
       "the other player cannot play: its first frame is a Ping, not a Hello"},
      {"a Horizon before Start",
       {opens, pc::net::Ping{1}, pc::net::Horizon{5}},
       "the other player sent a Horizon frame before Start"},
      {"a Bye before Start",
       {opens, pc::net::Bye{pc::net::ByeCode::kPlayerClosed, "gone"}},
       "the other player left: gone"},
      {"Pings for ever", endlessPings,
       "the other player sent more than 64 Pings without starting the game"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Listener listener = OpenLoopback();
    // The other machine: takes the joiner's Hello, sends its frames and holds the connection
    // until the joiner has gone.
    std::future<std::string> other = std::async(std::launch::async, [&] {
      const std::optional<int> socket = listener.Accept(kGenerousUs);
      if (!socket) return std::string("nobody connected");
      TcpLink link(*socket);
      std::string failure;
      const std::optional<Frame> first = link.Receive(kGenerousUs, failure);
      if (!first || !std::holds_alternative<Hello>(*first)) return "no Hello: " + failure;
      // The results of Send are ignored on purpose: the joining machine may leave at the first
      // frame it objects to, and the sends after that may fail.
      for (const Frame& frame : c.sent) link.Send(frame);
      // Reading on keeps the connection open and takes the Pongs the joining machine sends, until
      // it closes. Its own verdict must come from the frames it got, not from this side hanging
      // up.
      while (link.Receive(kGenerousUs, failure)) {
      }
      return failure;
    });
    HandshakeTimes times = TestTimes();
    times.answerUs = c.answerUs;
    Outcome joined = Join(listener, MachineHello(100), times);
    EXPECT_FALSE(joined.start);
    EXPECT_EQ(joined.error, c.error);
    // Whatever it was sent, the joining machine ends the connection itself and in order once it
    // has given up.
    EXPECT_EQ(other.get(), "the other player closed the connection");
  }
}

TEST(NetHandshake, TheJoiningMachineSaysWhatItCannotReach) {
  uint16_t closedPort = 0;
  {
    Listener gone = OpenLoopback();
    closedPort = gone.Port();
  }
  const std::string target = "127.0.0.1:" + std::to_string(closedPort);
  // Ends in Connect, before there is a link or a handshake. JoinAt has to pass the error on
  // unchanged, naming the target as it was given.
  const Outcome out = JoinAt(target, MachineHello(1));
  EXPECT_FALSE(out.start);
  EXPECT_EQ(out.error, "cannot reach '" + target + "': " + std::strerror(ECONNREFUSED));
}

}  // namespace
