/*
 * Carries a two-player duel over TCP, from finding the other machine to the agreed start. One side
 * listens and accepts, the other looks a name up and connects; either way the socket ends in a
 * TcpLink, which queues outgoing frames and assembles incoming ones without blocking in send or
 * recv. The handshake runs on top: the joiner's Hello, the opener's Hello, a comparison of the two
 * machines, some Pings to time the connection, then Start with the input delay. Waits are counted
 * against deadlines on one steady clock. A link keeps its first failure, and frames that came
 * before it can still be taken.
 */
#include "hosts/net/connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "cli/command_line.h"
#include "hosts/net/handshake.h"

namespace pc::net {
namespace {

// The data files by name, in the order of Hello's sums.
struct ManifestRow {
  std::string_view file;
  uint16_t sum;
};
// The rows come from a generated-style include in the order of Hello's sums; DifferenceOf uses one
// index for both, so the two orders must stay the same.
constexpr ManifestRow kManifest[] = {
#include "flow/data_manifest.inc"
};
static_assert(std::size(kManifest) == kDataFiles, "Hello carries one sum for each data file");

constexpr std::size_t kReadBytes = 4096;  // read at a time, so the reader holds little more
// Connections the system may hold while OpenGame is busy with one player, as it deals with them
// one at a time.
constexpr int kBacklog = 8;
// The longest single wait in Accept, and so about how long a wish to stop can go unnoticed while
// nobody connects.
constexpr uint64_t kStopAskedEveryUs = 1'000'000;
constexpr uint64_t kAcceptPauseUs = 100'000;
// The joining machine answers no more Pings than this before Start: an opening machine that
// pings for ever is as good as silent.
constexpr int kMostPings = 64;

}  // namespace

// Steady time, so setting the system's clock moves no deadline. The value has no meaning as a
// date; use it for differences and deadlines.
uint64_t NowUs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Stops at UINT64_MAX instead of wrapping: a wait of UINT64_MAX would otherwise give a deadline in
// the past and end at once.
uint64_t DeadlineAfter(uint64_t timeoutUs) {
  const uint64_t now = NowUs();
  return timeoutUs > UINT64_MAX - now ? UINT64_MAX : now + timeoutUs;
}

// %g drops zeros at the end: 1500000 gives "1.5 s" and 10000000 gives "10 s".
std::string Seconds(uint64_t us) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", static_cast<double>(us) / 1e6);
  return text;
}

// A deadline already passed gives 0; the plain unsigned difference would wrap to a huge wait.
uint64_t LeftUntil(uint64_t deadlineUs) {
  const uint64_t now = NowUs();
  return deadlineUs > now ? deadlineUs - now : 0;
}

namespace {

// poll's timeout in milliseconds, rounded up so that a wait never ends before its time.
int PollMs(uint64_t us) {
  // 1 us becomes 1 ms and 1500 us become 2 ms; rounding down would turn the first into a poll of 0
  // and make a waiting loop spin. A wait too long for an int is cut to INT_MAX.
  const uint64_t ms = us / 1000 + (us % 1000 != 0 ? 1 : 0);
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Waits for `events` on one socket, up to `timeoutUs`; the events that came (0 when none).
short PollOne(int socket, short events, uint64_t timeoutUs) {
  // poll can report POLLERR and POLLHUP without being asked, so the result may hold more than
  // `events`. A poll broken off by a signal gives 0 just as a timeout does; Receive, Flush and
  // Close therefore look at their deadline again before they give up.
  pollfd entry{socket, events, 0};
  const int ready = ::poll(&entry, 1, PollMs(timeoutUs));
  return ready > 0 ? entry.revents : 0;
}

// 0 stands for a failure that left no error number, as when send returns 0.
std::string SystemError(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

// The address of a socket's other end as the player knows it: an IPv4 address that came over
// an IPv6 socket is written as IPv4.
std::string AddressText(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) return "?";
  } else if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
      in_addr v4;
      // In a mapped address the IPv4 address is the last 4 of the 16 bytes, already in network
      // order, so they are copied as they are.
      std::memcpy(&v4, in6->sin6_addr.s6_addr + 12, sizeof v4);
      if (::inet_ntop(AF_INET, &v4, text, sizeof text) == nullptr) return "?";
    } else if (::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text) == nullptr) {
      return "?";
    }
  } else {
    return "?";
  }
  return text;
}

// Asked once, when the link is built: after the socket is closed the system can no longer tell,
// yet messages about a failed link still name the other end.
std::string PeerOf(int socket) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "?";
  return AddressText(reinterpret_cast<const sockaddr*>(&address));
}

// The port the system really gave, which differs from the one asked for when that was 0. A result
// of 0 means it could not be found out.
uint16_t BoundPort(int socket) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  }
  return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

// Sets the variable to -1, so a second call does nothing and cannot close a descriptor that has
// since been given to something else.
void CloseSocket(int& socket) {
  if (socket >= 0) ::close(socket);
  socket = -1;
}

