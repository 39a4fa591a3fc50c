#include "hosts/net/relay_client.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <variant>

#include "cli/command_line.h"
#include "hosts/net/deadline.h"
#include "hosts/net/listener.h"

namespace pc::net {

namespace {

std::string FrameName(const Frame& frame) { return std::string(NameOf(TypeOf(frame))); }

void Say(const SayLine& say, const Said& line) {
  if (say) say(line);
}

// The relay's answer to Open or Enter: the room's code, or nothing with the line in `error`
// (and `stopped` when the player gave the wait up).
std::optional<std::string> RoomAnswer(Link& link, const HandshakeTimes& times, std::string& error,
                                      bool& stopped) {
  std::string failure;
  const std::optional<Frame> frame = ReceiveOrStop(link, times.answerUs, times, failure, stopped);
  if (stopped) {
    error = "the game was closed while the relay was asked for the room";
    return std::nullopt;
  }
  if (!frame) {
    // A link to the relay names the relay in its failures.
    error =
        !failure.empty() ? failure : "the relay did not answer within " + Seconds(times.answerUs);
    return std::nullopt;
  }
  if (const auto* room = std::get_if<Room>(&*frame)) return room->code;
  if (const auto* refuse = std::get_if<Refuse>(&*frame)) {
    error = "the relay refused: " + refuse->reason;
  } else {
    error = "the relay answered with a " + FrameName(*frame) + " frame";
  }
  return std::nullopt;
}

bool Stopped(const HandshakeTimes& times, std::string& error, std::string_view line) {
  if (!StopRequested(times)) return false;
  error = std::string(line);
  return true;
}

std::optional<std::string> CodeOrError(std::string_view typed, std::string& error) {
  std::optional<std::string> code = RoomCodeOf(typed);
  if (!code) error = RoomCodeFault(typed);
  return code;
}

// Enters the room `code` as `as`: the room's code once the relay took it, or nothing with the
// line in `error` (a code that cannot be one, refused).
std::optional<std::string> EnterAs(Link& link, std::string_view code, Entering as,
                                   std::string& error, const HandshakeTimes& times) {
  const std::optional<std::string> wanted = CodeOrError(code, error);
  if (!wanted) return std::nullopt;
  link.Send(Enter{kProtocolVersion, as, *wanted});
  bool stopped = false;
  if (!RoomAnswer(link, times, error, stopped)) {
    // The relay refuses a player a room it has (its duel begun, its seat taken) in words of its
    // own that name the room; there is still a place to watch from.
    const std::string named = "the relay refused: room " + *wanted;
    if (as == Entering::kPlayer &&
        (error.starts_with(named + ":") || error.starts_with(named + " ")))
      error += "; the room is full: --watch " + *wanted + " with the same --relay watches its duel";
    link.Close(CloseUs(times, stopped));
    return std::nullopt;
  }
  return wanted;
}

// The next frame of a wait in a room: nothing, with the line in `error`, when the wait ends
// (the player closed the program: `closed`; `times.waitUs` passed: `late`; the link failed;
// the relay closed the room).
std::optional<Frame> NextInWait(Link& link, uint64_t deadlineUs, const HandshakeTimes& times,
                                std::string_view closed, const std::string& late,
                                std::string& error) {
  for (;;) {
    if (Stopped(times, error, closed)) return std::nullopt;
    // The deadline is a fixed moment, so neither the short looks below nor frames already handled
    // make the wait longer.
    const uint64_t left = LeftUntil(deadlineUs);
    if (left == 0) {
      error = late;
      return std::nullopt;
    }
    std::string failure;
    // With 2.5 s left the looks last 1 s, 1 s and 0.5 s, so a stop request is noticed within about
    // a second even when no frame comes.
    std::optional<Frame> frame = link.Receive(std::min(left, kStopAskedEveryUs), failure);
    if (!frame) {
      // Only this look ran out; the link still works, so the loop asks again about the stop and
      // the deadline.
      if (failure.empty()) continue;
      error = "the connection to the relay was lost: " + failure;
      return std::nullopt;
    }
    // A Refuse is dealt with here for both waiting loops, so their callers never get one as a
    // frame.
    if (const auto* refuse = std::get_if<Refuse>(&*frame)) {
      error = "the relay closed the room: " + refuse->reason;
      return std::nullopt;
    }
    return frame;
  }
}

}  // namespace

std::optional<std::string> RoomCodeOf(std::string_view typed) {
  std::string code;
  for (char c : typed) {
    if (c == ' ' || c == '-') continue;
    // toupper is undefined for negative values, which a plain char above 127 can be.
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (kRoomAlphabet.find(upper) == std::string_view::npos) return std::nullopt;
    // Checked before the letter is added, so one letter too many is refused, not cut off. Spaces
    // and dashes after a full code still pass, as they are skipped above.
    if (code.size() == kRoomCodeLetters) return std::nullopt;
    code += upper;
  }
  if (code.size() != kRoomCodeLetters) return std::nullopt;
  return code;
}

std::string RoomCodeForm() {
  return std::to_string(kRoomCodeLetters) + " letters of " + std::string(kRoomAlphabet);
}

std::string RoomCodeFault(std::string_view typed) {
  const std::string lead = cli::Quoted(cli::Printable(typed)) + " is not a room code";
  // The letters of the alphabet that no code has, each named once in the order typed.
  std::string unused;
  for (const char c : typed) {
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper < 'A' || upper > 'Z' || kRoomAlphabet.find(upper) != std::string_view::npos) continue;
    if (unused.find(upper) == std::string::npos) unused += upper;
  }
  if (unused.empty()) return lead + " (" + RoomCodeForm() + ")";
  std::string named;
  for (const char c : unused) named += std::string(named.empty() ? "" : ", ") + c;
  return lead + ": room codes never use " + named + " (a code is " + RoomCodeForm() + ")";
}

