// The command line of a duel over the network, the same in every program that plays one:
// --host [PORT] opens a game and waits for the other player on PORT (kDefaultPort when none is
// given; 0 lets the system choose), --join HOST[:PORT] joins one, --delay MS sets the input
// delay (the opening machine's to choose; by default it follows the round trip measured).
// With --relay HOST[:PORT] the machines meet in a room of the relay instead: --host opens one
// (no port), --join CODE enters it, --watch CODE follows its duel without a seat.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pc::net {

// The port a game is opened on unless another is named; our own, above the registered ones
// that other programs commonly use.
inline constexpr uint16_t kDefaultPort = 28475;

struct DuelOptions {
  bool opens = true;                // --host; false: --join
  uint16_t port = kDefaultPort;     // --host's port
  std::string address;              // --join's HOST[:PORT]
  std::optional<uint64_t> delayUs;  // --delay
  std::string relay;                // --relay's HOST[:PORT]; empty: a direct connection
  bool watches = false;             // --watch: `address` is the room's code
};

// Reads the duel's options out of a command line, one argument at a time.
class DuelArguments {
 public:
  enum class Taken : uint8_t { kNotMine, kTaken, kBad };
  // Takes args[i] (and its value) when it is one of the duel's options, leaving `i` at its
  // last word; kBad with one line in `error` for a bad port, delay or address.
  Taken Take(const std::vector<std::string>& args, std::size_t& i, std::string& error);
  // After the whole command line: the duel asked for, if any. Two of --host, --join and
  // --watch, --delay without --host, --watch without --relay, --host PORT with --relay or
  // a --join that is not a room code with --relay are refused with one line in `error` (and
  // `ok` false).
  std::optional<DuelOptions> Finish(bool& ok, std::string& error) const;

 private:
  bool host_ = false, join_ = false, watch_ = false, hostPort_ = false;
  DuelOptions options_;
};

}  // namespace pc::net
