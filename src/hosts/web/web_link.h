// The page's connection to the relay of its own site (pojedynek-relay, path /relay): a
// WebSocket that the page (web/page.js) owns. The program hands it whole frames to send, one
// message each, and takes what came out of the page's queue of received bytes, which it reads
// with a FrameReader like every other link. A wait for frames gives the browser its turn in
// short sleeps (page::Sleep under Asyncify, on time while the page is hidden), so the socket's
// events run meanwhile.
//
// The relay and whoever it passes on are not trusted: a frame the reader refuses, a socket that
// closes, more waiting to be sent than the relay takes or more received than the program can
// read fail the link with one line, now and on every later call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "hosts/net/link.h"
#include "hosts/net/protocol.h"

namespace pc::web {

class WebSocketLink final : public net::Link {
 public:
  // The longest sleep of a wait for frames, between looks at the page's queue; a wait that has
  // gone on for kLongWaitUs (a room waiting for its player) looks less often, so that an idle
  // page costs little.
  static constexpr uint64_t kStepUs = 4000;
  static constexpr uint64_t kLongWaitUs = 100'000;
  static constexpr uint64_t kLongWaitStepUs = 25'000;
  // More than this waiting in the browser to be sent means the relay does not read.
  static constexpr std::size_t kLargestUnsentBytes = 64 * 1024;
  // More than this received and not yet read by the program: the other side floods the page.
  static constexpr std::size_t kLargestUnreadBytes = 8 * 1024 * 1024;

  // Asks the page to connect to its site's relay and waits up to `timeoutUs` for the socket to
  // open: the link, or nothing and one line in `error`. One link at a time: the page has one
  // socket.
  static std::unique_ptr<WebSocketLink> Connect(uint64_t timeoutUs, std::string& error);
  ~WebSocketLink() override;  // closes the socket
  WebSocketLink(const WebSocketLink&) = delete;
  WebSocketLink& operator=(const WebSocketLink&) = delete;

  // The relay's address, ws(s)://HOST/relay of the page's site.
  static std::string Address();

  bool Send(const net::Frame& frame) override;
  std::optional<net::Frame> Receive(uint64_t timeoutUs, std::string& failure) override;
  // Closes the socket; what was sent before still goes (the browser sends it before the close).
  // The link has failed afterwards.
  void Close(uint64_t timeoutUs) override;

  bool Failed() const { return failed_; }
  const std::string& Failure() const { return failure_; }

 private:
  WebSocketLink() = default;
  void Fail(std::string line);
  // The next frame out of what the page holds, or nothing when no frame is complete.
  std::optional<net::Frame> TakeFrame();

  net::FrameReader reader_;
  bool failed_ = false;
  std::string failure_;
};

}  // namespace pc::web
