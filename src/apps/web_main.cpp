// The game in a browser page: the stand-in PC on the web host, with the data files that the
// page preloads into /data as the working directory. The page passes its address's settings
// as arguments:
//   --clock HH:MM:SS.CC   the time of day when the PC is switched on (the page gives the
//                         local time unless its address names one)
//   --speed N             the clock runs N times as fast as real time (for tests)
//   --replay NAME         play the recording that the page holds (read from a file beside
//                         the page or picked by the player), named NAME in messages; a damaged
//                         one is refused with its line and exit status 2, and so is one larger
//                         than any recording (pc::kLargestScriptBytes)
//   --open                open a room on the relay of the page's site and play the duel over
//                         the network with whoever joins it (the left player)
//   --join CODE           join the room CODE (the right player)
//   --watch CODE          watch the duel of the room CODE, without a seat
// Every session but a replay is recorded: the page collects the lines and offers them as a
// file to download. A duel's recording holds both players' keys, with the start clock the two
// machines agreed on, so the headless runner replays it as it was played.
#include <emscripten.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "apps/network_duel.h"
#include "cli/command_line.h"
#include "flow/game.h"
#include "hosts/common/key_script.h"
#include "hosts/net/duel_words.h"
#include "hosts/net/relay_client.h"
#include "hosts/web/web_host.h"
#include "hosts/web/web_link.h"
#include "pc/machine.h"

EM_JS(void, pojedynek_ended, (int status), { Module.pojedynekEnded(status); });
EM_JS(void, pojedynek_farewell_over, (), { Module.pojedynekFarewellOver(); });
// clang-format off
EM_JS(int, pojedynek_replay_bytes, (), {
  return Module.pojedynekReplay ? Module.pojedynekReplay.length : 0;
});
EM_JS(void, pojedynek_replay_copy, (char* to), {
  HEAPU8.set(Module.pojedynekReplay, to);
});
EM_JS(void, pojedynek_record_clock, (const char* line, int bytes), {
  Module.pojedynekRecord(UTF8ToString(line, bytes));
});
EM_JS(void, pojedynek_duel_line, (const char* line, int bytes), {
  Module.pojedynekDuelLine(UTF8ToString(line, bytes));
});
EM_JS(void, pojedynek_room, (const char* code, int bytes), {
  Module.pojedynekRoom(UTF8ToString(code, bytes));
});
EM_JS(void, pojedynek_waiting, (int waiting), { Module.pojedynekStalled(waiting !== 0); });
// clang-format on

namespace {

// What the page's address asks of the network.
struct DuelAsked {
  enum class Kind : uint8_t { kOpen, kJoin, kWatch } kind = Kind::kOpen;
  std::string code;  // of the room to join or watch
};

// A line of the connection's state: the player's language on the page, as the window writes
// it on its text screen, and the English on the page's console.
void Say(const pc::net::Said& line) {
  std::fprintf(stderr, "pojedynek: %s\n", line.en.c_str());
  pojedynek_duel_line(line.pl.data(), static_cast<int>(line.pl.size()));
}

// Meets the other machine through the relay before the PC is switched on: opens a room (its
// code goes to the page) and waits for a player, joins one, or enters one to watch. Nothing,
// with one line in `error`, when no duel can start; otherwise `settings` take the agreed start
// clock.
std::optional<pc::net::DuelStart> MeetThroughRelay(const DuelAsked& asked,
                                                   pc::MachineSettings& settings,
                                                   std::string& error) {
  const pc::net::HandshakeTimes times;
  Say(pc::net::ConnectingToRelay(pc::web::WebSocketLink::Address()));
  std::unique_ptr<pc::net::Link> link = pc::web::WebSocketLink::Connect(times.connectUs, error);
  if (!link) return std::nullopt;
  // The room waits for the other player as a stalled duel does, in the same words.
  apps::RelayMeeting meeting;
  meeting.part = asked.kind == DuelAsked::Kind::kOpen   ? apps::RelayMeeting::Part::kOpen
                 : asked.kind == DuelAsked::Kind::kJoin ? apps::RelayMeeting::Part::kJoin
                                                        : apps::RelayMeeting::Part::kWatch;
  meeting.code = asked.code;
  meeting.room = [](std::string_view code) {
    pojedynek_room(code.data(), static_cast<int>(code.size()));
    Say(pc::net::RoomOpened(code, ""));
    pojedynek_waiting(1);
  };
  std::optional<pc::net::DuelStart> start =
      apps::MeetAtRelay(std::move(link), meeting, settings, Say, error, times);
  pojedynek_waiting(0);
  if (!start) return std::nullopt;
  Say(apps::DescribeDuelStart(*start));
  settings.startClockCs = start->startClockCs;
  // Both clocks start at one real moment (apps::AlignmentUs); the page gives the browser its
  // turn meanwhile.
  if (const uint64_t alignUs = apps::AlignmentUs(*start); alignUs > 0)
    emscripten_sleep(static_cast<unsigned>(alignUs / 1000));
  return start;
}

}  // namespace

