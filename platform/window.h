// Native window operations FLTK does not offer: shape, minimise, primary screen size.
// UI thread only; the window must be shown (have a native window) for shape and minimise.
#pragma once

#include <vector>

class Fl_Window;

namespace platform {

// One rectangle of a window shape, in window pixels; [x, x + width) by [y, y + height).
struct ShapeRect {
    int x;
    int y;
    int width;
    int height;
};

// Cuts the window to the union of `rects` and redraws it. An empty list removes any shape.
// Returns false when the window has no native window or the system has no shape support.
bool setWindowShape(Fl_Window* window, const std::vector<ShapeRect>& rects);

// Minimises (iconifies) the window.
void minimizeWindow(Fl_Window* window);

// Width and height of the primary screen in pixels.
void primaryScreenSize(int& width, int& height);

// Waits until the window system has carried out every drawing request sent so far (so another
// client, such as a screen grab, sees it). Does nothing before the display is open.
void syncWindowSystem();

}  // namespace platform
