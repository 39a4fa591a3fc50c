#include "hosts/net/handshake.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "hosts/net/deadline.h"

namespace pc::net {
namespace {

// The data files by name, in the order of Hello's sums.
struct ManifestRow {
  std::string_view file;
  uint16_t sum;
};
constexpr ManifestRow kManifest[] = {
#include "flow/data_manifest.inc"
};
static_assert(std::size(kManifest) == kDataFiles, "Hello carries one sum for each data file");

constexpr uint64_t kStopAskedEveryUs = 1'000'000;
// The joining machine answers no more Pings than this before Start: an opening machine that
// pings for ever is as good as silent.
constexpr int kMostPings = 64;

}  // namespace

uint64_t ChosenDelayUs(uint64_t roundTripUs) {
  const uint64_t least = std::max(roundTripUs, kLeastChosenDelayUs);
  const uint64_t steps = least / kDelayStepUs + (least % kDelayStepUs != 0 ? 1 : 0);
  return std::min<uint64_t>(steps * kDelayStepUs, kGreatestDelayUs);
}

std::string DifferenceOf(const Hello& mine, const Hello& theirs) {
  const std::string lead = "the machines differ: ";
  if (mine.build != theirs.build) {
    return lead + "the build, '" + mine.build + "' here, '" + theirs.build + "' there";
  }
  for (std::size_t i = 0; i < kDataFiles; ++i) {
    if (mine.sums[i] != theirs.sums[i]) {
      return lead + "the data file " + std::string(kManifest[i].file) + " (sum " +
             std::to_string(mine.sums[i]) + " here, " + std::to_string(theirs.sums[i]) + " there)";
    }
  }
  if (mine.xmsPresent != theirs.xmsPresent) {
    return lead + "extended memory (XMS), " + (mine.xmsPresent ? "present" : "none") + " here, " +
           (theirs.xmsPresent ? "present" : "none") + " there";
  }
  if (mine.xmsPresent && mine.xmsKb != theirs.xmsKb) {
    return lead + "the size of extended memory (XMS), " + std::to_string(mine.xmsKb) +
           " KB here, " + std::to_string(theirs.xmsKb) + " KB there";
  }
  if (mine.xmsPresent && mine.xmsHandles != theirs.xmsHandles) {
    return lead + "the extended memory (XMS) handles, " + std::to_string(mine.xmsHandles) +
           " here, " + std::to_string(theirs.xmsHandles) + " there";
  }
  if (mine.heapBytes != theirs.heapBytes) {
    return lead + "the heap, " + std::to_string(mine.heapBytes) + " bytes here, " +
           std::to_string(theirs.heapBytes) + " bytes there";
  }
  return {};
}

namespace {

void Say(const std::function<void(std::string_view)>& say, const std::string& line) {
  if (say) say(line);
}

std::string FrameName(const Frame& frame) { return std::string(NameOf(TypeOf(frame))); }

}  // namespace

std::string HelloFault(const Frame& frame, Role wanted) {
  const auto* hello = std::get_if<Hello>(&frame);
  if (hello == nullptr) return "its first frame is a " + FrameName(frame) + ", not a Hello";
  if (hello->version != kProtocolVersion) {
    return "it speaks protocol version " + std::to_string(hello->version) + ", this game " +
           std::to_string(kProtocolVersion);
  }
  if (hello->role != wanted) {
    return wanted == Role::kJoins ? "it opens a game too (a Hello of role opens)"
                                  : "it joins too (a Hello of role joins): nobody opened a game";
  }
  return {};
}

namespace {

// The end of a connection that cannot go on: the other machine is told why, then it is closed.
void Refused(Link& link, const std::string& reason, uint64_t closeUs) {
  link.Send(Refuse{FitReason(reason)});
  link.Close(closeUs);
}

}  // namespace

std::string Unexpected(const Frame& frame, std::string_view waitingFor) {
  if (const auto* refuse = std::get_if<Refuse>(&frame)) {
    return "the other player refused the game: " + refuse->reason;
  }
  if (const auto* bye = std::get_if<Bye>(&frame)) return "the other player left: " + bye->reason;
  return "the other player sent a " + FrameName(frame) + " frame " + std::string(waitingFor);
}

std::string FailureOf(Link& link) {
  std::string failure;
  while (link.Receive(0, failure)) {
  }
  return failure.empty() ? "the connection to the other player was lost" : failure;
}

std::optional<uint64_t> MeasureRoundTrip(Link& link, const HandshakeTimes& times,
                                         std::string& why) {
  uint64_t longest = 0;
  const uint64_t base = NowUs();
  for (int i = 0; i < kPings; ++i) {
    const uint64_t token = base ^ (static_cast<uint64_t>(i + 1) << 56);
    const uint64_t sentUs = NowUs();
    if (!link.Send(Ping{token})) {
      why = FailureOf(link);
      return std::nullopt;
    }
    std::string failure;
    const std::optional<Frame> frame = link.Receive(times.pongUs, failure);
    if (!frame) {
      why = !failure.empty()
                ? failure
                : "the other player did not answer a Ping within " + Seconds(times.pongUs);
      return std::nullopt;
    }
    const auto* pong = std::get_if<Pong>(&*frame);
    if (pong == nullptr) {
      why = Unexpected(*frame, "instead of a Pong");
      return std::nullopt;
    }
    if (pong->token != token) {
      why = "the other player answered a Ping with the wrong token";
      return std::nullopt;
    }
    longest = std::max(longest, NowUs() - sentUs);
  }
  return longest;
}

std::string DelayFault(std::optional<uint64_t> delayUs) {
  if (!delayUs || (*delayUs >= kLeastDelayUs && *delayUs <= kGreatestDelayUs)) return {};
  return "the input delay " + std::to_string(*delayUs) + " us is not within " +
         std::to_string(kLeastDelayUs) + ".." + std::to_string(kGreatestDelayUs);
}

std::optional<DuelStart> OpenGame(Listener& listener, const Hello& mine,
                                  std::optional<uint64_t> delayUs,
                                  const std::function<void(std::string_view)>& say,
                                  std::string& error, const HandshakeTimes& times) {
  if (error = DelayFault(delayUs); !error.empty()) return std::nullopt;
  Hello opener = mine;
  opener.role = Role::kOpens;
  const uint64_t waitDeadline = times.waitUs == 0 ? UINT64_MAX : DeadlineAfter(times.waitUs);
  for (;;) {
    if (times.stopRequested && times.stopRequested()) {
      error = "the game was closed before the other player joined";
      return std::nullopt;
    }
    const uint64_t left = LeftUntil(waitDeadline);
    if (left == 0) {
      error = "nobody joined the game within " + Seconds(times.waitUs);
      return std::nullopt;
    }
    const std::optional<int> socket = listener.Accept(std::min(left, kStopAskedEveryUs));
    if (!socket) continue;
    auto link = std::make_unique<TcpLink>(*socket);

    std::string failure;
    const std::optional<Frame> first = link->Receive(times.helloUs, failure);
    std::string refusal;
    if (!first) {
      refusal = !failure.empty() ? failure : "no Hello within " + Seconds(times.helloUs);
    } else {
      refusal = HelloFault(*first, Role::kJoins);
    }
    if (!refusal.empty()) {
      Say(say, "refused a connection from " + link->Peer() + ": " + refusal);
      Refused(*link, refusal, times.closeUs);
      continue;
    }
    const Hello& theirs = std::get<Hello>(*first);
    link->Send(opener);
    if (std::string difference = DifferenceOf(opener, theirs); !difference.empty()) {
      Refused(*link, difference, times.closeUs);
      error = std::move(difference);
      return std::nullopt;
    }

    std::string why;
    const std::optional<uint64_t> roundTripUs = MeasureRoundTrip(*link, times, why);
    if (!roundTripUs) {
      // A player whose connection broke can join again; the game goes on waiting.
      Say(say, "gave up the connection from " + link->Peer() + ": " + why);
      Refused(*link, why, times.closeUs);
      continue;
    }
    const uint64_t delay = delayUs ? *delayUs : ChosenDelayUs(*roundTripUs);
    if (!link->Send(Start{static_cast<uint32_t>(delay)})) {
      Say(say, "gave up the connection from " + link->Peer() + ": " + link->Failure());
      continue;
    }
    return DuelStart{std::move(link), Seat::kLeft, delay, opener.startClockCs, *roundTripUs};
  }
}

std::optional<DuelStart> JoinGame(std::unique_ptr<TcpLink> link, const Hello& mine,
                                  const std::function<void(std::string_view)>& say,
                                  std::string& error, const HandshakeTimes& times) {
  Say(say, "connected to " + link->Peer() + ", waiting for the other player's answer");
  Hello joiner = mine;
  joiner.role = Role::kJoins;
  link->Send(joiner);

  return AnswerOpener(std::move(link), joiner, error, times);
}

std::optional<DuelStart> AnswerOpener(std::unique_ptr<Link> link, const Hello& joiner,
                                      std::string& error, const HandshakeTimes& times) {
  auto give = [&](std::string line, bool tell) -> std::optional<DuelStart> {
    if (tell) {
      Refused(*link, line, times.closeUs);
    } else {
      link->Close(times.closeUs);
    }
    error = std::move(line);
    return std::nullopt;
  };
  auto silence = [&](const std::string& failure) {
    return !failure.empty() ? failure
                            : "nothing came from the other player for " + Seconds(times.answerUs);
  };

  std::string failure;
  const std::optional<Frame> first = link->Receive(times.answerUs, failure);
  if (!first) return give(silence(failure), false);
  if (std::holds_alternative<Refuse>(*first)) return give(Unexpected(*first, ""), false);
  if (std::string fault = HelloFault(*first, Role::kOpens); !fault.empty()) {
    return give("the other player cannot play: " + fault, true);
  }
  const Hello theirs = std::get<Hello>(*first);
  if (std::string difference = DifferenceOf(joiner, theirs); !difference.empty()) {
    return give(std::move(difference), true);
  }

  uint64_t lastPingUs = 0, roundTripUs = 0;
  for (int pings = 0;;) {
    const std::optional<Frame> frame = link->Receive(times.answerUs, failure);
    if (!frame) return give(silence(failure), false);
    if (std::holds_alternative<Ping>(*frame)) {
      if (++pings > kMostPings) {
        return give("the other player sent more than " + std::to_string(kMostPings) +
                        " Pings without starting the game",
                    true);
      }
      // The opening machine pings again as soon as the last Pong came: the time between two
      // Pings is its round trip.
      const uint64_t now = NowUs();
      if (lastPingUs != 0) roundTripUs = std::max(roundTripUs, now - lastPingUs);
      lastPingUs = now;
      link->Send(Pong{std::get<Ping>(*frame).token});
      continue;
    }
    if (const auto* start = std::get_if<Start>(&*frame)) {
      return DuelStart{std::move(link), Seat::kRight, start->inputDelayUs, theirs.startClockCs,
                       roundTripUs};
    }
    const bool refused =
        std::holds_alternative<Refuse>(*frame) || std::holds_alternative<Bye>(*frame);
    return give(Unexpected(*frame, "before Start"), !refused);
  }
}

}  // namespace pc::net
