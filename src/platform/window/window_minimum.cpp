#include "platform/window/window_minimum.h"

#include <algorithm>

namespace zaltor::shell {

Size usable_minimum(Size wanted, std::span<const Rect> work_areas) {
    if (work_areas.empty()) return wanted;
    int widest = 0;
    int tallest = 0;
    for (const Rect& area : work_areas) {
        widest = std::max(widest, area.width);
        tallest = std::max(tallest, area.height);
    }
    return {std::min(wanted.width, std::max(widest, 0)),
            std::min(wanted.height, std::max(tallest, 0))};
}

}  // namespace zaltor::shell
