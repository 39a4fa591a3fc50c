/*
 * Brings two machines to the start of a duel. On the opening side OpenGame sleeps in poll over the
 * listener and the connections held by Callers, which steps each one from its Hello through its
 * Pongs and hands back the first link to finish; OpenGame then ends the others, settles the delay
 * and sends Start. On the joining side JoinGame sends its Hello, and AnswerOpener checks the
 * reply, answers Pings and takes Start. MeasureRoundTrip runs the same Ping exchange on a single
 * link, blocking. Both sides judge frames with HelloFault, DifferenceOf and Unexpected.
 */
#include "hosts/net/handshake.h"

#include <poll.h>

#include <algorithm>
#include <utility>
#include <variant>
#include <vector>

#include "hosts/net/deadline.h"
#include "hosts/net/sockets.h"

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
// Only the count is checked here. The order of the rows matters as much: DifferenceOf names the
// file of sums[i] by row i.
static_assert(std::size(kManifest) == kDataFiles, "Hello carries one sum for each data file");

// The joining machine answers no more Pings than this before Start: an opening machine that
// pings for ever is as good as silent.
constexpr int kMostPings = 64;

}  // namespace

// A round trip of 73000 us gives 36500 + 50000 = 86500, which is eight whole steps and a
// remainder, so nine steps: 90000 us. A round trip of 0 gives exactly five steps, 50000 us, with
// nothing to round. The cap comes last, so it also holds for the rounded value.
uint64_t ChosenDelayUs(uint64_t roundTripUs) {
  const uint64_t least = std::max(roundTripUs / 2 + kDelayMarginUs, kLeastChosenDelayUs);
  const uint64_t steps = least / kDelayStepUs + (least % kDelayStepUs != 0 ? 1 : 0);
  return std::min<uint64_t>(steps * kDelayStepUs, kGreatestDelayUs);
}

// With a round trip of 80000 us, 30000 asked is below the 40000 of one way and becomes the chosen
// 90000. Asking 40000 is kept as it is, although it leaves no margin: the chosen delay replaces a
// request only below that limit.
uint64_t DelayToPlay(std::optional<uint64_t> askedUs, uint64_t roundTripUs, const SayLine& say) {
  const uint64_t chosen = ChosenDelayUs(roundTripUs);
  if (!askedUs) return chosen;
  // Below one way, every input would come late: the duel would run in slow motion on both
  // machines, held at every input.
  if (*askedUs >= roundTripUs / 2) return *askedUs;
  if (say) say(DelayRaised(*askedUs, roundTripUs, chosen));
  return chosen;
}

// The checks run in a fixed order and the first mismatch is returned, so a different build hides
// whatever else differs.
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
  // Presence is equal by now, so testing this machine's flag is enough for both. Without extended
  // memory on either side, the size and handle fields are not compared.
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

void Say(const SayLine& say, const Said& line) {
  if (say) say(line);
}

std::string FrameName(const Frame& frame) { return std::string(NameOf(TypeOf(frame))); }

}  // namespace

// An empty result also promises that the frame holds a Hello, which lets callers use
// std::get<Hello> on it without another test.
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

// `waitingFor` appears only in the last line, for a frame that is neither Refuse nor Bye;
// AnswerOpener can therefore pass an empty one for a Refuse.
std::string Unexpected(const Frame& frame, std::string_view waitingFor) {
  if (const auto* refuse = std::get_if<Refuse>(&frame)) {
    return "the other player refused the game: " + refuse->reason;
  }
  if (const auto* bye = std::get_if<Bye>(&frame)) return "the other player left: " + bye->reason;
  return "the other player sent a " + FrameName(frame) + " frame " + std::string(waitingFor);
}

std::string FailureOf(Link& link) {
  std::string failure;
  // Frames already received are read and dropped until Receive has none to give; the reason is
  // whatever it left in `failure` by then.
  while (link.Receive(0, failure)) {
  }
  return failure.empty() ? "the connection to the other player was lost" : failure;
}

bool StopRequested(const HandshakeTimes& times) {
  return times.stopRequested && times.stopRequested();
}

