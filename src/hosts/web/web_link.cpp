#include "hosts/web/web_link.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <vector>

#include "hosts/web/page_bridge.h"

namespace pc::web {

namespace {

// What the page says of its socket (the numbers of page::SocketState()).
enum class SocketState : uint8_t {
  kConnecting = 0,
  kOpen = 1,
  kClosed = 2,       // closed after it was open
  kUnreachable = 3,  // closed before it opened
  kFlooded = 4,      // closed by the page: more came than the program read
};

SocketState StateOfSocket() { return static_cast<SocketState>(page::SocketState()); }

// The lines of a link that failed, in the words of the desktop's link to the relay
// (hosts/net/tcp_link.h, NameFarEnd): the page's socket goes to the relay, and what fails is
// the relay's connection, not the other player's.
constexpr const char* kClosedLine = "the relay closed the connection";
constexpr const char* kFloodedLine =
    "the connection to the relay failed: more came than the page can read";

uint64_t RealNowUs() { return static_cast<uint64_t>(emscripten_get_now() * 1000.0); }

// The link runs only for a duel over the network: its sleeps keep their time while the page is
// hidden.
void SleepUs(uint64_t us) { page::Sleep(static_cast<double>((us + 999) / 1000), true); }

}  // namespace

std::unique_ptr<WebSocketLink> WebSocketLink::Connect(uint64_t timeoutUs, std::string& error) {
  page::SocketOpen(kLargestUnreadBytes);
  const uint64_t start = RealNowUs();
  for (;;) {
    const SocketState state = StateOfSocket();
    if (state == SocketState::kOpen) return std::unique_ptr<WebSocketLink>(new WebSocketLink());
    if (state != SocketState::kConnecting) {
      error = "cannot reach the relay at " + Address();
      break;
    }
    if (RealNowUs() - start >= timeoutUs) {
      error = "cannot reach the relay at " + Address() + " within " +
              std::to_string(timeoutUs / 1000000) + " s";
      break;
    }
    SleepUs(kStepUs);
  }
  page::SocketClose();
  return nullptr;
}

std::string WebSocketLink::Address() { return page::SocketAddress(); }

WebSocketLink::~WebSocketLink() { page::SocketClose(); }

void WebSocketLink::Close(uint64_t /*timeoutUs*/) { Fail("the connection was closed here"); }

void WebSocketLink::Fail(std::string line) {
  if (failed_) return;
  failed_ = true;
  failure_ = std::move(line);
  page::SocketClose();
}

bool WebSocketLink::Send(const net::Frame& frame) {
  if (failed_) return false;
  const std::vector<uint8_t> bytes = net::Encode(frame);
  const int unsent = page::SocketSend(bytes);
  if (unsent < 0) {
    // Closed meanwhile: what it sent before it went may say why (a Refuse, a Bye).
    Fail(StateOfSocket() == SocketState::kFlooded ? kFloodedLine : kClosedLine);
    return false;
  }
  if (static_cast<std::size_t>(unsent) > kLargestUnsentBytes) {
    Fail("the connection to the relay failed: the relay takes nothing of what is sent (" +
         std::to_string(unsent) + " bytes wait)");
    return false;
  }
  return true;
}

std::optional<net::Frame> WebSocketLink::TakeFrame() {
  std::array<uint8_t, 4096> chunk{};
  for (;;) {
    net::FrameReader::Result next = reader_.Next();
    if (next.frame) return std::move(next.frame);
    if (next.Failed()) {
      Fail("the relay sent a bad frame: " + next.error);
      return std::nullopt;
    }
    // No whole frame yet: the next piece of what came, so that the reader holds no more than
    // a piece and one frame.
    const int got = page::SocketTake(chunk);
    if (got <= 0) return std::nullopt;
    reader_.Feed(std::span<const uint8_t>(chunk.data(), static_cast<std::size_t>(got)));
  }
}

std::optional<net::Frame> WebSocketLink::Receive(uint64_t timeoutUs, std::string& failure) {
  const uint64_t start = RealNowUs();
  for (;;) {
    if (!failed_) {
      // What came before the socket closed is read first: its last frame says why.
      if (std::optional<net::Frame> frame = TakeFrame()) return frame;
    }
    if (!failed_) {
      switch (StateOfSocket()) {
        case SocketState::kConnecting:
        case SocketState::kOpen:
          break;
        case SocketState::kFlooded:
          Fail(kFloodedLine);
          break;
        case SocketState::kClosed:
        case SocketState::kUnreachable:
          Fail(kClosedLine);
          break;
      }
    }
    if (failed_) {
      failure = failure_;
      return std::nullopt;
    }
    const uint64_t waited = RealNowUs() - start;
    if (waited >= timeoutUs) return std::nullopt;
    SleepUs(std::min(waited < kLongWaitUs ? kStepUs : kLongWaitStepUs, timeoutUs - waited));
  }
}

}  // namespace pc::web
