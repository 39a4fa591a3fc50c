/*
 * Carries frames over a non-blocking TCP socket: outgoing frames are encoded into one buffer and
 * written as far as the socket takes them, while incoming bytes go through the frame reader and
 * come out as frames. Fail is the one way into the failed state: it keeps the first reason, closes
 * the socket and drops the unsent bytes. Receive also writes what waits, so a caller that only
 * receives still gets its own frames out. Both ways of closing finish writing, shut the sending
 * side and then read until the far end closes.
 */
#include "hosts/net/tcp_link.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <utility>

#include "hosts/net/deadline.h"
#include "hosts/net/sockets.h"

namespace pc::net {
namespace {

constexpr std::size_t kReadBytes = 4096;  // read at a time, so the reader holds little more

}  // namespace

// The peer's address is read now because it could not be asked for once Fail has closed the
// socket. An error in the setup leaves a link that has already failed, rather than throwing.
TcpLink::TcpLink(int socket) : socket_(socket), peer_(PeerOf(socket)) {
  const int on = 1;
  const int flags = ::fcntl(socket_, F_GETFL);
  if (flags < 0 || ::fcntl(socket_, F_SETFL, flags | O_NONBLOCK) != 0 ||
      ::fcntl(socket_, F_SETFD, FD_CLOEXEC) != 0 ||
      ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
    Fail(FailureLine(SystemError(errno)));
  }
}

TcpLink::~TcpLink() { CloseSocket(socket_); }

std::string TcpLink::FailureLine(std::string_view why) const {
  const std::string connection =
      farEnd_ == "the other player" ? "the connection" : "the connection to " + farEnd_;
  return connection + " failed: " + std::string(why);
}

void TcpLink::Fail(std::string line) {
  // The first reason wins: Close ends in a Fail of its own, which must not replace an earlier
  // line.
  if (failed_) return;
  failed_ = true;
  failure_ = std::move(line);
  CloseSocket(socket_);
  out_.clear();
  outStart_ = 0;
}

bool TcpLink::WriteOut() {
  while (!failed_ && Unsent() > 0) {
    const ssize_t sent = ::send(socket_, out_.data() + outStart_, Unsent(), MSG_NOSIGNAL);
    if (sent > 0) {
      outStart_ += static_cast<std::size_t>(sent);
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      // The other side may have said its last words before it went: they are read first,
      // and its end (closed, reset) is said rather than this failed write.
      const int error = sent < 0 ? errno : 0;
      // At most 64 reads of 4096 bytes, 256 KB, so a far end that keeps sending cannot hold the
      // loop; a read that adds nothing ends it sooner. The write's error was saved above because
      // these reads set errno anew.
      for (int reads = 0; reads < 64 && !failed_; ++reads) {
        const std::size_t before = reader_.Buffered();
        ReadIn();
        if (reader_.Buffered() == before) break;
      }
      Fail(FailureLine(SystemError(error)));
    }
  }
  if (failed_) return false;
  // Sent bytes are dropped once they make up half the buffer, which keeps the moving cheap: of
  // 1000 bytes, 400 sent only advance outStart_, while 600 sent move the other 400 to the front.
  if (outStart_ == out_.size()) {
    out_.clear();
    outStart_ = 0;
  } else if (outStart_ >= out_.size() / 2) {
    out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(outStart_));
    outStart_ = 0;
  }
  return true;
}