// Nothing returned has three meanings, told apart by the caller: `stopped` set, `failure` filled,
// or neither, which is the timeout. `failure` is not cleared here, so it must come in empty.
std::optional<Frame> ReceiveOrStop(Link& link, uint64_t timeoutUs, const HandshakeTimes& times,
                                   std::string& failure, bool& stopped) {
  const uint64_t deadline = DeadlineAfter(timeoutUs);
  stopped = false;
  for (;;) {
    if (StopRequested(times)) {
      stopped = true;
      return std::nullopt;
    }
    // The wait is cut into slices of at most kStopAskedEveryUs. A slice that covers all the time
    // left is the last one, and its result is returned even when it is nothing.
    const uint64_t left = LeftUntil(deadline);
    std::optional<Frame> frame = link.Receive(std::min(left, kStopAskedEveryUs), failure);
    if (frame || !failure.empty() || left <= kStopAskedEveryUs) return frame;
  }
}

// The shorter of the two limits is taken, so a closeUs already below kStopAskedEveryUs is not
// lengthened by a stop.
uint64_t CloseUs(const HandshakeTimes& times, bool stopped) {
  return stopped ? std::min(times.closeUs, kStopAskedEveryUs) : times.closeUs;
}

std::optional<uint64_t> MeasureRoundTrip(Link& link, const HandshakeTimes& times, std::string& why,
                                         bool& stopped) {
  uint64_t longest = 0;
  const uint64_t base = NowUs();
  stopped = false;
  for (int i = 0; i < kPings; ++i) {
    // The top byte is XORed with 1 to 5 over a fixed base, so the five tokens differ from each
    // other and a Pong repeating an earlier token is not taken for the current one.
    const uint64_t token = base ^ (static_cast<uint64_t>(i + 1) << 56);
    const uint64_t sentUs = NowUs();
    if (!link.Send(Ping{token})) {
      why = FailureOf(link);
      return std::nullopt;
    }
    std::string failure;
    const std::optional<Frame> frame = ReceiveOrStop(link, times.pongUs, times, failure, stopped);
    if (stopped) {
      why = "the game was closed before the other player joined";
      return std::nullopt;
    }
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
    // The longest is kept rather than an average, because the delay has to cover the slow trips
    // too.
    longest = std::max(longest, NowUs() - sentUs);
  }
  return longest;
}

std::string DelayFault(std::optional<uint64_t> delayUs) {
  if (!delayUs || (*delayUs >= kLeastDelayUs && *delayUs <= kGreatestDelayUs)) return {};
  return "the input delay " + std::to_string(*delayUs) + " us is not within " +
         std::to_string(kLeastDelayUs) + ".." + std::to_string(kGreatestDelayUs);
}

namespace {

// A connection the opening machine serves while it waits: its Hello awaited, then its Pongs
// one by one, each step with its own deadline; or, refused, its close.
struct Caller {
  // A caller goes from kHello to kPong, and from either to kClosing when refused. `deadlineUs`
  // belongs to the current step; in kClosing it is when the close is cut short. A null `link`
  // marks an entry for Serve to erase.
  enum class Step : uint8_t { kHello, kPong, kClosing };
  std::unique_ptr<TcpLink> link;
  Step step = Step::kHello;
  uint64_t deadlineUs = 0;
  int pongs = 0;  // Pongs answered
  uint64_t token = 0, sentUs = 0, longestUs = 0;
};

// The opening machine's side of the handshake over several connections at once.
class Callers {
 public:
  // The three arguments are kept by reference, so they must outlive this object; in OpenGame they
  // are its own local and its parameters.
  Callers(const Hello& opener, const SayLine& say, const HandshakeTimes& times)
      : opener_(opener), say_(say), times_(times) {}

  // Refused connections whose close is still under way count towards the limit until Serve erases
  // them.
  bool Full() const { return callers_.size() >= kMostCallers; }

