// A duel through the relay (pojedynek-relay, docs/network.md): the two machines meet in a room
// by its code instead of at an address. The link to the relay is any Link (a TCP connection
// for the native programs, a WebSocket for the page); once the room is entered, the relay copies
// the frames of one seat to the other unchanged, so the handshake and the lockstep are those of
// a direct connection. A watcher enters a room without a seat and follows both seats' inputs.
//
// The relay is no more trusted than another machine: what it sends goes through the same
// checks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "hosts/net/handshake.h"
#include "hosts/net/link.h"
#include "hosts/net/protocol.h"
#include "hosts/net/tcp_link.h"

namespace pc::net {

// The relay's port unless another is named.
inline constexpr uint16_t kDefaultRelayPort = 28476;

// The code of a room as the relay writes it (6 capitals of kRoomAlphabet), out of what a player
// typed (small letters taken as capitals, spaces and dashes around and between dropped);
// nothing when it cannot be one.
std::optional<std::string> RoomCodeOf(std::string_view typed);
// Why what a player typed is no room's code, for the line that refuses it: "'TYPED' is not a
// room code", and then the letters it has that codes never use, or what a code is.
std::string RoomCodeFault(std::string_view typed);
// What a room's code is, for the lines that say it: "7 letters of ...".
std::string RoomCodeForm();

// Connects to the relay at "HOST[:PORT]" (kDefaultRelayPort by default), or nothing with one
// line in `error` ("cannot reach ..."), which the caller prefixes with its option.
// `stopRequested` gives the connect up as Connect's does.
std::unique_ptr<TcpLink> ConnectRelay(std::string_view hostPort, std::string& error,
                                      uint64_t timeoutUs = 10'000'000,
                                      const std::function<bool()>& stopRequested = {});

// The opening machine, on a link connected to a relay: opens a room, tells `room` its code,
// and waits in it for the second player as OpenGame waits on its port (a player that leaves,
// differs or is refused before Start frees the seat, and the wait goes on). Nothing with one
// line in `error` when the relay refuses, the link fails or the wait ends.
std::optional<DuelStart> OpenRoom(std::unique_ptr<Link> link, const Hello& mine,
                                  std::optional<uint64_t> delayUs,
                                  const std::function<void(std::string_view code)>& room,
                                  const SayLine& say, std::string& error,
                                  const HandshakeTimes& times = {});

// The joining machine: enters the room `code` on a link connected to a relay and plays its
// handshake with the machine that opened it, as JoinGame does.
std::optional<DuelStart> EnterRoom(std::unique_ptr<Link> link, std::string_view code,
                                   const Hello& mine, const SayLine& say, std::string& error,
                                   const HandshakeTimes& times = {});

// What a watcher needs to switch its PC on as the seats did.
struct WatchStart {
  std::unique_ptr<Link> link;
  uint64_t delayUs = 0;
  uint32_t startClockCs = 0;
};

// A watcher: enters the room `code` without a seat and waits (as long as `times.waitUs`, or
// for ever with 0) for its duel to start; checks the opening machine's Hello against its own
// (`mine`) as a player would. The lockstep of a watcher made with the result follows the duel.
std::optional<WatchStart> WatchRoom(std::unique_ptr<Link> link, std::string_view code,
                                    const Hello& mine, const SayLine& say, std::string& error,
                                    const HandshakeTimes& times = {});

}  // namespace pc::net
