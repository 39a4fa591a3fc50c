// What the game tells the duel over the network about itself: the keys it reads (the scan
// codes of platform/keyboard.h) and where it is, by the picture each screen has loaded while
// it runs and only then. The programs that play a duel and the tests of the seats take them
// from here.
#pragma once

#include "duel/fight_screen.h"
#include "hosts/net/seats.h"
#include "options/options_screen.h"
#include "platform/keyboard.h"

namespace apps {

inline pc::net::GameKeys DuelGameKeys() {
  pc::net::GameKeys keys;
  // The fight screen's keys (ReadKeyCommands): step left, step right, guard, strike.
  keys.leftFighter = {scan::kA, scan::kD, scan::kW, scan::kCapsLock};
  keys.rightFighter = {scan::kLeft, scan::kRight, scan::kUp, scan::kCtrl};
  // The options screen's widgets.
  keys.options = {scan::kUp,    scan::kDown,   scan::kLeft,    scan::kRight,
                  scan::kEnter, scan::kPageUp, scan::kPageDown};
  // Pause, leave, and F11 with F12 back to the options screen.
  keys.shared = {scan::kSpace, scan::kEsc, scan::kF11, scan::kF12};
  return keys;
}

inline pc::net::Screen DuelGameScreen() {
  if (OptionsBackground.loaded != 0) return pc::net::Screen::kOptions;
  if (BackImage.loaded != 0) return pc::net::Screen::kDuel;
  return pc::net::Screen::kOther;
}

}  // namespace apps
