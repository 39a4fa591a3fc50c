// The game's icon in the sizes of the desktop's icon theme, made from the duel's own art.
#pragma once

#include <array>
#include <string>

namespace art {

constexpr std::array<int, 8> kIconSizes = {16, 22, 24, 32, 48, 64, 128, 256};
constexpr int kWindowIconSide = 64;

// Writes DIR/NxN/apps/pojedynek.png for every size and DIR/window_icon.inc, the 64x64 icon's
// RGBA bytes as a C++ initializer list.
bool WriteIcons(const std::string& dir);

}  // namespace art
