/*
 * Gathers the command line's words for a duel over the network into one DuelOptions. Take looks at
 * the word at i and, when it knows it, leaves i on the last word it used, so the caller's loop
 * steps on from there. Which options go together is judged in Finish, after the last word, so
 * their order does not matter.
 */
#include "hosts/net/duel_options.h"

#include "cli/command_line.h"
#include "hosts/net/relay_client.h"

namespace pc::net {

DuelArguments::Taken DuelArguments::Take(const std::vector<std::string>& args, std::size_t& i,
                                         std::string& error) {
  const std::string& arg = args[i];
  const bool hasValue = i + 1 < args.size();
  if (arg == "--host") {
    host_ = true;
    options_.opens = true;
    // The port is optional: the next word is one when it does not start an option.
    if (hasValue && !args[i + 1].starts_with("-")) {
      const std::string& v = args[++i];
      const std::optional<uint16_t> port = cli::Number<uint16_t>(v, 0, 65535);
      // The comma operator stores the message first and then yields kBad as the result; the other
      // faults return the same way.
      if (!port) return error = cli::NotA(arg, v, "a port from 0 to 65535"), Taken::kBad;
      options_.port = *port;
      // Remembered apart from the number, because Finish refuses a port named beside --relay
      // whatever its value.
      hostPort_ = true;
    }
    return Taken::kTaken;
  }
  if (arg == "--join") {
    if (!hasValue) return error = arg + " needs a value", Taken::kBad;
    const std::string& v = args[++i];
    if (v.empty() || v.starts_with("-"))
      return error = cli::NotA(arg, v, "an address HOST or HOST:PORT"), Taken::kBad;
    join_ = true;
    options_.opens = false;
    // Kept as typed: whether this is an address or a room code depends on --relay, which may still
    // follow.
    options_.address = v;
    return Taken::kTaken;
  }
  if (arg == "--watch") {
    if (!hasValue) return error = arg + " needs a value", Taken::kBad;
    const std::string& v = args[++i];
    // A watcher always names a room, so the code can be checked at once, unlike the value of
    // --join.
    const std::optional<std::string> code = RoomCodeOf(v);
    if (!code) return error = arg + ": " + RoomCodeFault(v), Taken::kBad;
    watch_ = true;
    options_.opens = false;
    options_.watches = true;
    options_.address = *code;
    return Taken::kTaken;
  }
  if (arg == "--relay") {
    if (!hasValue) return error = arg + " needs a value", Taken::kBad;
    const std::string& v = args[++i];
    if (v.empty() || v.starts_with("-"))
      return error = cli::NotA(arg, v, "an address HOST or HOST:PORT"), Taken::kBad;
    options_.relay = v;
    return Taken::kTaken;
  }
  if (arg == "--delay") {
    if (!hasValue) return error = arg + " needs a value", Taken::kBad;
    const std::string& v = args[++i];
    const std::optional<uint64_t> ms = cli::Number<uint64_t>(v, 1, 1000);
    if (!ms) return error = cli::NotA(arg, v, "a delay in ms from 1 to 1000"), Taken::kBad;
    options_.delayUs = *ms * 1000;
    return Taken::kTaken;
  }
  return Taken::kNotMine;
}

std::optional<DuelOptions> DuelArguments::Finish(bool& ok, std::string& error) const {
  // Set first so that every fault below only has to fill in the error.
  ok = false;
  // The flags add up as integers: --host with --join gives 2 and is refused, while --host given
  // twice still counts as 1.
  if (host_ + join_ + watch_ > 1)
    return error = "only one of --host, --join and --watch goes at a time", std::nullopt;
  if (watch_ && options_.relay.empty())
    return error = "--watch goes with --relay: rooms are kept by a relay", std::nullopt;
  if (!host_ && !join_ && !watch_ && !options_.relay.empty())
    return error = "--relay goes with --host, --join CODE or --watch CODE", std::nullopt;
  if (!options_.relay.empty() && hostPort_)
    return error = "--host takes no port with --relay: the relay gives the room a code",
           std::nullopt;
  const std::optional<std::string> joinCode =
      join_ && !options_.relay.empty() ? RoomCodeOf(options_.address) : std::nullopt;
  if (join_ && !options_.relay.empty() && !joinCode)
    return error = "--join: " + RoomCodeFault(options_.address), std::nullopt;
  if (options_.delayUs && !host_)
    return error = "--delay goes with --host: the opening machine chooses the delay", std::nullopt;
  ok = true;
  // Nothing returned with ok true means that no duel was asked for; with ok false it means a
  // mistake.
  if (!host_ && !join_ && !watch_) return std::nullopt;
  DuelOptions options = options_;
  if (joinCode) options.address = *joinCode;
  return options;
}

}  // namespace pc::net
