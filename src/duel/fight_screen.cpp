/*
 * Runs one duel, from loading its pictures to freeing them. Each round of RunDuel's loop advances
 * and draws a frame, shows it, waits out the frame period and then reads the keys, so a key acts
 * in the following frame. The fighters, key commands, message and last frame's time are globals
 * shared by these functions. Both fighters must be set up beforehand, because the humans are
 * counted once, before the loop.
 */
#include "duel/fight_screen.h"

#include "duel/contact.h"
#include "duel/duel_drawing.h"
#include "duel/fighter.h"
#include "duel/opponent.h"
#include "duel/records.h"
#include "graphics/font.h"
#include "graphics/palette.h"
#include "graphics/screen.h"
#include "pc/pc.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"

Image BackImage;
Image LifeImage;
Image SkyImage;
std::array<uint8_t, 3> KeyCommands;
int16_t SkyCounter;
int32_t LastFrameStamp;

namespace {
const int zeroFightScreen = ZeroAtStart(BackImage) + ZeroAtStart(LifeImage) +
                            ZeroAtStart(SkyImage) + ZeroAtStart(KeyCommands) +
                            ZeroAtStart(SkyCounter) + ZeroAtStart(LastFrameStamp);

struct KeyBinding {
  uint8_t scanCode;
  uint8_t command;
};
using KeyRow = std::array<KeyBinding, 4>;

// The keys of one slot, tried in order; the first one held gives the command.
constexpr KeyRow kOneHumanOnTheLeft = {{{scan::kRight, cmdForward},
                                        {scan::kLeft, cmdBack},
                                        {scan::kCtrl, cmdStrike},
                                        {scan::kUp, cmdGuard}}};
// The arrows swap meaning against the left row: this fighter's forward is to the left.
constexpr KeyRow kOneHumanOnTheRight = {{{scan::kRight, cmdBack},
                                         {scan::kLeft, cmdForward},
                                         {scan::kCtrl, cmdStrike},
                                         {scan::kUp, cmdGuard}}};
constexpr KeyRow kTwoHumansLeft = {{{scan::kA, cmdBack},
                                    {scan::kD, cmdForward},
                                    {scan::kCapsLock, cmdStrike},
                                    {scan::kW, cmdGuard}}};
constexpr KeyRow kTwoHumansRight = kOneHumanOnTheRight;

// The order of the row decides between keys held together: with right and Ctrl down, the left
// fighter steps forward and does not strike.
uint8_t CommandFromKeys(const KeyRow& row) {
  for (const KeyBinding& binding : row)
    if (Held(binding.scanCode)) return binding.command;
  return cmdNone;
}

void FreeDuelPictures() {
  FreeImage(LifeImage);
  FreeImage(BackImage);
  FreeImage(SkyImage);
}

// Space was seen held after the frame: mark the pause, then wait for release, press, release.
void Pause() {
  DrawText(120, 20, kPauseMark, NearestColour(44, 44, 44), NearestColour(24, 24, 24), BigFont);
  ShowBuffer(BackBuffer);
  while (Held(scan::kSpace)) pc::Halt();
  while (!Held(scan::kSpace)) pc::Halt();
  while (Held(scan::kSpace)) pc::Halt();
}
}  // namespace

// With one human only that fighter's slot is written, and with none neither is; AdvanceDuel fills
// in a computer fighter's command itself.
void ReadKeyCommands(int humans) {
  if (humans == 1) {
    if (Fighters[1].control == ctlHuman) {
      KeyCommands[1] = CommandFromKeys(kOneHumanOnTheLeft);
    } else {
      KeyCommands[2] = CommandFromKeys(kOneHumanOnTheRight);
    }
  } else if (humans == 2) {
    KeyCommands[1] = CommandFromKeys(kTwoHumansLeft);
    KeyCommands[2] = CommandFromKeys(kTwoHumansRight);
  }
}

// Having no lives is not enough: the dying animation must also have reached its last frame.
bool LiesDead(const Fighter& fighter) {
  return fighter.lives == 0 && fighter.frame == kLastDyingFrame;
}

bool SomeoneLiesDead() { return LiesDead(Fighters[1]) || LiesDead(Fighters[2]); }