void TcpLink::ReadIn() {
  uint8_t bytes[kReadBytes];
  for (;;) {
    const ssize_t got = ::recv(socket_, bytes, sizeof bytes, 0);
    if (got > 0) {
      reader_.Feed({bytes, static_cast<std::size_t>(got)});
      return;
    }
    if (got == 0) {
      // Marks an orderly end only; a reset takes the error path below and leaves this false.
      if (!failed_) farEndClosed_ = true;
      return Fail(farEnd_ + " closed the connection");
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    return Fail(FailureLine(SystemError(errno)));
  }
}

std::optional<Frame> TcpLink::TakeFrame() {
  FrameReader::Result next = reader_.Next();
  if (next.Failed()) {
    Fail(farEnd_ + " sent a bad frame: " + next.error);
    return std::nullopt;
  }
  return std::move(next.frame);
}

bool TcpLink::Send(const Frame& frame) { return Append(frame) && Push(); }

bool TcpLink::SendWithNext(const Frame& frame) {
  if (!Append(frame)) return false;
  // Held no further than the bound of what may wait.
  return Unsent() <= kLargestUnsentBytes || Push();
}

bool TcpLink::Append(const Frame& frame) {
  if (failed_) return false;
  const std::vector<uint8_t> bytes = Encode(frame);
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  return true;
}

bool TcpLink::Push() {
  if (failed_) return false;
  if (Unsent() == 0) return true;
  if (!WriteOut()) return false;
  // Checked after the write, so only what the socket would not take counts: 65536 bytes may wait,
  // 65537 fail the link.
  if (Unsent() > kLargestUnsentBytes) {
    Fail(FailureLine(farEnd_ + " takes nothing of what is sent (") + std::to_string(Unsent()) +
         " bytes waiting)");
    return false;
  }
  return true;
}

// An empty result means a timeout when `failure` is untouched, and a failed link when it is filled
// in.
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
    if (left == 0) {
      // A look and no wait: the socket never blocks, so a read is the look (one call, not a
      // poll and a read).
      ReadIn();
      continue;
    }
    // POLLOUT is asked for only while bytes wait: a socket with room is writable at once, and the
    // poll would return without waiting.
    const short events = Unsent() > 0 ? POLLIN | POLLOUT : POLLIN;
    const short came = PollOne(socket_, events, left);
    // A hangup or an error is read too, since recv is what tells its kind. POLLOUT alone goes
    // round to WriteOut.
    if ((came & (POLLIN | POLLHUP | POLLERR)) != 0) ReadIn();
  }
}

bool TcpLink::Flush(uint64_t timeoutUs) {
  const uint64_t deadline = DeadlineAfter(timeoutUs);
  while (WriteOut() && Unsent() > 0) {
    const uint64_t left = LeftUntil(deadline);
    if (left == 0) return false;
    const short came = PollOne(socket_, POLLOUT, left);
    // Hung up with no room to write: the link fails now instead of waiting out the deadline.
    if ((came & (POLLERR | POLLHUP)) != 0 && (came & POLLOUT) == 0) {
      Fail(FailureLine(SystemError(ECONNRESET)));
    }
  }
  return !failed_;
}

void TcpLink::Close(uint64_t timeoutUs) {
  if (failed_) return;
  const uint64_t deadline = DeadlineAfter(timeoutUs);
  // Writing and draining share one deadline: if the flush takes 300 ms of 500, 200 are left for
  // the far end to close.
  if (Flush(timeoutUs)) {
    ::shutdown(socket_, SHUT_WR);
    uint8_t bytes[kReadBytes];
    for (;;) {
      const uint64_t left = LeftUntil(deadline);
      if (left == 0) break;
      if (PollOne(socket_, POLLIN, left) == 0) continue;
      const ssize_t got = ::recv(socket_, bytes, sizeof bytes, 0);
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
        break;
      }
    }
  }
  Fail("the connection was closed here");
}

// Called again until it returns true; false means that bytes are still unsent or the far end has
// not closed yet.
bool TcpLink::CloseStep() {
  if (failed_) return true;
  if (!WriteOut()) return true;
  if (Unsent() > 0) return false;
  // Remembered across calls, so the sending side is shut once, and only after the last byte was
  // written.
  if (!shut_) {
    ::shutdown(socket_, SHUT_WR);
    shut_ = true;
  }
  uint8_t bytes[kReadBytes];
  for (;;) {
    const ssize_t got = ::recv(socket_, bytes, sizeof bytes, 0);
    if (got > 0) continue;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    Fail("the connection was closed here");
    return true;
  }
}

}  // namespace pc::net
