// One end of a connection between two machines of a duel, for the tests: what it sends goes
// into the other end's queue. When its queue is empty, Receive gives nothing at once, whatever
// timeout it was asked to wait. A test can make its sends fail, or its link fail (at once, or
// once what was queued has been read: `failAfterQueue`).
#pragma once

#include <deque>
#include <optional>
#include <string>

#include "hosts/net/link.h"
#include "hosts/net/protocol.h"

namespace pc::test {

class QueueLink : public pc::net::Link {
 public:
  QueueLink(std::deque<net::Frame>& out, std::deque<net::Frame>& in) : out_(out), in_(in) {}

  bool Send(const net::Frame& frame) override {
    ++sendCalls;
    if (sendFails) return false;
    out_.push_back(frame);
    return true;
  }
  std::optional<net::Frame> Receive(uint64_t /*timeoutUs*/, std::string& failure) override {
    ++receiveCalls;
    if (in_.empty() || (!receiveFailure.empty() && !failAfterQueue)) {
      failure = receiveFailure;
      return std::nullopt;
    }
    net::Frame frame = in_.front();
    in_.pop_front();
    return frame;
  }
  int Descriptor() const override { return descriptor; }
  bool FarEndClosed() const override { return farEndClosed; }

  bool sendFails = false;
  std::string receiveFailure;  // not empty: the link has failed, with this line
  bool failAfterQueue = false;
  int sendCalls = 0, receiveCalls = 0;
  int descriptor = -1;
  bool farEndClosed = false;  // the failure is the far end's close

 private:
  std::deque<net::Frame>& out_;
  std::deque<net::Frame>& in_;
};

}  // namespace pc::test
