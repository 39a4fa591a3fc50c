// The game's icon for the window: 64x64 pixels, RGBA bytes row by row, made at build time by
// the asset generator (pojedynek-assets --icons) from the duel's art.
#pragma once

namespace apps {

constexpr int kWindowIconSide = 64;
extern const unsigned char kWindowIconRgba[kWindowIconSide * kWindowIconSide * 4];

}  // namespace apps
