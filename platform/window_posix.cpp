#include "platform/window.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

namespace platform {

bool setWindowShape(Fl_Window* window, const std::vector<ShapeRect>& rects) {
    // TODO(ui): X11 Shape extension.
    (void)window;
    (void)rects;
    return false;
}

void minimizeWindow(Fl_Window* window) {
    if (window) window->iconize();
}

void primaryScreenSize(int& width, int& height) {
    int x = 0, y = 0;
    Fl::screen_xywh(x, y, width, height, 0);
}

}  // namespace platform