  void Take(int socket) {
    Caller caller;
    caller.link = std::make_unique<TcpLink>(socket);
    if (Full()) {
      RefuseCaller(caller, false,
                   "the game is busy with " + std::to_string(kMostCallers) + " connections");
      return;  // closed now, without waiting for the other end
    }
    caller.deadlineUs = DeadlineAfter(times_.helloUs);
    // Entries join the list with a link, and Serve erases those that lost it, so between calls no
    // entry has a null link. EndAll and Poll rely on this.
    callers_.push_back(std::move(caller));
  }

  // The descriptors to sleep on beside the listener, and the nearest deadline.
  void Poll(std::vector<pollfd>& entries, uint64_t& deadlineUs) const {
    for (const Caller& caller : callers_) {
      const int socket = caller.link->Descriptor();
      if (socket < 0) continue;
      // POLLOUT is asked for only while bytes are unsent. A socket is writable nearly all the
      // time, so asking without need would end each poll at once and spin the loop.
      const short events = caller.link->Unsent() > 0 ? POLLIN | POLLOUT : POLLIN;
      entries.push_back({socket, events, 0});
      deadlineUs = std::min(deadlineUs, caller.deadlineUs);
    }
  }

  // Takes what each connection sent and what its deadline says; the one that finished the
  // handshake, its round trip in `roundTripUs`, when one has.
  std::unique_ptr<TcpLink> Serve(uint64_t& roundTripUs) {
    std::unique_ptr<TcpLink> seated;
    for (Caller& caller : callers_) {
      // Once one is seated the test stops short of Step, so at most one connection wins in a pass
      // and the rest keep their state for EndAll.
      if (!seated && Step(caller)) {
        roundTripUs = caller.longestUs;
        seated = std::move(caller.link);
      }
    }
    // The seated connection goes too, since moving its link out left a null pointer behind.
    std::erase_if(callers_, [](const Caller& c) { return c.link == nullptr; });
    return seated;
  }

  // The seat is taken (or the wait is over): the connections still in their handshake are
  // told so; none is waited for.
  void EndAll(const std::string& why) {
    for (Caller& caller : callers_) {
      if (caller.step != Caller::Step::kClosing) {
        RefuseCaller(caller, false, why);
      } else if (caller.link) {
        caller.link->CloseStep();
      }
    }
    // Destroying the links here is what spares the wait: each has had one CloseStep, finished or
    // not.
    callers_.clear();
  }

 private:
  // The refusal of one connection: its line said, a Refuse with why, and its close begun.
  void RefuseCaller(Caller& caller, bool gaveUp, const std::string& why) {
    Say(gaveUp, *caller.link, why);
    caller.link->Send(Refuse{FitReason(why)});
    caller.step = Caller::Step::kClosing;
    caller.deadlineUs = DeadlineAfter(times_.closeUs);
    if (caller.link->CloseStep()) caller.link.reset();
  }

  void Say(bool gaveUp, const TcpLink& link, const std::string& why) const {
    if (say_) say_(RefusedCaller(link.Peer(), gaveUp, why));
  }

  void SendPing(Caller& caller) {
    caller.token = NowUs() ^ (static_cast<uint64_t>(caller.pongs + 1) << 56);
    caller.sentUs = NowUs();
    // Each Ping gets a fresh deadline. With the default times a slow but valid caller may take 5 s
    // for its Hello and five times 5 s for its Pongs, 30 s in all.
    caller.deadlineUs = DeadlineAfter(times_.pongUs);
    caller.link->Send(Ping{caller.token});
  }

