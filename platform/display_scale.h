// The display's scale factor (1.0 = 100 %, 1.5 = 150 %), which the launcher draws its window
// at, and the notice of a change when the window moves to a screen of another scale.
// Ask displayScale() before building the window (the primary screen's scale) and again for the
// shown window; watchDisplayScale() once the window is shown. UI thread only.
//   Windows: per-monitor DPI where the system has it (GetDpiForWindow from Windows 10 1607,
//            GetDpiForMonitor from 8.1, both looked up at run time so that Windows 7 starts),
//            otherwise the system DPI (GetDeviceCaps LOGPIXELSX); 96 DPI is 1.0.
//   POSIX:   the X resource Xft.dpi of the display (96 is 1.0); without it, 1.0.
#pragma once

#include <functional>

class Fl_Window;

namespace platform {

// A rectangle on the screen, in screen pixels.
struct ScreenRect {
    int x;
    int y;
    int width;
    int height;
};

// The scale of `window`'s screen, or of the primary screen when `window` is null or not shown.
// Never below 1.0; 1.0 when the system says nothing usable. Opens the toolkit's display on POSIX.
[[nodiscard]] double displayScale(Fl_Window* window);

// The scale of a DPI figure (96 = 1.0). A DPI that is no positive number gives 1.0; the result is
// never below 1.0 (the artwork is drawn for 100 %) nor above 5.0.
[[nodiscard]] double scaleForDpi(double dpi);

// Called when the shown window's screen scale changes: the new scale and the rectangle the system
// suggests for the window at it (its position keeps the window where the player put it).
using ScaleChangeHandler = std::function<void(double scale, const ScreenRect& suggested)>;

// From now on calls `handler` whenever `window` (shown) is moved to a screen of another scale.
// Windows: WM_DPICHANGED of a per-monitor aware program. POSIX: never (X has no such notice).
// Returns false when nothing will be watched (no native window, or POSIX).
bool watchDisplayScale(Fl_Window* window, ScaleChangeHandler handler);

}  // namespace platform