// Fighter 1 has already advanced when fighter 2's command is chosen. Contact is resolved last, so
// that it judges both fighters in their new frames.
void AdvanceDuel(std::array<uint8_t, 3>& commands) {
  for (uint8_t i = 1; i <= 2; ++i) {
    Fighter& fighter = Fighters[i];
    if (fighter.control != ctlHuman) commands[i] = ChooseCommand(fighter);
    AdvanceFighter(commands[i], fighter);
  }
  ResolveContact();
}

void PlayDuelFrame() {
  ClearBuffer(NearestColour(0, 0, 0));
  // The counter climbs from -540 to 0 and starts over, a cycle of 541 frames.
  if (SkyCounter < 0) {
    ++SkyCounter;
  } else {
    SkyCounter = -540;
  }
  const bool dead = SomeoneLiesDead();
  // A random number is drawn only when someone lies dead; otherwise 1 stands for no flash. A 0
  // replaces the sky with a plain colour for this frame.
  const uint16_t r = dead ? RandomBelow(10) : 1;
  if (dead && r == 0) {
    // Each part comes out from 30 to 34. Separate statements fix the order in which the random
    // numbers are drawn.
    const auto red = static_cast<uint8_t>(34 - RandomBelow(5));
    const auto green = static_cast<uint8_t>(34 - RandomBelow(5));
    const auto blue = static_cast<uint8_t>(34 - RandomBelow(5));
    ClearBuffer(NearestColour(red, green, blue));
  } else {
    // The sky moves one pixel right every three frames, from x -180 at -540 to 0 at -2, -1 and 0.
    DrawImage(static_cast<int16_t>(SkyCounter / 3), 0, SkyImage);
  }
  // The sky or the flash shows through wherever the background has the key colour, so it has to be
  // drawn first.
  DrawImageKeyed(0, 0, NearestColour(64, 20, 20), BackImage);
  // A computer fighter's command goes into the copy: the slots keep what the keys last wrote.
  std::array<uint8_t, 3> commands = KeyCommands;
  AdvanceDuel(commands);
  DrawFighter(Fighters[1]);
  DrawFighter(Fighters[2]);
  DrawLives(Fighters[1]);
  DrawLives(Fighters[2]);
  DrawMessage();
}

void RunDuel() {
  LoadImage("back.dat", BackImage);
  LoadImage("life.dat", LifeImage);
  LoadImage("sky.dat", SkyImage);
  LoadPalette("kelmor.dat");
  bool quit = false;
  const int humans = (Fighters[1].control == ctlHuman) + (Fighters[2].control == ctlHuman);
  ClearMessage();
  try {
    while (!quit) {
      PlayDuelFrame();
      ShowBuffer(BackBuffer);
      WaitFrame(kFramePeriodCs);
      // A pause does not touch LastFrameStamp, so after one longer than a period the next
      // WaitFrame returns at once.
      if (Held(scan::kSpace)) Pause();
      ReadKeyCommands(humans);
      if (Held(scan::kEsc)) SetMessage(kQuitHint, kHintFrames);
      // Esc only brings up the hint; leaving takes both keys held at the same moment.
      if (Held(scan::kF11) && Held(scan::kF12)) quit = true;
      // Renewed in each round, the countdown restarts for as long as the body lies there.
      if (SomeoneLiesDead()) SetMessage(kQuitHint, kHintFrames);
    }
  } catch (const pc::CloseRequest&) {
    // A request to close leaves the loop from inside a call, so the pictures are freed here before
    // it travels on to the caller.
    FreeDuelPictures();
    throw;
  }
  FreeDuelPictures();
}

// At midnight the clock falls back to 0 and the elapsed time turns negative: that counts as a
// finished period, so the wait never hangs.
void WaitFrame(int32_t periodCs) {
  // A stamp of 0 means that no frame has been timed yet, and the first call returns without
  // waiting.
  if (LastFrameStamp != 0) {
    for (;;) {
      const int32_t elapsed = ElapsedSince(LastFrameStamp);
      if (elapsed >= periodCs || elapsed < 0) break;
      pc::Halt();
    }
  }
  // Stamped after the wait, so a late frame delays the ones after it and is not caught up.
  LastFrameStamp = ClockStamp();
}

int32_t ClockStamp() {
  const pc::TimeOfDay t = ReadClock();
  // 00:01:02.03 gives 6000 + 200 + 3 = 6203 hundredths since midnight.
  return int32_t{t.hours} * 360000 + int32_t{t.minutes} * 6000 + int32_t{t.seconds} * 100 +
         t.hundredths;
}

int32_t ElapsedSince(int32_t stamp) { return ClockStamp() - stamp; }