  // One step of one connection; true when its handshake has finished (Start sent).
  bool Step(Caller& caller) {
    TcpLink& link = *caller.link;
    if (caller.step == Caller::Step::kClosing) {
      if (link.CloseStep() || LeftUntil(caller.deadlineUs) == 0) caller.link.reset();
      return false;
    }
    std::string failure;
    for (;;) {
      // A zero timeout takes only what has already come, so one slow connection cannot hold up the
      // others.
      std::optional<Frame> frame = link.Receive(0, failure);
      if (!frame) break;
      if (caller.step == Caller::Step::kHello) {
        if (std::string fault = HelloFault(*frame, Role::kJoins); !fault.empty()) {
          RefuseCaller(caller, false, fault);
          return false;
        }
        // The Hello goes out before the comparison, so a joining machine that differs can name the
        // difference from its own side as well as read the Refuse.
        link.Send(opener_);
        if (std::string difference = DifferenceOf(opener_, std::get<Hello>(*frame));
            !difference.empty()) {
          RefuseCaller(caller, false, difference);
          return false;
        }
        // The step changes before the loop goes on, so the next frame of this connection is judged
        // as a Pong, not as a second Hello.
        caller.step = Caller::Step::kPong;
        SendPing(caller);
        continue;
      }
      const auto* pong = std::get_if<Pong>(&*frame);
      std::string why;
      if (pong == nullptr) {
        why = Unexpected(*frame, "instead of a Pong");
      } else if (pong->token != caller.token) {
        why = "the other player answered a Ping with the wrong token";
      }
      if (!why.empty()) {
        RefuseCaller(caller, true, why);
        return false;
      }
      caller.longestUs = std::max(caller.longestUs, NowUs() - caller.sentUs);
      // The fifth Pong finishes the measurement. Start is left to OpenGame, which needs the
      // longest round trip to settle the delay.
      if (++caller.pongs == kPings) return true;
      SendPing(caller);
    }
    if (!failure.empty()) {
      // The connection is gone: nobody to tell.
      Say(caller.step != Caller::Step::kHello, link, failure);
      caller.link.reset();
      return false;
    }
    // The deadline is looked at only after the waiting frames were taken, so an answer that is
    // already here counts even if this pass runs late.
    if (LeftUntil(caller.deadlineUs) > 0) return false;
    if (caller.step == Caller::Step::kHello) {
      RefuseCaller(caller, false, "no Hello within " + Seconds(times_.helloUs));
    } else {
      // A player whose connection broke can join again; the game goes on waiting.
      RefuseCaller(caller, true,
                   "the other player did not answer a Ping within " + Seconds(times_.pongUs));
    }
    return false;
  }

  const Hello& opener_;
  const SayLine& say_;
  const HandshakeTimes& times_;
  std::vector<Caller> callers_;
};

}  // namespace

std::optional<DuelStart> OpenGame(Listener& listener, const Hello& mine,
                                  std::optional<uint64_t> delayUs, const SayLine& say,
                                  std::string& error, const HandshakeTimes& times) {
  // A delay out of range fails before anyone is served.
  if (error = DelayFault(delayUs); !error.empty()) return std::nullopt;
  Hello opener = mine;
  opener.role = Role::kOpens;
  const uint64_t waitDeadline = times.waitUs == 0 ? UINT64_MAX : DeadlineAfter(times.waitUs);
  Callers callers(opener, say, times);
  std::vector<pollfd> entries;
  for (;;) {
    if (StopRequested(times)) {
      callers.EndAll("the game was closed");
      error = "the game was closed before the other player joined";
      return std::nullopt;
    }
    if (LeftUntil(waitDeadline) == 0) {
      callers.EndAll("nobody joined in time");
      error = "nobody joined the game within " + Seconds(times.waitUs);
      return std::nullopt;
    }
    // The list is rebuilt for each pass because callers come and go. The listener stays at index
    // 0, where its revents are read below.
    entries.assign(1, pollfd{listener.Descriptor(), POLLIN, 0});
    // Even with no traffic the sleep ends within kStopAskedEveryUs, so a stop is noticed; Poll may
    // only bring the deadline nearer.
    uint64_t deadline = std::min(waitDeadline, DeadlineAfter(kStopAskedEveryUs));
    callers.Poll(entries, deadline);
    ::poll(entries.data(), entries.size(), PollMs(LeftUntil(deadline)));
    if ((entries[0].revents & POLLIN) != 0) {
      // Every connection that waits, so that none waits behind another. The first Accept
      // may pause (out of descriptors the listener stays readable: no spinning); the rest
      // take only what is there.
      uint64_t pauseUs = kStopAskedEveryUs;
      while (const std::optional<int> socket = listener.Accept(std::exchange(pauseUs, 0))) {
        callers.Take(*socket);
      }
    }
    uint64_t roundTripUs = 0;
    // Serve runs after a poll that merely timed out as well, since expired callers are found
    // there.
    std::unique_ptr<TcpLink> link = callers.Serve(roundTripUs);
    if (!link) continue;
    callers.EndAll("the game has begun with another player");
    const uint64_t delay = DelayToPlay(delayUs, roundTripUs, say);
    // On either path the delay is at most kGreatestDelayUs: DelayFault checked the one asked for,
    // and ChosenDelayUs caps its own. If Start cannot be sent the link is dropped and the wait
    // goes on with an empty list of callers.
    if (!link->Send(Start{static_cast<uint32_t>(delay)})) {
      Say(say, RefusedCaller(link->Peer(), true, link->Failure()));
      continue;
    }
    return DuelStart{std::move(link), Seat::kLeft, delay, opener.startClockCs, roundTripUs};
  }
}