// Leaves out addresses that are of no use to a player elsewhere: those that mean this machine or
// one local link, groups, and IPv4 addresses in IPv6 form.
bool GlobalIpv6(const in6_addr& address) {
  return !IN6_IS_ADDR_UNSPECIFIED(&address) && !IN6_IS_ADDR_LOOPBACK(&address) &&
         !IN6_IS_ADDR_LINKLOCAL(&address) && !IN6_IS_ADDR_SITELOCAL(&address) &&
         !IN6_IS_ADDR_MULTICAST(&address) && !IN6_IS_ADDR_V4MAPPED(&address) &&
         !IN6_IS_ADDR_V4COMPAT(&address);
}

}  // namespace

// ---- TcpLink.

TcpLink::TcpLink(int socket) : socket_(socket), peer_(PeerOf(socket)) {
  // The link owns the socket from here on. TCP_NODELAY sends small frames at once instead of
  // holding them back to be joined. If a setting cannot be made, the link starts out failed, and
  // the first Send or Receive tells the caller.
  const int on = 1;
  const int flags = ::fcntl(socket_, F_GETFL);
  if (flags < 0 || ::fcntl(socket_, F_SETFL, flags | O_NONBLOCK) != 0 ||
      ::fcntl(socket_, F_SETFD, FD_CLOEXEC) != 0 ||
      ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
    Fail("the connection failed: " + SystemError(errno));
  }
}

// Closes at once and drops what is unsent; call Close first when the last frames should arrive.
TcpLink::~TcpLink() { CloseSocket(socket_); }

// The first failure wins, so a later and vaguer one cannot hide the cause. What is unsent is
// dropped, but the reader keeps its bytes, which lets Receive hand out the frames that came before
// the end.
void TcpLink::Fail(std::string line) {
  if (failed_) return;
  failed_ = true;
  failure_ = std::move(line);
  CloseSocket(socket_);
  out_.clear();
  outStart_ = 0;
}

bool TcpLink::WriteOut() {
  while (!failed_ && Unsent() > 0) {
    // MSG_NOSIGNAL makes a write to a closed connection return an error; without it SIGPIPE would
    // end the program.
    const ssize_t sent = ::send(socket_, out_.data() + outStart_, Unsent(), MSG_NOSIGNAL);
    if (sent > 0) {
      outStart_ += static_cast<std::size_t>(sent);
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The system's buffer is full: the rest stays queued, and the next WriteOut, from Send,
      // Receive or Flush, goes on at outStart_.
      break;
    } else {
      // The other side may have said its last words before it went: they are read first,
      // and its end (closed, reset) is said rather than this failed write.
      const int error = sent < 0 ? errno : 0;
      // Each turn reads up to 4096 bytes, so 64 turns save at most 256 KB. The loop ends when a
      // read adds nothing or fails the link. In the latter case the Fail below changes nothing,
      // and the reason found by reading stays.
      for (int reads = 0; reads < 64 && !failed_; ++reads) {
        const std::size_t before = reader_.Buffered();
        ReadIn();
        if (reader_.Buffered() == before) break;
      }
      Fail("the connection failed: " + SystemError(error));
    }
  }
  if (failed_) return false;
  // The sent part at the front is cut off only once it is at least half the queue, so the bytes
  // moved are no more than those already sent. Of 1000 queued bytes, 400 sent stay in place, while
  // 500 sent are erased.
  if (outStart_ == out_.size()) {
    out_.clear();
    outStart_ = 0;
  } else if (outStart_ >= out_.size() / 2) {
    out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(outStart_));
    outStart_ = 0;
  }
  return true;
}

// Makes one successful read at most; the loop is there for reads broken off by a signal. The bytes
// may hold part of a frame or several, which the reader sorts out.
void TcpLink::ReadIn() {
  uint8_t bytes[kReadBytes];
  for (;;) {
    const ssize_t got = ::recv(socket_, bytes, sizeof bytes, 0);
    if (got > 0) {
      reader_.Feed({bytes, static_cast<std::size_t>(got)});
      return;
    }
    if (got == 0) return Fail("the other player closed the connection");
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    return Fail("the connection failed: " + SystemError(errno));
  }
}

// Does not look at failed_, on purpose for Receive. A stream with a bad frame gives no way to find
// where the next begins, so the link fails. Empty without a failure means that no whole frame is
// there yet.
std::optional<Frame> TcpLink::TakeFrame() {
  FrameReader::Result next = reader_.Next();
  if (next.Failed()) {
    Fail("the other player sent a bad frame: " + next.error);
    return std::nullopt;
  }
  return std::move(next.frame);
}

