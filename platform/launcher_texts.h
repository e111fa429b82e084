// The fixed texts the launcher shows (UTF-8), which the default face must be able to draw.
// The font choice of each platform checks its candidates against kLauncherTexts.
#pragma once

#include <cstddef>

namespace platform {

extern const char* const kLauncherTexts[];
extern const size_t kLauncherTextCount;

}  // namespace platform