std::optional<DuelStart> JoinGame(std::unique_ptr<TcpLink> link, const Hello& mine,
                                  const SayLine& say, std::string& error,
                                  const HandshakeTimes& times) {
  Say(say, ConnectedTo(link->Peer()));
  Hello joiner = mine;
  joiner.role = Role::kJoins;
  // The joining machine speaks first: the opening one sends its own Hello only in reply to a good
  // one.
  link->Send(joiner);

  return AnswerOpener(std::move(link), joiner, error, times);
}

std::optional<DuelStart> AnswerOpener(std::unique_ptr<Link> link, const Hello& joiner,
                                      std::string& error, const HandshakeTimes& times) {
  bool stopped = false;
  // Every failure below leaves through here, so the link is closed and `error` filled each time.
  // `tell` sends a Refuse first. `stopped` is captured by reference, so the close time follows its
  // value at the moment of the call.
  auto give = [&](std::string line, bool tell) -> std::optional<DuelStart> {
    if (tell) {
      Refused(*link, line, CloseUs(times, stopped));
    } else {
      link->Close(CloseUs(times, stopped));
    }
    error = std::move(line);
    return std::nullopt;
  };
  const std::string closed = "the game was closed before the duel started";
  auto silence = [&](const std::string& failure) {
    return !failure.empty() ? failure
                            : "nothing came from the other player for " + Seconds(times.answerUs);
  };

  std::string failure;
  const std::optional<Frame> first = ReceiveOrStop(*link, times.answerUs, times, failure, stopped);
  if (stopped) return give(closed, false);
  if (!first) return give(silence(failure), false);
  // Tested before HelloFault, which would report a Refuse as a wrong first frame and lose the
  // reason it carries.
  if (std::holds_alternative<Refuse>(*first)) return give(Unexpected(*first, ""), false);
  if (std::string fault = HelloFault(*first, Role::kOpens); !fault.empty()) {
    return give("the other player cannot play: " + fault, true);
  }
  const Hello theirs = std::get<Hello>(*first);
  if (std::string difference = DifferenceOf(joiner, theirs); !difference.empty()) {
    return give(std::move(difference), true);
  }

  // Zero in `lastPingUs` means no Ping yet. Pings at 1000, 41000 and 85000 us give gaps of 40000
  // and 44000, so the round trip becomes 44000; five Pings give four gaps.
  uint64_t lastPingUs = 0, roundTripUs = 0;
  for (int pings = 0;;) {
    const std::optional<Frame> frame =
        ReceiveOrStop(*link, times.answerUs, times, failure, stopped);
    if (stopped) return give(closed, false);
    if (!frame) return give(silence(failure), false);
    if (std::holds_alternative<Ping>(*frame)) {
      // The 64th Ping is still answered; the 65th ends the handshake.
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
    // A machine that sent Refuse or Bye has already ended the game, so the link is closed without
    // a Refuse in return.
    const bool refused =
        std::holds_alternative<Refuse>(*frame) || std::holds_alternative<Bye>(*frame);
    return give(Unexpected(*frame, "before Start"), !refused);
  }
}

}  // namespace pc::net
