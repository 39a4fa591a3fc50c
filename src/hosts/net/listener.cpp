/*
 * Opens a listening TCP socket, accepts connections on it, lists the addresses another machine can
 * join, and makes the outgoing connection of the joining side. The port the system really bound is
 * kept in the Listener, and Addresses combines it with the interface list. Connect runs in two
 * stages under one deadline: a detached thread looks the name up, then the addresses found are
 * tried in order until one connects. Sockets are created non-blocking and close-on-exec, so
 * waiting is done in poll with a time limit rather than in accept or connect. A descriptor handed
 * out by Accept or Connect belongs to the caller, while the Listener closes its own.
 */
#include "hosts/net/listener.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "cli/command_line.h"
#include "hosts/net/deadline.h"
#include "hosts/net/sockets.h"

namespace pc::net {
namespace {

constexpr int kBacklog = 8;
constexpr uint64_t kAcceptPauseUs = 100'000;

// Asks the system rather than trusting the requested number, since a request for port 0 is bound
// to a port the system picks. The result is in host byte order, and 0 if the socket cannot be
// asked.
uint16_t BoundPort(int socket) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  }
  return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

// Works by exclusion: whatever is in none of these classes passes, so a unique local address such
// as fd00::1 counts as global here, while fe80::1 and ::1 do not.
bool GlobalIpv6(const in6_addr& address) {
  return !IN6_IS_ADDR_UNSPECIFIED(&address) && !IN6_IS_ADDR_LOOPBACK(&address) &&
         !IN6_IS_ADDR_LINKLOCAL(&address) && !IN6_IS_ADDR_SITELOCAL(&address) &&
         !IN6_IS_ADDR_MULTICAST(&address) && !IN6_IS_ADDR_V4MAPPED(&address) &&
         !IN6_IS_ADDR_V4COMPAT(&address);
}

}  // namespace

// Tries one IPv6 socket with IPV6_V6ONLY off, which also takes IPv4 connections, and falls through
// to a plain IPv4 socket only when the errors say the system has no IPv6. An error such as a port
// in use is returned at once. With loopbackOnly the IPv6 attempt is skipped altogether.
std::optional<Listener> Listener::Open(uint16_t port, std::string& error, bool loopbackOnly) {
  const std::string where = "cannot open port " + std::to_string(port) + ": ";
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
      // Holds the errno of whichever of bind and listen failed, saved before the close below can
      // overwrite it.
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
  address.sin_addr.s_addr = htonl(loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
  address.sin_port = htons(port);
  if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket, kBacklog) != 0) {
    error = where + SystemError(errno);
    CloseSocket(socket);
    return std::nullopt;
  }
  // The false for IPv6 keeps Addresses from offering IPv6 addresses that this socket could not
  // accept on.
  return Listener(socket, BoundPort(socket), false, loopbackOnly);
}

// Leaves -1 in the source, so that one object alone owns the descriptor and the source's
// destructor does not close it.
Listener::Listener(Listener&& other) noexcept
    : socket_(std::exchange(other.socket_, -1)),
      port_(other.port_),
      ipv6_(other.ipv6_),
      loopbackOnly_(other.loopbackOnly_) {}

// The socket held so far is closed before the other is taken over; without the self-check, an
// assignment to itself would close the socket it should keep.
Listener& Listener::operator=(Listener&& other) noexcept {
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

std::vector<std::string> Listener::Addresses() const {
  if (loopbackOnly_) return {"127.0.0.1:" + std::to_string(port_)};
  ifaddrs* interfaces = nullptr;
  if (::getifaddrs(&interfaces) != 0) return {};
  std::vector<std::string> addresses = JoinAddresses(interfaces, port_, ipv6_);
  ::freeifaddrs(interfaces);
  return addresses;
}

std::optional<int> Listener::Accept(uint64_t timeoutUs) {
  if (socket_ < 0 || PollOne(socket_, POLLIN, timeoutUs) == 0) return std::nullopt;
  // A connection can vanish between the poll and this call; the listening socket is non-blocking,
  // so accept4 then fails instead of hanging. The flags are given again because on Linux an
  // accepted socket does not inherit them.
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
    // getifaddrs can list an interface without an address, so the pointer is tested before the
    // family is read.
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
      if (!GlobalIpv6(in6->sin6_addr)) continue;
      text = "[" + AddressText(entry->ifa_addr) + "]" + portText;
    } else {
      continue;
    }
    if (text.starts_with("?")) continue;
    const bool seen =
        std::any_of(found.begin(), found.end(), [&](const Found& f) { return f.text == text; });
    if (!seen) found.push_back({loopback, std::move(text)});
  }
  // Stable, so that within each of the two groups the addresses keep the system's order.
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

