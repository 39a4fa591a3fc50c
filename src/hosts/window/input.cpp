#include "hosts/window/input.h"

#include <optional>

#include "hosts/common/physical_keys.h"

namespace pc::window {

namespace {

// The physical-key table names keys by USB HID usages; SDL's scancodes are those numbers.
namespace sc = hid;
static_assert(sc::kA == SDL_SCANCODE_A && sc::kZ == SDL_SCANCODE_Z);
static_assert(sc::k1 == SDL_SCANCODE_1 && sc::k0 == SDL_SCANCODE_0);
static_assert(sc::kReturn == SDL_SCANCODE_RETURN && sc::kEscape == SDL_SCANCODE_ESCAPE);
static_assert(sc::kSpace == SDL_SCANCODE_SPACE && sc::kCapsLock == SDL_SCANCODE_CAPSLOCK);
static_assert(sc::kNonUsHash == SDL_SCANCODE_NONUSHASH && sc::kSlash == SDL_SCANCODE_SLASH);
static_assert(sc::kF1 == SDL_SCANCODE_F1 && sc::kF10 == SDL_SCANCODE_F10);
static_assert(sc::kF11 == SDL_SCANCODE_F11 && sc::kF12 == SDL_SCANCODE_F12);
static_assert(sc::kPrintScreen == SDL_SCANCODE_PRINTSCREEN && sc::kPause == SDL_SCANCODE_PAUSE);
static_assert(sc::kPageUp == SDL_SCANCODE_PAGEUP && sc::kPageDown == SDL_SCANCODE_PAGEDOWN);
static_assert(sc::kRight == SDL_SCANCODE_RIGHT && sc::kLeft == SDL_SCANCODE_LEFT);
static_assert(sc::kDown == SDL_SCANCODE_DOWN && sc::kUp == SDL_SCANCODE_UP);
static_assert(sc::kNumLock == SDL_SCANCODE_NUMLOCKCLEAR &&
              sc::kKeypadEnter == SDL_SCANCODE_KP_ENTER);
static_assert(sc::kKeypad1 == SDL_SCANCODE_KP_1 && sc::kKeypad0 == SDL_SCANCODE_KP_0);
static_assert(sc::kKeypadPeriod == SDL_SCANCODE_KP_PERIOD);
static_assert(sc::kNonUsBackslash == SDL_SCANCODE_NONUSBACKSLASH);
static_assert(sc::kApplication == SDL_SCANCODE_APPLICATION);
static_assert(sc::kLeftCtrl == SDL_SCANCODE_LCTRL && sc::kRightGui == SDL_SCANCODE_RGUI);
static_assert(sc::kRightCtrl == SDL_SCANCODE_RCTRL && sc::kLeftAlt == SDL_SCANCODE_LALT);

std::optional<PadControl> PadButton(uint8_t button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A:
      return PadControl::kA;
    case SDL_CONTROLLER_BUTTON_B:
      return PadControl::kB;
    case SDL_CONTROLLER_BUTTON_X:
      return PadControl::kX;
    case SDL_CONTROLLER_BUTTON_Y:
      return PadControl::kY;
    case SDL_CONTROLLER_BUTTON_BACK:
      return PadControl::kBack;
    case SDL_CONTROLLER_BUTTON_START:
      return PadControl::kStart;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
      return PadControl::kLeftShoulder;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
      return PadControl::kRightShoulder;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
      return PadControl::kDpadUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
      return PadControl::kDpadDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
      return PadControl::kDpadLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
      return PadControl::kDpadRight;
    default:
      return std::nullopt;
  }
}

}  // namespace

Input::~Input() {
  for (auto& [id, pad] : pads_) SDL_GameControllerClose(pad);
}

Input::WindowRequest Input::Handle(const SDL_Event& e, uint64_t clockUs) {
  switch (e.type) {
    case SDL_QUIT:
      return WindowRequest::kClose;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          return WindowRequest::kClose;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          // The desktop will not tell us about releases from now on: let go of everything.
          feed_.ReleaseAll(transitions_);
          for (auto& [id, axes] : sticks_) axes = {0, 0};
          swallowed_.fill(false);
          log_("focus lost");
          return WindowRequest::kNone;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
          return WindowRequest::kRedraw;
        default:
          return WindowRequest::kNone;
      }
    case SDL_RENDER_TARGETS_RESET:
      return WindowRequest::kRedraw;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      return HandleKey(e.key, clockUs);
    case SDL_CONTROLLERDEVICEADDED:
      HandlePadAdded(e.cdevice.which);
      return WindowRequest::kNone;
    case SDL_CONTROLLERDEVICEREMOVED:
      HandlePadRemoved(e.cdevice.which);
      return WindowRequest::kNone;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      if (auto control = PadButton(e.cbutton.button))
        PadControlChanged(e.cbutton.which, *control, e.cbutton.state == SDL_PRESSED);
      return WindowRequest::kNone;
    case SDL_CONTROLLERAXISMOTION:
      HandleStick(e.caxis);
      return WindowRequest::kNone;
    default:
      return WindowRequest::kNone;
  }
}

void Input::ReleaseTapDue(uint64_t clockUs) {
  if (capsTap_.Due(clockUs))
    feed_.Release(KeyFeed::KeyboardInput(SDL_SCANCODE_CAPSLOCK), transitions_);
}