// True means that the frame was queued and the link stands, not that it arrived.
bool TcpLink::Send(const Frame& frame) {
  if (failed_) return false;
  const std::vector<uint8_t> bytes = Encode(frame);
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  if (!WriteOut()) return false;
  // Measured after the write, so it counts what the system would not take. Without this bound a
  // player who stops reading would make the queue grow for as long as the duel lasts.
  if (Unsent() > kLargestUnsentBytes) {
    Fail("the connection failed: the other player takes nothing of what is sent (" +
         std::to_string(Unsent()) + " bytes waiting)");
    return false;
  }
  return true;
}

// Three outcomes: a frame; nothing with `failure` set; or nothing with `failure` as it was, which
// is a timeout. Callers tell the last two apart by the text, so they must pass an empty string. It
// also sends queued bytes while it waits.
std::optional<Frame> TcpLink::Receive(uint64_t timeoutUs, std::string& failure) {
  const uint64_t deadline = DeadlineAfter(timeoutUs);
  bool polled = false;
  for (;;) {
    WriteOut();
    // What came before a failure is still the other side's to say.
    if (std::optional<Frame> frame = TakeFrame()) return frame;
    if (failed_) {
      failure = failure_;
      return std::nullopt;
    }
    // At least one look at the socket, however short the wait; then no longer than asked,
    // however the bytes trickle in.
    const uint64_t left = LeftUntil(deadline);
    if (polled && left == 0) return std::nullopt;
    polled = true;
    // POLLOUT is asked for only with bytes to send: an idle socket is nearly always writable, and
    // poll would return at once over and over.
    const short events = Unsent() > 0 ? POLLIN | POLLOUT : POLLIN;
    const short came = PollOne(socket_, events, left);
    // A hang-up or an error is read too, since recv then gives the bytes still waiting or the
    // reason for the end.
    if ((came & (POLLIN | POLLHUP | POLLERR)) != 0) ReadIn();
  }
}

// True when the queue is empty. False is either a failed link or the end of the time; after the
// latter the link still works and keeps its queue.
bool TcpLink::Flush(uint64_t timeoutUs) {
  const uint64_t deadline = DeadlineAfter(timeoutUs);
  while (WriteOut() && Unsent() > 0) {
    const uint64_t left = LeftUntil(deadline);
    if (left == 0) return false;
    const short came = PollOne(socket_, POLLOUT, left);
    // An error with no room to write is settled here as a reset connection.
    if ((came & (POLLERR | POLLHUP)) != 0 && (came & POLLOUT) == 0) {
      Fail("the connection failed: " + SystemError(ECONNRESET));
    }
  }
  return !failed_;
}

// The whole closing shares one deadline. After the last frame the sending side is shut, and the
// other side's bytes are read and thrown away until it closes as well. Closing with unread bytes
// makes TCP reset the connection, which could destroy a Refuse or Bye on its way.
void TcpLink::Close(uint64_t timeoutUs) {
  if (failed_) return;
  const uint64_t deadline = DeadlineAfter(timeoutUs);
  if (Flush(timeoutUs)) {
    ::shutdown(socket_, SHUT_WR);
    uint8_t bytes[kReadBytes];
    for (;;) {
      const uint64_t left = LeftUntil(deadline);
      if (left == 0) break;
      // Nothing came or a signal broke in: the top of the loop decides whether time is left.
      if (PollOne(socket_, POLLIN, left) == 0) continue;
      const ssize_t got = ::recv(socket_, bytes, sizeof bytes, 0);
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
        break;
      }
    }
  }
  // Uses Fail to close the socket and to mark the link, so a later Send returns false.
  Fail("the connection was closed here");
}

// ---- Listener.

std::optional<Listener> Listener::Open(uint16_t port, std::string& error, bool loopbackOnly) {
  // Tries one IPv6 socket that takes IPv4 connections too, and falls back to IPv4 where the system
  // has no IPv6. With loopbackOnly it goes straight to IPv4.
  const std::string where = "--host: cannot open port " + std::to_string(port) + ": ";
  const int on = 1, off = 0;
  if (!loopbackOnly) {
    int socket = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket >= 0) {
      ::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
      ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      sockaddr_in6 address{};
      address.sin6_family = AF_INET6;
      address.sin6_addr = in6addr_any;
      address.sin6_port = htons(port);
      if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
          ::listen(socket, kBacklog) == 0) {
        return Listener(socket, BoundPort(socket), true, false);
      }
      // Kept before the close, which may change errno.
      const int failed = errno;
      CloseSocket(socket);
      // Without IPv6 the IPv4 socket below serves; anything else is an answer.
      if (failed != EAFNOSUPPORT && failed != EADDRNOTAVAIL) {
        error = where + SystemError(failed);
        return std::nullopt;
      }
    } else if (errno != EAFNOSUPPORT && errno != EPROTONOSUPPORT) {
      error = where + SystemError(errno);
      return std::nullopt;
    }
  }
  int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (socket < 0) {
    error = where + SystemError(errno);
    return std::nullopt;
  }
  ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The loopback address lets in connections from this machine alone; INADDR_ANY listens on all
  // its IPv4 addresses.
  address.sin_addr.s_addr = htonl(loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
  address.sin_port = htons(port);
  if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket, kBacklog) != 0) {
    error = where + SystemError(errno);
    CloseSocket(socket);
    return std::nullopt;
  }
  return Listener(socket, BoundPort(socket), false, loopbackOnly);
}