int main(int argc, char** argv) {
  pc::MachineSettings settings;
  settings.workingDirectory = "/data";
  pc::web::WebOptions options;
  bool clockGiven = false;
  std::optional<std::string> replayName;
  std::optional<DuelAsked> duelAsked;
  std::string badCode;  // a room's code that cannot be one
  const std::vector<std::string> args(argv + 1, argv + argc);
  // A setting of the page's address that is no good is left out with a line on the console;
  // the game starts with the default.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option == "--open") {
      duelAsked = DuelAsked{DuelAsked::Kind::kOpen, {}};
      continue;
    }
    if (i + 1 >= args.size()) break;
    const std::string& v = args[++i];
    std::string refusal;
    if (option == "--join" || option == "--watch") {
      const auto kind = option == "--join" ? DuelAsked::Kind::kJoin : DuelAsked::Kind::kWatch;
      if (const std::optional<std::string> code = pc::net::RoomCodeOf(v)) {
        duelAsked = DuelAsked{kind, *code};
      } else {
        badCode = option + ": " + pc::net::RoomCodeFault(v);
      }
    } else if (option == "--clock") {
      if (const std::optional<uint32_t> cs = cli::ClockCs(v)) {
        settings.startClockCs = *cs;
        clockGiven = true;
      } else {
        refusal = cli::NotA(option, v, cli::kClockForm);
      }
    } else if (option == "--speed") {
      if (const std::optional<double> speed = cli::Decimal(v, 0.01, 1000)) {
        options.speed = *speed;
      } else {
        refusal = cli::NotA(option, v, "a speed from 0.01 to 1000");
      }
    } else if (option == "--replay") {
      replayName = v;
    } else {
      refusal = "unknown argument '" + option + "'";
    }
    if (!refusal.empty())
      std::fprintf(stderr, "pojedynek: %s; ignored\n", cli::Printable(refusal).c_str());
  }
  if (chdir("/data") != 0) std::perror("pojedynek: /data");
  // A room that cannot be named is no duel to start, nor a game alone the player did not ask
  // for.
  if (!badCode.empty()) {
    Say(pc::net::CannotStart(cli::Printable(badCode)));
    pojedynek_ended(2);
    pojedynek_farewell_over();
    return 2;
  }
  if (replayName && duelAsked) {
    std::fprintf(stderr,
                 "pojedynek: a replay plays alone; the duel over the network is left out\n");
    duelAsked.reset();
  }

  std::optional<pc::KeyScript> replay;
  if (replayName) {
    // Taken into the program's memory only when it can be a recording at all.
    const auto bytes = static_cast<std::size_t>(pojedynek_replay_bytes());
    std::string error;
    if (bytes > pc::kLargestScriptBytes) {
      error = "larger than " + std::to_string(pc::kLargestScriptBytes >> 20) +
              " MB, more than any recording";
    } else {
      std::string text(bytes, '\0');
      if (!text.empty()) pojedynek_replay_copy(text.data());
      replay = pc::ParseKeyScript(text, error);
    }
    if (!replay) {
      std::fprintf(stderr, "pojedynek: %s\n", cli::Printable(*replayName + ": " + error).c_str());
      pojedynek_ended(2);
      pojedynek_farewell_over();
      return 2;
    }
    if (replay->startClockCs && !clockGiven) settings.startClockCs = *replay->startClockCs;
  }

  // A duel over the network meets the other machine before the PC is switched on; one that
  // cannot start runs no game.
  std::optional<pc::net::DuelStart> network;
  if (duelAsked) {
    std::string error;
    network = MeetThroughRelay(*duelAsked, settings, error);
    if (!network) {
      Say(pc::net::CannotStart(error));
      pojedynek_ended(pc::net::kConnectionStatus);
      pojedynek_farewell_over();
      return pc::net::kConnectionStatus;
    }
  }
  if (!replay) {
    const std::string clock = pc::ClockLine(settings.startClockCs);
    pojedynek_record_clock(clock.data(), static_cast<int>(clock.size()));
  }

  // The page learns of the end at once; the last text screen stays on the canvas until a key
  // or a click.
  int status = 0;
  {
    pc::web::WebHost host(options);
    if (replay) host.Replay(std::move(*replay));
    std::unique_ptr<pc::net::DuelSession> session;
    if (network) {
      session = apps::StartSession(*network);
      host.PlayOver(*session);
    }
    pc::Machine machine(settings, host);
    const pc::RunReport report = machine.RunProgram(&RunGame);
    // The game ended by itself: so does the other machine's, at the same moment. (A game
    // closed from here has told the other machine already.)
    if (session && !report.stoppedByHost) session->Finish();
    status = host.DuelFailed() ? pc::net::kConnectionStatus : report.exitStatus;
    if (network) {
      // The farewell screen is this machine's alone: the relay's socket closes now.
      host.PlayAlone();
      session.reset();
      network->link.reset();
    }
    pojedynek_ended(status);
    host.HoldFinalScreen(machine);
  }
  pojedynek_farewell_over();
  return status;
}
