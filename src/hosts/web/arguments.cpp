#include "hosts/web/arguments.h"

#include "cli/command_line.h"
#include "hosts/net/protocol.h"
#include "hosts/net/relay_client.h"
#include "hosts/web/page_bridge.h"

namespace pc::web {

namespace {

// The recording the page holds, taken into the program's memory only when it can be one at
// all: nothing, with the line that says why, when it cannot be played.
std::optional<KeyScript> ReadHeldReplay(const std::string& name, std::string& refusal) {
  const std::size_t bytes = page::ReplayBytes();
  std::string error;
  std::optional<KeyScript> script;
  if (bytes > kLargestScriptBytes) {
    error =
        "larger than " + std::to_string(kLargestScriptBytes >> 20) + " MB, more than any recording";
  } else {
    std::string text(bytes, '\0');
    page::CopyReplay(text);
    script = ParseKeyScript(text, error);
  }
  if (!script) refusal = cli::Printable(name + ": " + error);
  return script;
}

}  // namespace

WebRun ReadWebArguments(const std::vector<std::string>& args) {
  WebRun run;
  run.machine.workingDirectory = "/data";
  bool clockGiven = false;
  std::optional<std::string> replayName;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option == "--open") {
      run.duel = DuelAsked{DuelAsked::Kind::kOpen, {}};
      continue;
    }
    if (i + 1 >= args.size()) break;
    const std::string& v = args[++i];
    std::string refusal;
    if (option == "--join" || option == "--watch") {
      const auto kind = option == "--join" ? DuelAsked::Kind::kJoin : DuelAsked::Kind::kWatch;
      if (const std::optional<std::string> code = net::RoomCodeOf(v)) {
        run.duel = DuelAsked{kind, *code};
      } else {
        run.refusal = option + ": " + net::RoomCodeFault(v);
        run.refusedCode = true;
      }
    } else if (option == "--clock") {
      if (const std::optional<uint32_t> cs = cli::ClockCs(v)) {
        run.machine.startClockCs = *cs;
        clockGiven = true;
      } else {
        refusal = cli::NotA(option, v, cli::kClockForm);
      }
    } else if (option == "--speed") {
      if (const std::optional<double> speed = cli::Decimal(v, 0.01, 1000)) {
        run.host.speed = *speed;
      } else {
        refusal = cli::NotA(option, v, "a speed from 0.01 to 1000");
      }
    } else if (option == "--replay") {
      replayName = v;
    } else {
      refusal = "unknown argument '" + option + "'";
    }
    if (!refusal.empty()) run.notes.push_back(cli::Printable(refusal) + "; ignored");
  }
  // A room that cannot be named is no duel to start, nor a game alone the player did not ask
  // for: nothing more is read.
  if (run.refusal) return run;
  if (replayName && run.duel) {
    run.notes.emplace_back("a replay plays alone; the duel over the network is left out");
    run.duel.reset();
  }
  if (replayName) {
    std::string refusal;
    run.replay = ReadHeldReplay(*replayName, refusal);
    if (!run.replay) {
      run.refusal = refusal;
      return run;
    }
    if (run.replay->startClockCs && !clockGiven)
      run.machine.startClockCs = *run.replay->startClockCs;
  }
  return run;
}

}  // namespace pc::web