// The source is left with -1, so its destructor closes nothing and the socket has one owner.
Listener::Listener(Listener&& other) noexcept
    : socket_(std::exchange(other.socket_, -1)),
      port_(other.port_),
      ipv6_(other.ipv6_),
      loopbackOnly_(other.loopbackOnly_) {}

Listener& Listener::operator=(Listener&& other) noexcept {
  // Moving a listener onto itself would otherwise close the very socket it should keep.
  if (this != &other) {
    CloseSocket(socket_);
    socket_ = std::exchange(other.socket_, -1);
    port_ = other.port_;
    ipv6_ = other.ipv6_;
    loopbackOnly_ = other.loopbackOnly_;
  }
  return *this;
}

Listener::~Listener() { CloseSocket(socket_); }

// Each text has the form Connect takes, so the other player can type it as it stands. Empty when
// the interfaces cannot be listed.
std::vector<std::string> Listener::Addresses() const {
  if (loopbackOnly_) return {"127.0.0.1:" + std::to_string(port_)};
  ifaddrs* interfaces = nullptr;
  if (::getifaddrs(&interfaces) != 0) return {};
  std::vector<std::string> addresses = JoinAddresses(interfaces, port_, ipv6_);
  ::freeifaddrs(interfaces);
  return addresses;
}

// The caller owns the socket returned. Empty covers a timeout, a closed listener and a failed
// accept alike. The listening socket does not block, so a connection that vanishes between poll
// and accept cannot hold the caller.
std::optional<int> Listener::Accept(uint64_t timeoutUs) {
  if (socket_ < 0 || PollOne(socket_, POLLIN, timeoutUs) == 0) return std::nullopt;
  const int connection = ::accept4(socket_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (connection >= 0) return connection;
  // Out of descriptors or memory the connection stays queued and the socket readable: a pause,
  // so that a caller that asks again does not spin.
  if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
    ::poll(nullptr, 0, PollMs(std::min(timeoutUs, kAcceptPauseUs)));
  }
  return std::nullopt;
}

std::vector<std::string> JoinAddresses(const ifaddrs* interfaces, uint16_t port, bool ipv6) {
  struct Found {
    bool loopback;
    std::string text;
  };
  std::vector<Found> found;
  const std::string portText = ":" + std::to_string(port);
  for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
    // An interface may be listed without an address, and one that is down cannot be reached.
    if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_UP) == 0) continue;
    const sa_family_t family = entry->ifa_addr->sa_family;
    bool loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
    std::string text;
    if (family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      loopback = loopback || (ntohl(in->sin_addr.s_addr) >> 24) == 127;
      text = AddressText(entry->ifa_addr) + portText;
    } else if (family == AF_INET6 && ipv6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
      // Left out unless `ipv6` is set too, as a listener on the IPv4 socket would not answer
      // there.
      if (!GlobalIpv6(in6->sin6_addr)) continue;
      text = "[" + AddressText(entry->ifa_addr) + "]" + portText;
    } else {
      continue;
    }
    if (text.starts_with("?")) continue;
    // One address may be listed for several interfaces; the first entry stays, with its loopback
    // mark.
    const bool seen =
        std::any_of(found.begin(), found.end(), [&](const Found& f) { return f.text == text; });
    if (!seen) found.push_back({loopback, std::move(text)});
  }
  // Addresses other machines can use come first and this machine's own last, each group in the
  // system's order: loopback, A, B becomes A, B, loopback.
  std::stable_partition(found.begin(), found.end(), [](const Found& f) { return !f.loopback; });
  std::vector<std::string> addresses;
  addresses.reserve(found.size());
  for (Found& f : found) addresses.push_back(std::move(f.text));
  return addresses;
}

// ---- Connect.

namespace {

struct HostAndPort {
  std::string host;
  uint16_t port;
};

// "pc" gives pc with the default port, and "pc:5000" gives pc with 5000. An IPv6 address needs
// brackets when a port follows, since its own colons could not be told from the one before the
// port.
std::optional<HostAndPort> SplitHostPort(std::string_view text, uint16_t defaultPort) {
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    // Refuses spaces, control bytes and all bytes outside ASCII before the text gets to the
    // resolver.
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
      return std::nullopt;
    }
  }
  std::string_view host = text, port;
  bool hasPort = false;
  if (text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    // After the bracket there may be nothing or a colon with a port; "[ADDRESS]x" is refused.
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
      hasPort = true;
    }
  } else if (std::count(text.begin(), text.end(), ':') == 1) {
    const std::size_t colon = text.find(':');
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    hasPort = true;
  }
  // More than one colon without brackets: an IPv6 address alone.
  if (host.empty()) return std::nullopt;
  HostAndPort result{std::string(host), defaultPort};
  if (hasPort) {
    // Port 0 is refused here: a listener may ask for it, but nobody can connect to it.
    const std::optional<uint16_t> number = cli::Number<uint16_t>(port, 1, 65535);
    if (!number) return std::nullopt;
    result.port = *number;
  }
  return result;
}

