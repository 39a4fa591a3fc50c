// The fight screen: one duel, from the options screen until F11 and F12 are held together.
// Each frame draws sky, background, fighters, lives and message, shows the frame, waits out
// the frame period and then reads the keyboard.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "duel/records.h"
#include "graphics/image.h"

extern Image BackImage;
extern Image LifeImage;
extern Image SkyImage;

// Lasting for the whole run, carried from one duel into the next.
extern std::array<uint8_t, 3> KeyCommands;  // indexed by fighter 1 and 2
extern int16_t SkyCounter;
extern int32_t LastFrameStamp;

inline constexpr std::string_view kQuitHint = "Nacisnij jednoczesnie F11 i F12 aby wyjsc do menu.";
inline constexpr std::string_view kPauseMark = "P A U Z A";
constexpr int32_t kFramePeriodCs = 11;
constexpr uint16_t kHintFrames = 30;
// The frame in which a dying fighter stays: the last of stDying.
constexpr uint8_t kLastDyingFrame = 6;

void RunDuel();
// One duel frame drawn into the back buffer, as RunDuel plays each of its frames before it
// shows it: the sky (or a flash of lightning while a fighter lies dead) and the background,
// the duel's rules on the commands in KeyCommands (AdvanceDuel), the fighters, their lives
// and the message.
void PlayDuelFrame();
// The duel's rules for one frame: fighter 1 gets its command and advances, then fighter 2,
// then the contact rules. A human-controlled fighter takes the command in its slot of
// `commands` (indexed 1 and 2); a computer-controlled one's comes from ChooseCommand and is
// written into its slot.
void AdvanceDuel(std::array<uint8_t, 3>& commands);
// A fighter lies dead when it has no lives left and has reached the last frame of its dying.
bool LiesDead(const Fighter& fighter);
bool SomeoneLiesDead();
// Waits until `periodCs` hundredths have passed since the last frame's wait ended.
void WaitFrame(int32_t periodCs);
// The time of day in hundredths of a second since midnight.
int32_t ClockStamp();
int32_t ElapsedSince(int32_t stamp);

// The keyboard's commands for the human-controlled fighters, written at the end of a frame.
void ReadKeyCommands(int humans);
