// The sockets before a direct duel: the opening machine's listening socket and the joining
// machine's connect (to the other machine or to the relay). POSIX sockets and poll alone; what
// goes wrong is said in one printable line that names what failed, and the caller names the
// option it came from.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ifaddrs;

namespace pc::net {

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
  // The listening socket, readable when a connection waits to be accepted, for a caller that
  // sleeps on it beside the connections it serves.
  int Descriptor() const { return socket_; }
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
// ("cannot reach 'x:1': Connection refused"), which the caller prefixes with the option the
// address came from. `stopRequested`, asked at least every kStopAskedEveryUs, gives the wait up
// ("... the connection was given up") when it says so (the player closed the program).
std::optional<int> Connect(std::string_view hostPort, uint16_t defaultPort, uint64_t timeoutUs,
                           std::string& error, const std::function<bool()>& stopRequested = {});

}  // namespace pc::net