// The name looked up on a thread of its own, so that a resolver that does not answer cannot
// hold the caller past its time: the thread outlives the wait, if need be, and cleans up after
// itself.
struct Lookup {
  std::mutex mutex;
  std::condition_variable done;
  // Set under the mutex after the results. The waiting side tests it, so it neither misses a
  // lookup that ended before the wait began nor takes a chance wake-up for the end.
  bool finished = false;
  int status = 0;
  // errno belongs to one thread, so the lookup's thread has to hand its own over.
  int systemError = 0;
  std::vector<sockaddr_storage> addresses;
  std::vector<socklen_t> lengths;
};

}  // namespace

// The lookup and all connection attempts share one deadline. On success the caller owns the
// socket, which is still non-blocking; otherwise `error` is a line that begins with `option`.
std::optional<int> Connect(std::string_view hostPort, uint16_t defaultPort, uint64_t timeoutUs,
                           std::string& error, std::string_view option) {
  const std::string quoted = cli::Quoted(cli::Printable(hostPort));
  const std::optional<HostAndPort> target = SplitHostPort(hostPort, defaultPort);
  if (!target) {
    error = std::string(option) + ": " + quoted +
            " is not HOST, HOST:PORT or [ADDRESS]:PORT (PORT 1 to 65535)";
    return std::nullopt;
  }
  const uint64_t deadline = DeadlineAfter(timeoutUs);
  const std::string cannotReach = std::string(option) + ": cannot reach " + quoted + ": ";

  // Shared by both threads, so the results stay alive until the later of the two lets go.
  auto lookup = std::make_shared<Lookup>();
  try {
    // Host and port text are copied into the thread, because Connect may have returned, and its
    // variables gone, while getaddrinfo still runs.
    std::thread([lookup, host = target->host, service = std::to_string(target->port)] {
      addrinfo hints{};
      hints.ai_family = AF_UNSPEC;
      hints.ai_socktype = SOCK_STREAM;
      hints.ai_flags = AI_NUMERICSERV;
      addrinfo* found = nullptr;
      const int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
      // Read before anything else can change it; it matters for EAI_SYSTEM alone.
      const int systemError = errno;
      std::lock_guard lock(lookup->mutex);
      lookup->status = status;
      lookup->systemError = systemError;
      for (const addrinfo* a = found; status == 0 && a != nullptr; a = a->ai_next) {
        if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
        sockaddr_storage address{};
        std::memcpy(&address, a->ai_addr, a->ai_addrlen);
        lookup->addresses.push_back(address);
        lookup->lengths.push_back(a->ai_addrlen);
      }
      if (found != nullptr) ::freeaddrinfo(found);
      lookup->finished = true;
      lookup->done.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    error = cannotReach + e.what();
    return std::nullopt;
  }
  std::vector<sockaddr_storage> addresses;
  std::vector<socklen_t> lengths;
  {
    std::unique_lock lock(lookup->mutex);
    // On a timeout the thread is left to finish by itself, and its late answer is thrown away with
    // the Lookup.
    if (!lookup->done.wait_for(lock, std::chrono::microseconds(LeftUntil(deadline)),
                               [&] { return lookup->finished; })) {
      error = cannotReach + "the name was not found within " + Seconds(timeoutUs);
      return std::nullopt;
    }
    if (lookup->status != 0) {
      // EAI_SYSTEM says only that the reason is in errno; the other codes have texts of their own.
      error = cannotReach + (lookup->status == EAI_SYSTEM ? SystemError(lookup->systemError)
                                                          : ::gai_strerror(lookup->status));
      return std::nullopt;
    }
    addresses = lookup->addresses;
    lengths = lookup->lengths;
  }
  if (addresses.empty()) {
    error = cannotReach + "the name has no address";
    return std::nullopt;
  }

  // Each address in turn, with its share of the time that is left.
  std::string why;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    // With 9 s left and three addresses the first gets 3 s. If it refuses at once, the second gets
    // half of the 9 s, so time not used passes to the later ones and one silent address cannot use
    // up everything.
    const uint64_t share = LeftUntil(deadline) / (addresses.size() - i);
    int socket = ::socket(addresses[i].ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0) {
      why = SystemError(errno);
      continue;
    }
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&addresses[i]), lengths[i]) == 0) {
      return socket;
    }
    // On a non-blocking socket EINPROGRESS means that the attempt has begun; other errors are
    // final for this address.
    if (errno != EINPROGRESS) {
      why = SystemError(errno);
      CloseSocket(socket);
      continue;
    }
    if (PollOne(socket, POLLOUT, share) == 0) {
      why = "no answer within " + Seconds(timeoutUs);
      CloseSocket(socket);
      continue;
    }
    // The socket becomes writable when the attempt is over, whether it worked or not, and SO_ERROR
    // tells which.
    int failed = 0;
    socklen_t length = sizeof failed;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &failed, &length) != 0) failed = errno;
    if (failed == 0) return socket;
    why = SystemError(failed);
    CloseSocket(socket);
  }
  // The reason is that of the last address that failed; earlier ones are replaced.
  error = cannotReach + why;
  return std::nullopt;
}

