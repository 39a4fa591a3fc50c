// A Link over a connected TCP socket, for a direct duel and for the native programs' way to
// the relay. POSIX sockets and poll alone.
//
// The other machine is not trusted: every frame goes through FrameReader before it is used,
// and whatever goes wrong ends in one printable line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/net/link.h"
#include "hosts/net/protocol.h"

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
  bool SendWithNext(const Frame& frame) override;
  bool Push() override;
  // A frame already read, else whatever comes within `timeoutUs`. The end of the stream, an
  // error of the socket or a frame FrameReader refuses fail the link with one line in
  // `failure`, now and on every later call.
  std::optional<Frame> Receive(uint64_t timeoutUs, std::string& failure) override;

  // Waits up to `timeoutUs` for everything sent to be written to the socket; true when it was.
  bool Flush(uint64_t timeoutUs);
  // Closes in order: writes what is left (the last frame, a Refuse or a Bye), says that nothing
  // more will come, and reads and drops what still arrives until the other machine closes too
  // or `timeoutUs` passed, so that the other machine gets the last frame rather than a reset.
  // The link has failed afterwards ("the connection was closed here").
  void Close(uint64_t timeoutUs) override;
  // One step of Close that waits for nothing, for a caller that serves other connections
  // meanwhile and sleeps on Descriptor: writes what the socket takes, says that nothing more
  // will come once everything is written, and reads and drops what arrived. True once the
  // other machine has closed too or the link failed; the caller gives up waiting for that when
  // it likes (destroying the link closes the socket).
  bool CloseStep();
  int Descriptor() const override { return failed_ ? -1 : socket_; }
  bool FarEndClosed() const override { return farEndClosed_; }

  bool Failed() const { return failed_; }
  const std::string& Failure() const { return failure_; }
  std::size_t Unsent() const { return out_.size() - outStart_; }
  // The other machine's address, "1.2.3.4" or "2001:db8::1" ("?" when the socket cannot say).
  const std::string& Peer() const { return peer_; }
  // Who is at the other end, for the lines that say how the link failed: "the other player"
  // unless the one who made the link says otherwise ("the relay"), so that a failure is
  // blamed on whoever it was.
  void NameFarEnd(std::string who) { farEnd_ = std::move(who); }

 private:
  void Fail(std::string line);
  // "the connection failed: WHY", naming the far end where it is not the other player.
  std::string FailureLine(std::string_view why) const;
  bool Append(const Frame& frame);  // to what goes with the next write; false once failed
  bool WriteOut();                  // false once the link has failed
  void ReadIn();
  std::optional<Frame> TakeFrame();

  int socket_;
  bool shut_ = false;  // nothing more goes out (CloseStep)
  std::string peer_;
  std::vector<uint8_t> out_;
  std::size_t outStart_ = 0;  // where the unsent bytes begin in out_
  FrameReader reader_;
  bool failed_ = false;
  std::string failure_;
  std::string farEnd_ = "the other player";
  bool farEndClosed_ = false;
};

}  // namespace pc::net
