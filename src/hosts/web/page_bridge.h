// The page's JavaScript bridge, both ways, in one place: what the program hands the page
// (web/page.js, its functions on `Module`) and what the page asks of the program (the functions
// it calls as Module._pojedynek_*). The web host, the page's WebSocket link, the page program's
// argument reader and its main call these; nothing else in the program speaks to the page or
// sleeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pc::web::page {

// ---- The picture, the console and the session's lines (the web host) -------------------
// A new picture of graphics mode (320x200 words of the canvas's colours) and its rectangles
// that changed, four numbers each (x, y, width, height).
void Present(std::span<const uint32_t> rgba, std::span<const int32_t> changed);
// A new picture of the text screen (720x400 words).
void PresentText(std::span<const uint32_t> rgba);
void Console(std::string_view text);
// A line of the session's recording (the clock line first, then every input the PC takes).
void Record(std::string_view line);
// A line of the duel's frame log, for every picture shown in a duel over the network.
void FrameLogged(std::string_view line);

// ---- The duel over the network ------------------------------------------------------------
// The code of the room this page opened.
void Room(std::string_view code);
// A line of the connection's state, shown under the room.
void DuelLine(std::string_view line);
// Whether the page waits for the other player (to enter the room, or in a stall).
void Waiting(bool waiting);
// The machines have met and the duel starts: the page's screen of the connection gives way to
// the game's pictures, and `who` (who this player is, who sets the options) stands beside them.
void DuelStarted(std::string_view who);
// How the duel ended: its line, and whether it ended out of order.
void DuelEnded(std::string_view line, bool failed);

// ---- Sleeping -------------------------------------------------------------------------------
// Gives the browser its turn for `ms` (under Asyncify: the program unwinds to the browser and
// is resumed), woken by the timer of the page's dedicated worker, which browsers do not slow
// down while the page is hidden as they slow the page's own timers. `whileHidden`: the sleep
// ends on time while the page is hidden too (a duel over the network, which the other machine
// must not wait for); otherwise a sleep that ends while the page is hidden lasts until it is
// shown again, and the PC's clock stands still meanwhile (the game alone).
void Sleep(double ms, bool whileHidden);

// ---- The program's life -------------------------------------------------------------------
// The program ended with `status`; the farewell screen may still stand.
void Ended(int status);
// The farewell screen is gone (or there was none).
void FarewellOver();

// ---- The recording the page holds for --replay (read from its site or picked) -----------
std::size_t ReplayBytes();
// Copies it whole to `to`, which holds ReplayBytes() bytes.
void CopyReplay(std::span<char> to);

// ---- The page's WebSocket to the relay (Module.pojedynekSocket), for the link -------------
// Opens it; more than `unreadLimit` bytes received and not taken close it (flooded).
void SocketOpen(std::size_t unreadLimit);
// What the page says of its socket: 0 connecting, 1 open, 2 closed after it was open, 3 closed
// before it opened, 4 closed by the page for a flood.
int SocketState();
// Sends one message: the bytes still waiting in the browser after it, or -1 when the socket
// cannot send.
int SocketSend(std::span<const uint8_t> bytes);
// Takes what came, up to `to`'s size: the number of bytes taken.
int SocketTake(std::span<uint8_t> to);
// The relay's address, ws(s)://HOST/relay of the page's site.
std::string SocketAddress();
void SocketClose();

// ---- What the page asks of the program ----------------------------------------------------
// The host that answers the page: the game's clock (tests wait for moments of the game's
// time), and the page going away (closed, or left for another address), on pagehide.
class Answers {
 public:
  virtual double ClockMs() = 0;
  virtual void PageClosed() = 0;

 protected:
  ~Answers() = default;
};
// From now on `answers` answers the page; nullptr: nobody (the clock reads 0, a close is
// nothing to tell). The web host sets itself for its life.
void AnswerWith(Answers* answers);
Answers* Answering();

}  // namespace pc::web::page
