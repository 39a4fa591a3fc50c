// The connection between the two machines of a duel: a Link over TCP, the opening machine's
// listening socket, the joining machine's connect, and the handshake that comes before the PCs
// are switched on (Hello both ways, the round trip measured with Pings, Start with the input
// delay). POSIX sockets and poll alone.
//
// The other machine is not trusted: every frame goes through FrameReader before it is used,
// every wait has a timeout, and whatever goes wrong ends in one printable line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/net/lockstep.h"
#include "hosts/net/protocol.h"
#include "hosts/net/seats.h"

struct ifaddrs;

namespace pc::net {

// A Link over a connected TCP socket. Nothing it does blocks: what the socket does not take at
// once waits in an outgoing buffer and is written on the next Send, Receive or Flush.
class TcpLink final : public Link {
 public:
  // More than this waiting to be sent means the other machine does not read: the link fails.
  static constexpr std::size_t kLargestUnsentBytes = 64 * 1024;

  // Takes the socket over (it is closed with the link) and makes it non-blocking,
  // close-on-exec and without Nagle's delay.
  explicit TcpLink(int socket);
  ~TcpLink() override;
  TcpLink(const TcpLink&) = delete;
  TcpLink& operator=(const TcpLink&) = delete;

  bool Send(const Frame& frame) override;
  // A frame already read, else whatever comes within `timeoutUs`. The end of the stream, an
  // error of the socket or a frame FrameReader refuses fail the link with one line in
  // `failure`, now and on every later call.
  std::optional<Frame> Receive(uint64_t timeoutUs, std::string& failure) override;
  int Descriptor() const override { return socket_; }

  // Waits up to `timeoutUs` for everything sent to be written to the socket; true when it was.
  bool Flush(uint64_t timeoutUs);
  // Closes in order: writes what is left (the last frame, a Refuse or a Bye), says that nothing
  // more will come, and reads and drops what still arrives until the other machine closes too
  // or `timeoutUs` passed, so that the other machine gets the last frame rather than a reset.
  // The link has failed afterwards ("the connection was closed here").
  void Close(uint64_t timeoutUs);

  bool Failed() const { return failed_; }
  const std::string& Failure() const { return failure_; }
  std::size_t Unsent() const { return out_.size() - outStart_; }
  // The other machine's address, "1.2.3.4" or "2001:db8::1" ("?" when the socket cannot say).
  const std::string& Peer() const { return peer_; }

 private:
  void Fail(std::string line);
  bool WriteOut();  // false once the link has failed
  void ReadIn();
  std::optional<Frame> TakeFrame();

  int socket_;
  std::string peer_;
  std::vector<uint8_t> out_;
  std::size_t outStart_ = 0;  // where the unsent bytes begin in out_
  FrameReader reader_;
  bool failed_ = false;
  std::string failure_;
};

// The opening machine's socket that waits for the other machine.
class Listener {
 public:
  // Listens on every interface (IPv6 and IPv4 on one socket where the system has IPv6, IPv4
  // alone where not), or on 127.0.0.1 alone with `loopbackOnly` (the tests). Port 0 lets the
  // system choose. Nothing and one line in `error` when it cannot.
  static std::optional<Listener> Open(uint16_t port, std::string& error, bool loopbackOnly = false);

  Listener(Listener&& other) noexcept;
  Listener& operator=(Listener&& other) noexcept;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();

  uint16_t Port() const { return port_; }
  // What to tell the other player to join: "ADDRESS:PORT" ("[ADDRESS]:PORT" for IPv6) of every
  // interface that is up, its IPv4 and global IPv6 addresses, the loopback ones last.
  std::vector<std::string> Addresses() const;
  // A connection that came within `timeoutUs`: its socket, the caller's to close (a TcpLink
  // takes it over). Nothing when none came.
  std::optional<int> Accept(uint64_t timeoutUs);

 private:
  Listener(int socket, uint16_t port, bool ipv6, bool loopbackOnly)
      : socket_(socket), port_(port), ipv6_(ipv6), loopbackOnly_(loopbackOnly) {}

