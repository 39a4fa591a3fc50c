// What the TCP link, the listener and the connect share (tcp_link.cpp, listener.cpp): poll on
// one socket with a timeout, and the words of an address and of a system error. POSIX alone;
// not for the rest of the program.
#pragma once

#include <cstdint>
#include <string>

struct sockaddr;

namespace pc::net {

// poll's timeout in milliseconds, rounded up so that a wait never ends before its time.
int PollMs(uint64_t us);
// Waits for `events` on one socket, up to `timeoutUs`; the events that came (0 when none).
short PollOne(int socket, short events, uint64_t timeoutUs);
// strerror's words, "unknown error" for 0.
std::string SystemError(int error);
// The address of a socket's other end as the player knows it: an IPv4 address that came over
// an IPv6 socket is written as IPv4 ("?" when it is neither).
std::string AddressText(const sockaddr* address);
// The address of a connected socket's other end, "?" when the socket cannot say.
std::string PeerOf(int socket);
// Closes the socket, if any, and forgets it.
void CloseSocket(int& socket);

}  // namespace pc::net
