// The smallest size a window may have: the one it asks for, or the screen's where the screen
// is smaller. Written once for every engine: the window's own limit and the check of a
// remembered place both read it.
#pragma once

#include <span>

#include "platform/shell.h"

namespace zaltor::shell {

struct Size {
    int width = 0;
    int height = 0;
};

// Each side of `wanted`, made no larger than that side of the largest work area (a screen of
// 1024 x 400 gives 800 x 400 for 800 x 500). Without work areas, `wanted` as it is.
Size usable_minimum(Size wanted, std::span<const Rect> work_areas);

}  // namespace zaltor::shell
