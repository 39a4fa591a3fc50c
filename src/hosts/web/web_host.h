// The web host: the stand-in PC in a browser page, compiled with Emscripten. Keys come from the
// page's keyboard events (KeyboardEvent.code through the physical-key table), the picture goes
// to the page's canvas, the console text to the page below it.
//
// Time: the machine's clock is paced virtual time (hosts/common/paced_clock.h), as in the window.
// It moves only where the game waits, to the moment the game waits for, while the host sleeps
// (giving the browser its turn) until that moment comes in real time. The game thus sees the
// same times as under the headless host, while the page runs in real time; when the page falls
// behind (a slow machine) the clock waits instead of rushing to catch up. The sleeps end on the
// page's worker (page_bridge.h): in a duel they keep their time while the page is hidden; alone,
// a hidden page's game stands still until it is shown again. The keys that came during a sleep
// reach the PC at its end, at that moment, and a line of the recording goes to the page for each
// (hosts/common/key_script.h), so that the page can offer the session as a replay.
//
// A duel over the network (hosts/net/duel_session.h, through the relay of the page's site): the
// clock moves on only as the other machine's horizon allows, the page's keys go to the other
// machine stamped with the clock's moment, both seats' inputs reach the PC (and the recording)
// at their moments, and every picture is checked and goes to the page's frame log. A stall of
// a second says so on the page; the end of the duel closes the game in order, with its line.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "hosts/common/input_path.h"
#include "hosts/common/key_feed.h"
#include "hosts/common/key_script.h"
#include "hosts/common/paced_clock.h"
#include "hosts/common/row_bands.h"
#include "hosts/net/duel_session.h"
#include "hosts/web/page_bridge.h"
#include "pc/machine.h"

namespace pc::web {

struct WebOptions {
  // How many times faster than real time the clock runs; above 1 only for tests.
  double speed = 1.0;
};

// It answers the page (page_bridge.h) while it lives: the clock, and the page going away.
class WebHost final : public Host, public page::Answers {
 public:
  explicit WebHost(WebOptions options);
  ~WebHost() override;
  WebHost(const WebHost&) = delete;
  WebHost& operator=(const WebHost&) = delete;

  uint64_t NowUs() override { return clock_.NowUs(); }
  void WaitUntil(uint64_t deadlineUs, Machine& machine) override;
  void PollInput(Machine& machine) override;
  void Present(const Frame& screen, const DacRegisters& dac, uint64_t refreshUs) override;
  void PresentText(const TextPicture& picture, const DacRegisters& dac,
                   uint64_t refreshUs) override;
  void Console(std::string_view text) override;

  // The farewell screen: after the program has ended, keeps showing its last screen (the
  // cursor blinking) until a key is pressed or the picture is clicked.
  void HoldFinalScreen(Machine& machine);
  // A fresh key press or a click, which ends the farewell screen.
  void Pressed() { pressed_ = true; }

  // The page's keyboard and focus, called from its event handlers. True when the page should
  // keep the browser from acting on the key as well. The browser's repeats of a held key are
  // dropped: the PC's keyboard repeats by itself.
  bool KeyDown(std::string_view code, bool repeat);
  bool KeyUp(std::string_view code);
  void FocusLost();

  // A duel over the network, in lockstep with the other machine (or watched: the page's keys
  // then play no seat), until it ends or PlayAlone.
  void PlayOver(net::DuelSession& duel) { duel_ = &duel; }
  // The duel is over: what it still has to say is said, and the PC plays on alone.
  void PlayAlone();
  // The duel ended out of order: the other player gone, the connection lost, pictures apart.
  bool DuelFailed() const { return duelFailed_; }
  // The game's clock, for the page.
  double ClockMs() override;
  // The page goes away (closed, or left for another address): the other machine is told.
  void PageClosed() override;

  // The page's keys are ignored from now on; the PC plays `script` instead, and nothing is
  // recorded.
  void Replay(KeyScript script) {
    replay_.emplace(std::move(script));
    input_.RecordTo({});
  }

 private:
  void Hand(Machine& machine);
  void Sleep(double ms);
  void WaitInDuel(uint64_t deadlineUs, Machine& machine);
  void SendLocal();
  void ShowDuelEvents();
  void SayStalled(bool stalled);
  const std::array<uint32_t, 256>& Words(const DacRegisters& dac);

  WebOptions options_;
  PacedClock clock_;
  double lastYieldMs_ = 0;  // when the browser last had its turn
  std::optional<ScriptPlayer> replay_;
  InputPath input_;
  KeyFeed feed_;
  std::vector<KeyTransition> transitions_;  // waiting for the keyboard
  std::array<uint32_t, 256> words_{};       // the canvas's word of each colour register
  DacRegisters wordsDac_{};                 // the registers that words_ shows
  bool haveWords_ = false;
  std::vector<uint32_t> picture_;  // the last picture of graphics mode, as the canvas has it
  bool shownPicture_ = false;      // whether the page has had one
  std::vector<RowBand> bands_;     // its rows that changed
  std::vector<std::array<int, 2>> columns_;  // and the columns, first and last, of each band
  std::vector<int32_t> changed_;             // its rectangles that changed: x, y, width, height
  std::vector<uint32_t> text_;               // the last text screen for the canvas
  bool pressed_ = false;

  net::DuelSession* duel_ = nullptr;
  bool duelFailed_ = false;
  bool closePending_ = false;  // the game closes at the end of the wait
  bool stalled_ = false;       // the page says it waits for the other player
  bool paced_ = true;          // false while a watcher runs the clock to catch up
};

// The keys the page keeps to itself while the game runs: every key the game reads.
bool GameReadsKey(std::string_view code);

}  // namespace pc::web
