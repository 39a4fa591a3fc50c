// The transport of a duel over the network: a Link carries frames to the other machine and
// back, whatever is beneath it (a TCP connection, tcp_link.h; the page's WebSocket; a pair of
// queues in the tests). The handshake (handshake.h), the relay's rooms (relay_client.h) and the
// lockstep (lockstep.h) are written on it, and a transport knows none of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hosts/net/protocol.h"

namespace pc::net {

// A duel over the network that could not start or did not end in order (the connection
// refused, lost or silent, the other player gone, the pictures apart) ends the program with this
// exit status, distinct from the game's own and from the run-time error numbers.
inline constexpr int kConnectionStatus = 69;

// The connection to the other machine, frame by frame.
class Link {
 public:
  virtual ~Link() = default;
  // Sends the frame (without waiting for the other machine); false once the link has failed.
  virtual bool Send(const Frame& frame) = 0;
  // Sends the frame with the next Send or Push, in one write with what goes then, where the
  // transport can hold it that long; for a frame that may wait a moment (a picture's check).
  virtual bool SendWithNext(const Frame& frame) { return Send(frame); }
  // Sends what SendWithNext holds; false once the link has failed.
  virtual bool Push() { return true; }
  // The next frame from the other machine, waiting for it up to `timeoutUs` of real time;
  // nothing when none came in time. When the link has failed (closed, an error, a malformed
  // frame) the result is nothing and `failure` says why, in one line.
  virtual std::optional<Frame> Receive(uint64_t timeoutUs, std::string& failure) = 0;
  // Closes in order, giving what was sent up to `timeoutUs` to get through.
  virtual void Close(uint64_t timeoutUs) { (void)timeoutUs; }
  // A descriptor that becomes readable when the other machine has sent more than Receive has
  // given (once Receive found nothing), for a host that sleeps on it beside its own; -1 when
  // the link has none.
  virtual int Descriptor() const { return -1; }
  // The link failed because the far end closed it (rather than an error on the way).
  virtual bool FarEndClosed() const { return false; }
};

}  // namespace pc::net