// The desktop's repeats of a held key are dropped: the PC's keyboard repeats by itself.
Input::WindowRequest Input::HandleKey(const SDL_KeyboardEvent& key, uint64_t clockUs) {
  const SDL_Scancode s = key.keysym.scancode;
  if (s < 0 || s >= SDL_NUM_SCANCODES) return WindowRequest::kNone;
  if (key.repeat != 0) return WindowRequest::kNone;
  const bool down = key.state == SDL_PRESSED;
  // F1 belongs to the window: it calls up the key legend and puts it away (in a replay too).
  // The game reads no F1; neither its press nor its release reach the PC.
  if (s == SDL_SCANCODE_F1) return down ? WindowRequest::kToggleLegend : WindowRequest::kNone;
  // Alt+Enter belongs to the window (it toggles full screen, in a replay too): neither that
  // Enter nor its release reach the PC.
  if (s == SDL_SCANCODE_RETURN || s == SDL_SCANCODE_KP_ENTER) {
    if (down && (key.keysym.mod & KMOD_ALT) != 0 && !feed_.IsHeld(KeyFeed::KeyboardInput(s))) {
      swallowed_[s] = true;
      return WindowRequest::kToggleFullScreen;
    }
  }
  if (swallowed_[s]) {
    swallowed_[s] = false;
    // The swallowed key's release stops here; a fresh press instead (that release went
    // elsewhere) is taken as any press.
    if (!down) return WindowRequest::kNone;
  }
  if (down && legendShown_) {
    // Over the legend a press goes nowhere, nor later its release; Esc puts the legend away.
    swallowed_[s] = true;
    return s == SDL_SCANCODE_ESCAPE ? WindowRequest::kHideLegend : WindowRequest::kNone;
  }
  const auto pcKey = PcKeyOfHidUsage(s);
  if (!pcKey) return WindowRequest::kNone;
  const KeyFeed::Input input = KeyFeed::KeyboardInput(s);
  if (s == SDL_SCANCODE_CAPSLOCK && capsOnlyTaps_) {
    if (capsTap_.Report(clockUs)) {
      const PcKey keys[] = {*pcKey};
      feed_.Press(input, keys, transitions_);
    }
    return WindowRequest::kNone;
  }
  if (!down) {
    feed_.Release(input, transitions_);
  } else {
    const PcKey keys[] = {*pcKey};
    feed_.Press(input, keys, transitions_);
  }
  return WindowRequest::kNone;
}

void Input::HandlePadAdded(int deviceIndex) {
  if (!SDL_IsGameController(deviceIndex)) return;
  SDL_GameController* pad = SDL_GameControllerOpen(deviceIndex);
  if (pad == nullptr) return;
  const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
  if (pads_.contains(id)) {
    SDL_GameControllerClose(pad);  // opened twice: SDL counts the openings
    return;
  }
  pads_[id] = pad;
  sticks_[id] = {0, 0};
  const int seat = seats_.Connect(id);
  log_("gamepad %d \"%s\" connected, seat %d", static_cast<int>(id), SDL_GameControllerName(pad),
       seat);
}

void Input::HandlePadRemoved(SDL_JoystickID id) {
  auto it = pads_.find(id);
  if (it == pads_.end()) return;
  feed_.ReleaseWhere([id](KeyFeed::Input input) { return KeyFeed::IsPadInput(input, id); },
                     transitions_);
  std::erase_if(swallowedPads_,
                [id](KeyFeed::Input input) { return KeyFeed::IsPadInput(input, id); });
  SDL_GameControllerClose(it->second);
  pads_.erase(it);
  sticks_.erase(id);
  seats_.Disconnect(id);
  log_("gamepad %d gone", static_cast<int>(id));
}

// The left stick as four pad controls, each pushed or let go as its axis crosses the edges of
// StickDirection.
void Input::HandleStick(const SDL_ControllerAxisEvent& motion) {
  const int axis = motion.axis == SDL_CONTROLLER_AXIS_LEFTX   ? 0
                   : motion.axis == SDL_CONTROLLER_AXIS_LEFTY ? 1
                                                              : -1;
  auto it = sticks_.find(motion.which);
  if (axis < 0 || it == sticks_.end()) return;
  int& direction = it->second[axis];
  const int now = StickDirection(direction, motion.value);
  if (now == direction) return;
  const AxisControls controls = axis == 0 ? kStickX : kStickY;
  if (direction != 0)
    PadControlChanged(motion.which, direction < 0 ? controls.negative : controls.positive, false);
  if (now != 0)
    PadControlChanged(motion.which, now < 0 ? controls.negative : controls.positive, true);
  direction = now;
}

void Input::PadControlChanged(SDL_JoystickID id, PadControl control, bool down) {
  const int seat = seats_.SeatOf(id);
  if (seat < 0) return;
  const KeyFeed::Input input = KeyFeed::PadInput(id, control);
  // Over the legend, as the keys.
  if (down && legendShown_) {
    swallowedPads_.insert(input);
    return;
  }
  if (!down && swallowedPads_.erase(input) != 0) return;
  if (down) {
    feed_.Press(input, PadKeys(seat, control), transitions_);
  } else {
    feed_.Release(input, transitions_);
  }
}

}  // namespace pc::window
