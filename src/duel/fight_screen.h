// The fight screen: one duel from the options screen until F11 and F12 are held together.
#pragma once

void RunDuel();