// ---- The handshake.

uint64_t ChosenDelayUs(uint64_t roundTripUs) {
  // Rounds up to whole steps, so the delay is not shorter than the measured round trip unless the
  // upper limit cuts it. If a step were 10 ms, 23 ms would become 3 steps, 30 ms, and 20 ms would
  // stay 20.
  const uint64_t least = std::max(roundTripUs, kLeastChosenDelayUs);
  const uint64_t steps = least / kDelayStepUs + (least % kDelayStepUs != 0 ? 1 : 0);
  return std::min<uint64_t>(steps * kDelayStepUs, kGreatestDelayUs);
}

// Names the first difference in a fixed order, or gives an empty text when the machines match. The
// start clocks are not compared, as both sides take the opener's.
std::string DifferenceOf(const Hello& mine, const Hello& theirs) {
  const std::string lead = "the machines differ: ";
  if (mine.build != theirs.build) {
    return lead + "the build, '" + mine.build + "' here, '" + theirs.build + "' there";
  }
  for (std::size_t i = 0; i < kDataFiles; ++i) {
    if (mine.sums[i] != theirs.sums[i]) {
      return lead + "the data file " + std::string(kManifest[i].file) + " (sum " +
             std::to_string(mine.sums[i]) + " here, " + std::to_string(theirs.sums[i]) + " there)";
    }
  }
  if (mine.xmsPresent != theirs.xmsPresent) {
    return lead + "extended memory (XMS), " + (mine.xmsPresent ? "present" : "none") + " here, " +
           (theirs.xmsPresent ? "present" : "none") + " there";
  }
  // Both have extended memory or neither does by now, so testing one side is enough; without it
  // the size and the handles make no difference.
  if (mine.xmsPresent && mine.xmsKb != theirs.xmsKb) {
    return lead + "the size of extended memory (XMS), " + std::to_string(mine.xmsKb) +
           " KB here, " + std::to_string(theirs.xmsKb) + " KB there";
  }
  if (mine.xmsPresent && mine.xmsHandles != theirs.xmsHandles) {
    return lead + "the extended memory (XMS) handles, " + std::to_string(mine.xmsHandles) +
           " here, " + std::to_string(theirs.xmsHandles) + " there";
  }
  if (mine.heapBytes != theirs.heapBytes) {
    return lead + "the heap, " + std::to_string(mine.heapBytes) + " bytes here, " +
           std::to_string(theirs.heapBytes) + " bytes there";
  }
  return {};
}

namespace {

// The caller may pass an empty function, and calling that would throw.
void Say(const std::function<void(std::string_view)>& say, const std::string& line) {
  if (say) say(line);
}

std::string FrameName(const Frame& frame) { return std::string(NameOf(TypeOf(frame))); }

}  // namespace

// Empty when the frame is a Hello this game can answer. The text is a clause without a subject of
// its own, so that it fits behind a lead such as "the other player cannot play: ".
std::string HelloFault(const Frame& frame, Role wanted) {
  const auto* hello = std::get_if<Hello>(&frame);
  if (hello == nullptr) return "its first frame is a " + FrameName(frame) + ", not a Hello";
  if (hello->version != kProtocolVersion) {
    return "it speaks protocol version " + std::to_string(hello->version) + ", this game " +
           std::to_string(kProtocolVersion);
  }
  if (hello->role != wanted) {
    return wanted == Role::kJoins ? "it opens a game too (a Hello of role opens)"
                                  : "it joins too (a Hello of role joins): nobody opened a game";
  }
  return {};
}

namespace {

// The end of a connection that cannot go on: the other machine is told why, then it is closed.
void Refused(Link& link, const std::string& reason, uint64_t closeUs) {
  // The result of Send is not needed: on a link that failed, Close returns at once. Otherwise
  // Close gives the Refuse up to closeUs to arrive.
  link.Send(Refuse{FitReason(reason)});
  link.Close(closeUs);
}

}  // namespace

// Refuse and Bye bring the other player's own reason, which says more than the name of the frame;
// `waitingFor` is used for the other kinds.
std::string Unexpected(const Frame& frame, std::string_view waitingFor) {
  if (const auto* refuse = std::get_if<Refuse>(&frame)) {
    return "the other player refused the game: " + refuse->reason;
  }
  if (const auto* bye = std::get_if<Bye>(&frame)) return "the other player left: " + bye->reason;
  return "the other player sent a " + FrameName(frame) + " frame " + std::string(waitingFor);
}

