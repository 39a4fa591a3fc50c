// The window host: the stand-in PC in a real window on the desktop, on paced virtual time
// (hosts/common/paced_clock.h), with the desktop's keyboard and gamepads as a PC keyboard, and the
// screen shown as a monitor would. Key transitions reach the PC at the moment of the clock at which
// the host takes them, so a session can be recorded and replayed exactly.
//
// The window program builds one WindowHost, a Machine on it, and runs the game. Everything SDL
// stays behind this header: it includes no SDL header, so the program that uses it does not
// either.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "hosts/common/key_script.h"
#include "hosts/common/output_file.h"
#include "pc/machine.h"

namespace pc::net {
class DuelSession;
}  // namespace pc::net

namespace pc::window {

struct WindowOptions {
  int width = 0, height = 0;  // in desktop points; 0: the largest 4:3 size that fits the desktop
  bool fullScreen = false;    // desktop full screen from the start (Alt+Enter toggles)
  bool squarePixels = false;  // 320:200 instead of the 4:3 shape of the monitor
  bool vsync = true;          // wait for the desktop's refresh when presenting
  // Who enlarges the picture: "gpu" (SDL's renderer, through textures), "cpu" (the processor,
  // into the window's surface) or "auto": the graphics card where the desktop has one.
  std::string drawing = "auto";
  std::string title = "Pojedynek";
  // The window's icon: iconSide x iconSide pixels, RGBA bytes row by row; none when null.
  const unsigned char* icon = nullptr;
  int iconSide = 0;
  bool log = false;  // what the window does (full screen, pads, focus, renderer) on stderr
};

// Measurements of a run, for the latency and load reports.
struct WindowStats {
  uint64_t presents = 0;    // pictures put on the screen for the game
  uint64_t superseded = 0;  // pictures of the game replaced by a newer before they were drawn
  uint64_t redraws = 0;     // the same picture again (window exposed or resized)
  uint64_t presentLateSumUs = 0, presentLateMaxUs = 0;  // refresh start to picture presented
  uint64_t keyTransitions = 0;  // presses and releases handed to the keyboard
  uint64_t waits = 0;           // the PC's waits for a deadline or an input
  uint64_t wakeUps = 0;         // times the host slept and woke (a burst of waits is one)
  // Waits of a duel over the network in which the other machine held the clock, and the
  // longest such hold (real time).
  uint64_t holds = 0, longestHoldUs = 0;
};

class WindowHost final : public Host {
 public:
  // Opens the window; nullptr, with the reason in `error` (one line, for standard error), when
  // it cannot: where SDL finds no desktop (it can offer only its offscreen or dummy drivers, or
  // none, and nobody asked for one by SDL_VIDEODRIVER), `error` is kNoDesktop.
  static std::unique_ptr<WindowHost> Open(const WindowOptions& options, std::string& error);
  static constexpr const char* kNoDesktop =
      "there is no desktop to open a window on; pojedynek-headless runs the game without one, "
      "and make web builds it for a browser";
  ~WindowHost() override;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  uint64_t NowUs() override;
  void WaitUntil(uint64_t deadlineUs, Machine& machine) override;
  void PollInput(Machine& machine) override;
  void Present(const Frame& screen, const DacRegisters& dac, uint64_t refreshUs) override;
  void PresentText(const TextPicture& picture, const DacRegisters& dac,
                   uint64_t refreshUs) override;
  void Console(std::string_view text) override;

  // From now on every key transition handed to the PC, and a close, is written to `file` as a
  // line of a recording (hosts/common/key_script.h) when it happens. The caller writes the clock
  // line.
  void RecordTo(OutputFile& file);
  // The PC's keys come from `script` at their moments, and its closes too; the desktop's keys
  // are ignored, while closing the window still ends the game.
  void Replay(KeyScript script);
  // Each picture of mode 13h shown is written to `file` as a line of the frame log.
  void LogFramesTo(OutputFile& file);
  // The window plays one seat of a duel over the network, or watches one (hosts/net/
  // duel_session.h): the desktop's keys go to the other machine as well and reach the PC at
  // their moments, the clock moves as the session allows, and every picture of mode 13h is
  // checked against the other machine's. The key legend then leaves the game running. The
  // session outlives the run; once its duel has ended the window plays on without it.
  void PlayOver(net::DuelSession& duel);
  // The duel did not end in order (the connection lost, the other player gone, the pictures
  // apart): the program ends with net::kConnectionStatus.
  bool DuelFailed() const;

  // Before the PC is switched on (a duel over the network meeting the other machine): `work`
  // runs on a thread of its own while the window shows a text screen of the host's own, in the
  // PC's characters and colours (status_screen.h), with each line `work` says added as it comes,
  // the cursor blinking after the last, as DOS's console would show a network driver's lines
  // before the program. The PC's screen memory is not touched. The window answers the desktop
  // meanwhile (redraws, full screen, the legend); closing it, Esc or a signal (CloseOnSignals)
  // put it away and make `stopRequested` true: `work` is to return soon after. `say` and
  // `stopRequested` may be called from the thread. Returns when `work` has returned: false
  // when the player gave the wait up (the program then ends without the game).
  using StatusWork = std::function<void(const std::function<void(std::string_view)>& say,
                                        const std::function<bool()>& stopRequested)>;
  bool ShowStatusWhile(const StatusWork& work);
  // The text screen of ShowStatusWhile, its last line saying why the duel cannot start, held as
  // the farewell screen holds the PC's last screen: until a key, a mouse or gamepad button, or
  // the window's close button (at once for a signal).
  void HoldStatus();

  // The farewell screen: after the program has ended, keeps showing its last screen (the
  // cursor blinking) until a key, a mouse or gamepad button, or the window's close button.
  // Returns at once when the player already asked to close during the game.
  void HoldFinalScreen(Machine& machine);

  // From now on SIGINT, SIGTERM and SIGHUP ask the game to close as the window's close button does;
  // a second signal ends the program at once.
  static void CloseOnSignals();

  const WindowStats& Stats() const;
  // "cpu", or the name of SDL's renderer.
  std::string RendererName() const;

 private:
  struct Impl;
  explicit WindowHost(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace pc::window