  int socket_ = -1;
  uint16_t port_ = 0;
  bool ipv6_ = false;
  bool loopbackOnly_ = false;
};

// The addresses a Listener gives (Addresses) out of the system's list of interfaces
// (getifaddrs): of the interfaces that are up, the IPv4 addresses and, with `ipv6`, the global
// IPv6 ones (no link-local, loopback or mapped ones), each once, those of loopback interfaces
// last.
std::vector<std::string> JoinAddresses(const ifaddrs* interfaces, uint16_t port, bool ipv6);

// Connects to "HOST", "HOST:PORT" or "[IPV6]:PORT" (an IPv6 address alone has no port), on
// `defaultPort` when none is named, within `timeoutUs` for the name and the connection
// together: the connected socket, the caller's to close, or nothing and one line in `error`
// ("--join: cannot reach 'x:1': Connection refused").
std::optional<int> Connect(std::string_view hostPort, uint16_t defaultPort, uint64_t timeoutUs,
                           std::string& error);

// How long the handshake waits for each thing before it gives up.
struct HandshakeTimes {
  uint64_t helloUs = 5'000'000;     // the opening machine: a connection's Hello
  uint64_t pongUs = 5'000'000;      // the opening machine: the answer to each Ping
  uint64_t connectUs = 10'000'000;  // the joining machine: the name and the connection
  uint64_t answerUs = 10'000'000;   // the joining machine: each frame of the other
  uint64_t closeUs = 1'000'000;     // a connection refused: for the Refuse to get through
  // The opening machine's whole wait for a player; 0 waits as long as it takes.
  uint64_t waitUs = 0;
  // Asked between connections and at least once a second while the opening machine waits:
  // true gives the wait up (the player closed the program).
  std::function<bool()> stopRequested;
};

// The Pings that measure the round trip, and the least input delay chosen from it.
inline constexpr int kPings = 5;
inline constexpr uint64_t kLeastChosenDelayUs = 50'000;
inline constexpr uint64_t kDelayStepUs = 10'000;

// What the handshake settled: the link to play over, this machine's seat, the input delay, the
// time of day both PCs are switched on at (the opening machine's) and the round trip.
struct DuelStart {
  std::unique_ptr<TcpLink> link;
  Seat seat = Seat::kLeft;
  uint64_t delayUs = 0;
  uint32_t startClockCs = 0;
  // The longest round trip measured; on the joining machine the longest time between two Pings,
  // which is the opening machine's round trip as well (0 when fewer than two came).
  uint64_t roundTripUs = 0;
};

// The input delay chosen from the longest round trip: at least kLeastChosenDelayUs, rounded up
// to kDelayStepUs, at most kGreatestDelayUs.
uint64_t ChosenDelayUs(uint64_t roundTripUs);

// What makes two machines unable to play in lockstep: a line naming the first difference of
// the build, the data files (by name), extended memory or the heap between this machine's
// Hello and the other's; empty when there is none. The start clock is not one: the joining
// machine takes the opening machine's.
std::string DifferenceOf(const Hello& mine, const Hello& theirs);

// The opening machine (the left seat): takes connections one after the other until one sends
// the Hello of a joining machine. A connection that sends nothing valid in time, garbage, a
// frame of another protocol version or the Hello of another opening machine is refused (a
// Refuse, then closed), `say`s one line and the wait goes on. A joining machine that differs
// is refused and so is the game: nothing, with the difference in `error`. Otherwise the round
// trip is measured with kPings Pings, the delay is `delayUs` or the one chosen from it, and
// Start goes to the other machine.
std::optional<DuelStart> OpenGame(Listener& listener, const Hello& mine,
                                  std::optional<uint64_t> delayUs,
                                  const std::function<void(std::string_view)>& say,
                                  std::string& error, const HandshakeTimes& times = {});

// The joining machine (the right seat): connects, sends its Hello, checks the other's as the
// opening machine does, answers Pings until Start comes and plays with the opening machine's
// start clock and the delay of Start. Nothing with one line in `error` when any of it fails or
// the other machine refuses.
std::optional<DuelStart> JoinGame(std::string_view hostPort, uint16_t defaultPort,
                                  const Hello& mine,
                                  const std::function<void(std::string_view)>& say,
                                  std::string& error, const HandshakeTimes& times = {});

}  // namespace pc::net