// For use after a Send that returned false. Receive hands out waiting frames before it reports the
// failure, so they are taken and dropped until it gives none.
std::string FailureOf(Link& link) {
  std::string failure;
  while (link.Receive(0, failure)) {
  }
  return failure.empty() ? "the connection to the other player was lost" : failure;
}

// Sends the next Ping only after the last Pong, and returns the longest time, so that a delay
// chosen from it covers the slowest trip seen. Any other frame in between ends the measurement
// with `why` set.
std::optional<uint64_t> MeasureRoundTrip(Link& link, const HandshakeTimes& times,
                                         std::string& why) {
  uint64_t longest = 0;
  const uint64_t base = NowUs();
  for (int i = 0; i < kPings; ++i) {
    // The number of the Ping goes into the top byte, so the tokens of one measurement differ and
    // an answer to an earlier Ping is not taken for this one.
    const uint64_t token = base ^ (static_cast<uint64_t>(i + 1) << 56);
    const uint64_t sentUs = NowUs();
    if (!link.Send(Ping{token})) {
      why = FailureOf(link);
      return std::nullopt;
    }
    std::string failure;
    const std::optional<Frame> frame = link.Receive(times.pongUs, failure);
    if (!frame) {
      why = !failure.empty()
                ? failure
                : "the other player did not answer a Ping within " + Seconds(times.pongUs);
      return std::nullopt;
    }
    const auto* pong = std::get_if<Pong>(&*frame);
    if (pong == nullptr) {
      why = Unexpected(*frame, "instead of a Pong");
      return std::nullopt;
    }
    if (pong->token != token) {
      why = "the other player answered a Ping with the wrong token";
      return std::nullopt;
    }
    longest = std::max(longest, NowUs() - sentUs);
  }
  return longest;
}

// No delay given is no fault, since one is then chosen from the round trip. Both limits are
// allowed values.
std::string DelayFault(std::optional<uint64_t> delayUs) {
  if (!delayUs || (*delayUs >= kLeastDelayUs && *delayUs <= kGreatestDelayUs)) return {};
  return "--delay: " + std::to_string(*delayUs) + " us is not within " +
         std::to_string(kLeastDelayUs) + ".." + std::to_string(kGreatestDelayUs);
}

// Waits for players one after another until one gets as far as Start. A connection that says no
// proper Hello, or breaks, is dropped and the waiting goes on; different machines, a wish to stop
// or the end of the time end it.
std::optional<DuelStart> OpenGame(Listener& listener, const Hello& mine,
                                  std::optional<uint64_t> delayUs,
                                  const std::function<void(std::string_view)>& say,
                                  std::string& error, const HandshakeTimes& times) {
  // Also clears `error`, so no text from before is left when the game opens.
  if (error = DelayFault(delayUs); !error.empty()) return std::nullopt;
  Hello opener = mine;
  opener.role = Role::kOpens;
  // A waitUs of 0 means waiting without an end.
  const uint64_t waitDeadline = times.waitUs == 0 ? UINT64_MAX : DeadlineAfter(times.waitUs);
  for (;;) {
    if (times.stopRequested && times.stopRequested()) {
      error = "the game was closed before the other player joined";
      return std::nullopt;
    }
    const uint64_t left = LeftUntil(waitDeadline);
    if (left == 0) {
      error = "nobody joined the game within " + Seconds(times.waitUs);
      return std::nullopt;
    }
    // The wait is cut into short pieces so that stopRequested is asked again in between.
    const std::optional<int> socket = listener.Accept(std::min(left, kStopAskedEveryUs));
    if (!socket) continue;
    // The link owns the socket now, so each `continue` below closes it.
    auto link = std::make_unique<TcpLink>(*socket);

    std::string failure;
    const std::optional<Frame> first = link->Receive(times.helloUs, failure);
    std::string refusal;
    if (!first) {
      refusal = !failure.empty() ? failure : "no Hello within " + Seconds(times.helloUs);
    } else {
      refusal = HelloFault(*first, Role::kJoins);
    }
    if (!refusal.empty()) {
      Say(say, "refused a connection from " + link->Peer() + ": " + refusal);
      Refused(*link, refusal, times.closeUs);
      continue;
    }
    const Hello& theirs = std::get<Hello>(*first);
    // Sent before the comparison, so that the joiner can find the same difference itself and name
    // it from its own side.
    link->Send(opener);
    if (std::string difference = DifferenceOf(opener, theirs); !difference.empty()) {
      Refused(*link, difference, times.closeUs);
      error = std::move(difference);
      // Unlike a broken connection this ends the opening: joining again from the same machine
      // would meet the same difference.
      return std::nullopt;
    }

    std::string why;
    const std::optional<uint64_t> roundTripUs = MeasureRoundTrip(*link, times, why);
    if (!roundTripUs) {
      // A player whose connection broke can join again; the game goes on waiting.
      Say(say, "gave up the connection from " + link->Peer() + ": " + why);
      Refused(*link, why, times.closeUs);
      continue;
    }
    // A delay given by the player wins. The round trip is measured all the same, as it goes into
    // the result.
    const uint64_t delay = delayUs ? *delayUs : ChosenDelayUs(*roundTripUs);
    if (!link->Send(Start{static_cast<uint32_t>(delay)})) {
      Say(say, "gave up the connection from " + link->Peer() + ": " + link->Failure());
      continue;
    }
    // The opener's clock is the start clock on both machines; AnswerOpener takes it from this
    // side's Hello.
    return DuelStart{std::move(link), Seat::kLeft, delay, opener.startClockCs, *roundTripUs};
  }
}

