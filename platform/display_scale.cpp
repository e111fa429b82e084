/*
 * Turns DPI into a clamped scale: 144 gives 1.5, 72 gives 1.0, 960 gives 5.0.
 */
#include "platform/display_scale.h"

#include <cmath>

namespace platform {

double scaleForDpi(double dpi) {
    constexpr double kDefaultDpi = 96.0;
    constexpr double kLargestScale = 5.0;
    // NaN fails both range comparisons below and would otherwise be returned as the scale.
    if (!std::isfinite(dpi) || dpi <= 0) return 1.0;
    const double scale = dpi / kDefaultDpi;
    if (scale < 1.0) return 1.0;
    if (scale > kLargestScale) return kLargestScale;
    return scale;
}

}  // namespace platform
