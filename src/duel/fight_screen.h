// The fight screen: one duel, from the options screen until F11 and F12 are held together.
// Each frame draws sky, background, fighters, lives and message, shows the frame, waits out
// the frame period and then reads the keyboard.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "graphics/image.h"

extern Image BackImage;
extern Image LifeImage;
extern Image SkyImage;

// Lasting for the whole run, carried from one duel into the next.
extern std::array<uint8_t, 3> KeyCommands;  // indexed by fighter 1 and 2
extern int16_t SkyCounter;
extern int32_t LastFrameStamp;

inline constexpr std::string_view kQuitHint =
    "Nacisnij jednoczesnie F11 i F12 aby wyjsc do menu.";
inline constexpr std::string_view kPauseMark = "P A U Z A";
constexpr int32_t kFramePeriodCs = 11;
constexpr uint16_t kHintFrames = 30;

void RunDuel();
// Waits until `periodCs` hundredths have passed since the last frame's wait ended.
void WaitFrame(int32_t periodCs);
// The time of day in hundredths of a second since midnight.
int32_t ClockStamp();
int32_t ElapsedSince(int32_t stamp);

// The keyboard's commands for the human-controlled fighters, written at the end of a frame.
void ReadKeyCommands(int humans);
