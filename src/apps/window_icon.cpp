/*
 * The icon's pixel bytes come from a generated list, included below.
 */
#include "apps/window_icon.h"

namespace apps {

const unsigned char kWindowIconRgba[kWindowIconSide * kWindowIconSide * 4] = {
#include "window_icon.inc"
};

}  // namespace apps
