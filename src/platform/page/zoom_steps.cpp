#include "platform/page/zoom_steps.h"

#include <array>
#include <cmath>
#include <cstddef>

namespace zaltor::shell {
namespace {

constexpr std::array kLevels = {0.25, 0.33, 0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                1.25, 1.5,  1.75, 2.0,  2.5,  3.0, 4.0, 5.0};
// Levels read back from an engine may carry rounding: within this they are the same.
constexpr double kSame = 1e-3;

}  // namespace

double zoom_after(double current, ZoomStep step) {
    current = usable_zoom(current);
    switch (step) {
        case ZoomStep::reset:
            return 1.0;
        case ZoomStep::in:
            for (double level : kLevels) {
                if (level > current + kSame) return level;
            }
            return kLevels.back();
        case ZoomStep::out:
            for (std::size_t i = kLevels.size(); i-- > 0;) {
                if (kLevels[i] < current - kSame) return kLevels[i];
            }
            return kLevels.front();
    }
    return current;
}

double usable_zoom(double stored) {
    if (!std::isfinite(stored) || stored < min_zoom || stored > max_zoom) return 1.0;
    return stored;
}

}  // namespace zaltor::shell