// With a default port of 7000, "[::1]:80" gives ::1 and 80, "[::1]" gives ::1 and 7000, "host:80"
// gives host and 80, and "::1" is taken whole as the host with 7000. An empty host, text after the
// bracket that does not start with a colon, or a port outside 1 to 65535 gives nothing.
std::optional<HostAndPort> SplitHostPort(std::string_view text, uint16_t defaultPort) {
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    // Refuses spaces, control characters and bytes outside ASCII. A zero byte is among them, so
    // the host later passed on as a C string is not cut short.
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
  // Guards the fields below, which the lookup thread fills and Connect reads.
  std::mutex mutex;
  std::condition_variable done;
  // Tested by the waiting side around each wait, so a notification sent before the wait began is
  // not missed and a spurious wake-up does no harm.
  bool finished = false;
  int status = 0;
  int systemError = 0;
  std::vector<sockaddr_storage> addresses;
  // Runs parallel to addresses: entry i is the length connect needs for address i.
  std::vector<socklen_t> lengths;
};

}  // namespace

std::optional<int> Connect(std::string_view hostPort, uint16_t defaultPort, uint64_t timeoutUs,
                           std::string& error, const std::function<bool()>& stopRequested) {
  const std::string quoted = cli::Quoted(cli::Printable(hostPort));
  const std::optional<HostAndPort> target = SplitHostPort(hostPort, defaultPort);
  if (!target) {
    error = quoted + " is not HOST, HOST:PORT or [ADDRESS]:PORT (PORT 1 to 65535)";
    return std::nullopt;
  }
  const uint64_t deadline = DeadlineAfter(timeoutUs);
  const std::string cannotReach = "cannot reach " + quoted + ": ";
  const std::string givenUp = cannotReach + "the connection was given up";
  auto stopped = [&] { return stopRequested && stopRequested(); };

  // Shared between the caller and the thread, so the results stay valid for whichever of them
  // finishes last.
  auto lookup = std::make_shared<Lookup>();
  try {
    // Host and service are captured as copies, because target is gone once Connect returns while
    // the thread may still be running.
    std::thread([lookup, host = target->host, service = std::to_string(target->port)] {
      addrinfo hints{};
      hints.ai_family = AF_UNSPEC;
      hints.ai_socktype = SOCK_STREAM;
      hints.ai_flags = AI_NUMERICSERV;
      addrinfo* found = nullptr;
      const int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
      // errno belongs to the thread that made the call, so it is read here, straight after it; it
      // is used only when the status is EAI_SYSTEM.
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
    while (!lookup->finished) {
      if (stopped()) {
        error = givenUp;
        return std::nullopt;
      }
      const uint64_t left = LeftUntil(deadline);
      if (left == 0) {
        error = cannotReach + "the name was not found within " + Seconds(timeoutUs);
        return std::nullopt;
      }
      // Releases the mutex while it sleeps, which lets the thread store its results, and wakes
      // after kStopAskedEveryUs at the latest to ask about stopping again.
      lookup->done.wait_for(lock, std::chrono::microseconds(std::min(left, kStopAskedEveryUs)));
    }
    if (lookup->status != 0) {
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
    // With 9 s left and three addresses, the first gets 3 s. If it is refused at once, the second
    // gets about 9 / 2 = 4.5 s, and the last gets whatever remains. The divisor is at least 1
    // because i stays below the size.
    const uint64_t share = LeftUntil(deadline) / (addresses.size() - i);
    int socket = ::socket(addresses[i].ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0) {
      why = SystemError(errno);
      continue;
    }
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&addresses[i]), lengths[i]) == 0) {
      return socket;
    }
    // EINPROGRESS is the normal answer of a non-blocking connect that has started; other errors
    // end this address and the next one is tried.
    if (errno != EINPROGRESS) {
      why = SystemError(errno);
      CloseSocket(socket);
      continue;
    }
    const uint64_t shareEnds = DeadlineAfter(share);
    short came = 0;
    while (came == 0 && !stopped()) {
      const uint64_t left = LeftUntil(shareEnds);
      if (left == 0) break;
      came = PollOne(socket, POLLOUT, std::min(left, kStopAskedEveryUs));
    }
    if (came == 0) {
      CloseSocket(socket);
      if (stopped()) {
        error = givenUp;
        return std::nullopt;
      }
      why = "no answer within " + Seconds(timeoutUs);
      continue;
    }
    int failed = 0;
    socklen_t length = sizeof failed;
    // Becoming writable only means that the attempt is over. SO_ERROR tells how it ended, with 0
    // for a connection that stands.
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &failed, &length) != 0) failed = errno;
    if (failed == 0) return socket;
    why = SystemError(failed);
    CloseSocket(socket);
  }
  // The reason is that of the last address tried: if the first gave no answer and the second was
  // refused, the line says refused.
  error = cannotReach + why;
  return std::nullopt;
}

}  // namespace pc::net