std::unique_ptr<TcpLink> ConnectRelay(std::string_view hostPort, std::string& error,
                                      uint64_t timeoutUs,
                                      const std::function<bool()>& stopRequested) {
  const std::optional<int> socket =
      Connect(hostPort, kDefaultRelayPort, timeoutUs, error, stopRequested);
  if (!socket) return nullptr;
  auto link = std::make_unique<TcpLink>(*socket);
  link->NameFarEnd("the relay");
  return link;
}

std::optional<DuelStart> OpenRoom(std::unique_ptr<Link> link, const Hello& mine,
                                  std::optional<uint64_t> delayUs,
                                  const std::function<void(std::string_view code)>& room,
                                  const SayLine& say, std::string& error,
                                  const HandshakeTimes& times) {
  if (error = DelayFault(delayUs); !error.empty()) return std::nullopt;
  link->Send(Open{});
  bool stopped = false;
  const std::optional<std::string> code = RoomAnswer(*link, times, error, stopped);
  if (!code) {
    link->Close(CloseUs(times, stopped));
    return std::nullopt;
  }
  if (room) room(*code);

  Hello opener = mine;
  opener.role = Role::kOpens;
  const uint64_t waitDeadline = times.waitUs == 0 ? UINT64_MAX : DeadlineAfter(times.waitUs);
  // After a player is refused, what it still sent comes before the relay's Vacant: none of it
  // is a new player's.
  bool refusedOne = false;
  auto refusePlayer = [&](const std::string& why) {
    Say(say, RefusedEntrant(why));
    link->Send(Refuse{FitReason(why)});
    refusedOne = true;
  };
  for (;;) {
    const std::optional<Frame> frame =
        NextInWait(*link, waitDeadline, times, "the game was closed before the other player joined",
                   "nobody entered the room within " + Seconds(times.waitUs), error);
    if (!frame) {
      link->Close(CloseUs(times, StopRequested(times)));
      return std::nullopt;
    }
    if (std::holds_alternative<Vacant>(*frame)) {
      if (!refusedOne) Say(say, EntrantLeft());
      refusedOne = false;
      continue;
    }
    if (refusedOne) continue;
    if (std::string fault = HelloFault(*frame, Role::kJoins); !fault.empty()) {
      refusePlayer(fault);
      continue;
    }
    // A player that differs is refused as a stranger is: anyone who has the room's code can
    // send any Hello, and the room goes on waiting for the player it was opened for.
    const Hello& theirs = std::get<Hello>(*frame);
    link->Send(opener);
    if (std::string difference = DifferenceOf(opener, theirs); !difference.empty()) {
      refusePlayer(difference);
      continue;
    }
    std::string why;
    const std::optional<uint64_t> roundTripUs = MeasureRoundTrip(*link, times, why, stopped);
    if (stopped) {
      link->Close(CloseUs(times, true));
      error = why;
      return std::nullopt;
    }
    if (!roundTripUs) {
      refusePlayer(why);
      continue;
    }
    const uint64_t delay = DelayToPlay(delayUs, *roundTripUs, say);
    if (!link->Send(Start{static_cast<uint32_t>(delay)})) {
      error = "the connection to the relay was lost: " + FailureOf(*link);
      return std::nullopt;
    }
    return DuelStart{std::move(link), Seat::kLeft, delay, opener.startClockCs, *roundTripUs};
  }
}

