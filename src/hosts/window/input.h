// The desktop's input as the PC's keys: SDL's key events (their scancodes are USB HID usages,
// hosts/common/physical_keys.h) and gamepads (hosts/common/gamepad.h) turned into transitions of
// PC keys through one KeyFeed. The host hands every event to Handle as it takes it from SDL, and
// at the end of a wait hands the transitions gathered to the PC through its InputPath
// (hosts/common/input_path.h). What an event asks of the window itself (closing, a redraw, full
// screen) goes back to the host, which owns the window.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "hosts/common/gamepad.h"
#include "hosts/common/key_feed.h"
#include "hosts/window/window_log.h"

namespace pc::window {

class Input {
 public:
  // How long a report of Caps Lock is held where the desktop cannot say how long the key is.
  static constexpr uint64_t kCapsTapUs = 150000;

  // What an event asks of the window rather than of the PC.
  enum class WindowRequest {
    kNone,
    kClose,             // the close button, or the desktop ending the program
    kRedraw,            // exposed, resized, restored, or the renderer's textures lost
    kToggleFullScreen,  // Alt+Enter
    kToggleLegend,      // F1: the key legend up, or away again
    kHideLegend,        // Esc while the legend is up
  };

  // `capsOnlyTaps`: the desktop reports Caps Lock only as taps, never as held (macOS).
  Input(bool capsOnlyTaps, WindowLog log) : capsOnlyTaps_(capsOnlyTaps), log_(log) {}
  ~Input();  // closes the pads
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // One event of the desktop, at the PC's moment `clockUs` (for the hold of a Caps Lock tap).
  WindowRequest Handle(const SDL_Event& e, uint64_t clockUs);
  // Releases the Caps Lock tap when its hold has ended by `clockUs`.
  void ReleaseTapDue(uint64_t clockUs);
  // A Caps Lock tap is held, to be released at the PC's moment TapReleaseUs.
  bool TapHeld() const { return capsTap_.Held(); }
  uint64_t TapReleaseUs() const { return capsTap_.ReleaseUs(); }
  // A gamepad is open: SDL cannot wait for its events, the host polls them.
  bool HasPads() const { return !pads_.empty(); }
  // While the key legend is up the PC stands still: presses of keys and pad buttons go nowhere,
  // and neither do their releases; a key held from before comes up as it is let go.
  void SetLegendShown(bool shown) { legendShown_ = shown; }

  // Taken from the desktop and waiting for the keyboard, in the order they happened.
  const std::vector<KeyTransition>& Transitions() const { return transitions_; }
  void ClearTransitions() { transitions_.clear(); }

 private:
  WindowRequest HandleKey(const SDL_KeyboardEvent& key, uint64_t clockUs);
  void HandlePadAdded(int deviceIndex);
  void HandlePadRemoved(SDL_JoystickID id);
  void HandleStick(const SDL_ControllerAxisEvent& motion);
  void PadControlChanged(SDL_JoystickID id, PadControl control, bool down);

  bool capsOnlyTaps_;
  WindowLog log_;
  KeyFeed feed_;
  TapKey capsTap_{kCapsTapUs};
  // Keys whose press the PC did not get (the Enter of Alt+Enter, keys pressed over the legend),
  // until they are released.
  std::array<bool, SDL_NUM_SCANCODES> swallowed_{};
  bool legendShown_ = false;
  std::set<KeyFeed::Input> swallowedPads_;  // pad controls pressed over the legend
  std::map<SDL_JoystickID, SDL_GameController*> pads_;
  std::map<SDL_JoystickID, std::array<int, 2>> sticks_;  // direction of the left stick's axes
  PadSeats seats_;
  std::vector<KeyTransition> transitions_;
};

}  // namespace pc::window
