/*
 * Small wrappers over POSIX socket calls that hold no state and turn failures into plain values, 0
 * from the poll and "?" from the address functions, so that callers go on without an error path.
 */
#include "hosts/net/sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace pc::net {

int PollMs(uint64_t us) {
  // Dividing first cannot overflow, as adding 999 to a huge wait could: 1500 us gives 1 + 1 = 2
  // ms.
  const uint64_t ms = us / 1000 + (us % 1000 != 0 ? 1 : 0);
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

short PollOne(int socket, short events, uint64_t timeoutUs) {
  pollfd entry{socket, events, 0};
  const int ready = ::poll(&entry, 1, PollMs(timeoutUs));
  // A failed or interrupted poll looks like a timeout here, so a caller that must wait longer
  // checks its own deadline and polls again.
  return ready > 0 ? entry.revents : 0;
}

std::string SystemError(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

std::string AddressText(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) return "?";
  } else if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
      in_addr v4;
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

std::string PeerOf(int socket) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "?";
  return AddressText(reinterpret_cast<const sockaddr*>(&address));
}

void CloseSocket(int& socket) {
  if (socket >= 0) ::close(socket);
  // The -1 makes a second call harmless; otherwise it could close a descriptor reused since.
  socket = -1;
}

}  // namespace pc::net