std::optional<DuelStart> EnterRoom(std::unique_ptr<Link> link, std::string_view code,
                                   const Hello& mine, const SayLine& say, std::string& error,
                                   const HandshakeTimes& times) {
  const std::optional<std::string> wanted = EnterAs(*link, code, Entering::kPlayer, error, times);
  if (!wanted) return std::nullopt;
  Say(say, EnteredRoom(*wanted, false));
  Hello joiner = mine;
  joiner.role = Role::kJoins;
  link->Send(joiner);
  return AnswerOpener(std::move(link), joiner, error, times);
}

std::optional<WatchStart> WatchRoom(std::unique_ptr<Link> link, std::string_view code,
                                    const Hello& mine, const SayLine& say, std::string& error,
                                    const HandshakeTimes& times) {
  const std::optional<std::string> wanted = EnterAs(*link, code, Entering::kWatcher, error, times);
  if (!wanted) return std::nullopt;
  Say(say, EnteredRoom(*wanted, true));

  const uint64_t waitDeadline = times.waitUs == 0 ? UINT64_MAX : DeadlineAfter(times.waitUs);
  std::optional<Hello> opener;
  for (;;) {
    const std::optional<Frame> frame = NextInWait(
        *link, waitDeadline, times, "the game was closed before the duel started",
        "the duel in room " + *wanted + " did not start within " + Seconds(times.waitUs), error);
    if (!frame) {
      link->Close(CloseUs(times, StopRequested(times)));
      return std::nullopt;
    }
    const auto* seated = std::get_if<Seated>(&*frame);
    if (seated == nullptr || seated->seat != 0) {
      error = "the relay sent a " + FrameName(*frame) + " frame before the duel started";
      return std::nullopt;
    }
    if (const auto* hello = std::get_if<Hello>(&seated->frame)) {
      if (std::string fault = HelloFault(Frame{*hello}, Role::kOpens); !fault.empty()) {
        error = "the room's player cannot be watched: " + fault;
        return std::nullopt;
      }
      Hello watcher = mine;
      watcher.role = Role::kJoins;
      if (std::string difference = DifferenceOf(watcher, *hello); !difference.empty()) {
        error = std::move(difference);
        return std::nullopt;
      }
      opener = *hello;
      continue;
    }
    const auto* start = std::get_if<Start>(&seated->frame);
    if (start == nullptr || !opener) {
      error = "the relay sent the room's frames out of order (no Hello before its Start)";
      return std::nullopt;
    }
    return WatchStart{std::move(link), start->inputDelayUs, opener->startClockCs};
  }
}

}  // namespace pc::net
