// The game in a browser page: the stand-in PC on the web host, with the data files that the
// page preloads into /data as the working directory. The page passes its address's settings
// as arguments (hosts/web/arguments.h). Every session but a replay is recorded: the page
// collects the lines and offers them as a file to download. A duel's recording holds both
// players' keys, with the start clock the two machines agreed on, so the headless runner
// replays it as it was played.
#include <emscripten.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "apps/network_duel.h"
#include "flow/game.h"
#include "hosts/common/key_script.h"
#include "hosts/net/duel_words.h"
#include "hosts/web/arguments.h"
#include "hosts/web/page_bridge.h"
#include "hosts/web/web_host.h"
#include "hosts/web/web_link.h"
#include "pc/machine.h"

namespace {

namespace page = pc::web::page;

// A line of the connection's state: the player's language on the page, as the window writes
// it on its text screen, and the English on the page's console.
void Say(const pc::net::Said& line) {
  std::fprintf(stderr, "pojedynek: %s\n", line.en.c_str());
  page::DuelLine(line.pl);
}

// The program ends before a game: the page learns of it, and there is no farewell screen.
int EndWithout(int status) {
  page::Ended(status);
  page::FarewellOver();
  return status;
}

// Meets the other machine through the relay before the PC is switched on: opens a room (its
// code goes to the page) and waits for a player, joins one, or enters one to watch. Nothing,
// with one line in `error`, when no duel can start; otherwise `settings` take the agreed start
// clock.
std::optional<pc::net::DuelStart> MeetThroughRelay(const pc::web::DuelAsked& asked,
                                                   pc::MachineSettings& settings,
                                                   std::string& error) {
  using Kind = pc::web::DuelAsked::Kind;
  const pc::net::HandshakeTimes times;
  Say(pc::net::ConnectingToRelay(pc::web::WebSocketLink::Address()));
  std::unique_ptr<pc::net::Link> link = pc::web::WebSocketLink::Connect(times.connectUs, error);
  if (!link) return std::nullopt;
  // The room waits for the other player as a stalled duel does, in the same words.
  apps::RelayMeeting meeting;
  meeting.part = asked.kind == Kind::kOpen   ? apps::RelayMeeting::Part::kOpen
                 : asked.kind == Kind::kJoin ? apps::RelayMeeting::Part::kJoin
                                             : apps::RelayMeeting::Part::kWatch;
  meeting.code = asked.code;
  meeting.room = [](std::string_view code) {
    page::Room(code);
    Say(pc::net::RoomOpened(code, ""));
    page::Waiting(true);
  };
  std::optional<pc::net::DuelStart> start =
      apps::MeetAtRelay(std::move(link), meeting, settings, Say, error, times);
  page::Waiting(false);
  if (!start) return std::nullopt;
  Say(apps::DescribeDuelStart(*start));
  page::DuelStarted(pc::net::WhoWords(start->watching, start->seat) + " " +
                    pc::net::OptionsHint(start->watching, start->seat));
  settings.startClockCs = start->startClockCs;
  // Both clocks start at one real moment (apps::AlignmentUs); the page gives the browser its
  // turn meanwhile.
  if (const uint64_t alignUs = apps::AlignmentUs(*start); alignUs > 0)
    emscripten_sleep(static_cast<unsigned>(alignUs / 1000));
  return start;
}

}  // namespace

int main(int argc, char** argv) {
  pc::web::WebRun run = pc::web::ReadWebArguments(std::vector<std::string>(argv + 1, argv + argc));
  for (const std::string& note : run.notes) std::fprintf(stderr, "pojedynek: %s\n", note.c_str());
  if (chdir("/data") != 0) std::perror("pojedynek: /data");
  if (run.refusal) {
    if (run.refusedCode) {
      Say(pc::net::CannotStart(*run.refusal));
    } else {
      std::fprintf(stderr, "pojedynek: %s\n", run.refusal->c_str());
    }
    return EndWithout(2);
  }

  // A duel over the network meets the other machine before the PC is switched on; one that
  // cannot start runs no game.
  std::optional<pc::net::DuelStart> network;
  if (run.duel) {
    std::string error;
    network = MeetThroughRelay(*run.duel, run.machine, error);
    if (!network) {
      Say(pc::net::CannotStart(error));
      return EndWithout(pc::net::kConnectionStatus);
    }
  }
  if (!run.replay) page::Record(pc::ClockLine(run.machine.startClockCs));

  // The page learns of the end at once; the last text screen stays on the canvas until a key
  // or a click.
  int status = 0;
  {
    pc::web::WebHost host(run.host);
    if (run.replay) host.Replay(std::move(*run.replay));
    std::unique_ptr<pc::net::DuelSession> session;
    if (network) {
      session = apps::StartSession(*network);
      host.PlayOver(*session);
    }
    pc::Machine machine(run.machine, host);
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
    page::Ended(status);
    host.HoldFinalScreen(machine);
  }
  page::FarewellOver();
  return status;
}