std::optional<DuelStart> JoinGame(std::string_view hostPort, uint16_t defaultPort,
                                  const Hello& mine,
                                  const std::function<void(std::string_view)>& say,
                                  std::string& error, const HandshakeTimes& times) {
  const std::optional<int> socket = Connect(hostPort, defaultPort, times.connectUs, error);
  if (!socket) return std::nullopt;
  auto link = std::make_unique<TcpLink>(*socket);
  Say(say, "connected to " + link->Peer() + ", waiting for the other player's answer");
  Hello joiner = mine;
  joiner.role = Role::kJoins;
  // A failed Send is not looked at here, because the first Receive in AnswerOpener reports it.
  link->Send(joiner);

  return AnswerOpener(std::move(link), joiner, error, times);
}

// The joiner's half after its Hello has gone out; `joiner` must be the one that was sent, as the
// opener judges by that. Takes the link over, and hands it back in DuelStart or closes it.
std::optional<DuelStart> AnswerOpener(std::unique_ptr<Link> link, const Hello& joiner,
                                      std::string& error, const HandshakeTimes& times) {
  // Ends the attempt with one line. `tell` sends that line to the other machine as a Refuse first;
  // it is false where the other side has ended the game itself or said nothing.
  auto give = [&](std::string line, bool tell) -> std::optional<DuelStart> {
    if (tell) {
      Refused(*link, line, times.closeUs);
    } else {
      link->Close(times.closeUs);
    }
    error = std::move(line);
    return std::nullopt;
  };
  auto silence = [&](const std::string& failure) {
    return !failure.empty() ? failure
                            : "nothing came from the other player for " + Seconds(times.answerUs);
  };

  std::string failure;
  // answerUs counts from here for each frame anew, not for the whole handshake.
  const std::optional<Frame> first = link->Receive(times.answerUs, failure);
  if (!first) return give(silence(failure), false);
  if (std::holds_alternative<Refuse>(*first)) return give(Unexpected(*first, ""), false);
  if (std::string fault = HelloFault(*first, Role::kOpens); !fault.empty()) {
    return give("the other player cannot play: " + fault, true);
  }
  const Hello theirs = std::get<Hello>(*first);
  if (std::string difference = DifferenceOf(joiner, theirs); !difference.empty()) {
    return give(std::move(difference), true);
  }

  uint64_t lastPingUs = 0, roundTripUs = 0;
  // Each wait is bounded by answerUs and the Pings by kMostPings: 64 are answered and the 65th
  // ends the attempt, so the loop cannot go on for ever.
  for (int pings = 0;;) {
    const std::optional<Frame> frame = link->Receive(times.answerUs, failure);
    if (!frame) return give(silence(failure), false);
    if (std::holds_alternative<Ping>(*frame)) {
      if (++pings > kMostPings) {
        return give("the other player sent more than " + std::to_string(kMostPings) +
                        " Pings without starting the game",
                    true);
      }
      // The opening machine pings again as soon as the last Pong came: the time between two
      // Pings is its round trip.
      const uint64_t now = NowUs();
      // The first Ping has none before it to measure from. With fewer than two Pings the round
      // trip stays 0, which means not measured.
      if (lastPingUs != 0) roundTripUs = std::max(roundTripUs, now - lastPingUs);
      lastPingUs = now;
      link->Send(Pong{std::get<Ping>(*frame).token});
      continue;
    }
    if (const auto* start = std::get_if<Start>(&*frame)) {
      // The delay is taken as the opener sent it, so both machines play with the same one.
      return DuelStart{std::move(link), Seat::kRight, start->inputDelayUs, theirs.startClockCs,
                       roundTripUs};
    }
    // A Refuse or Bye means the other side has already left, so it gets no Refuse in return.
    const bool refused =
        std::holds_alternative<Refuse>(*frame) || std::holds_alternative<Bye>(*frame);
    return give(Unexpected(*frame, "before Start"), !refused);
  }
}

}  // namespace pc::net
