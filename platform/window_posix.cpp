#include "platform/window.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace platform {

bool useProgramIcon() {
    // The program's icon is a Windows resource; X11 windows keep the window manager's icon.
    return false;
}

void showAsApplicationWindow(Fl_Window* window) {
    // A borderless X11 window keeps its taskbar entry: nothing to change.
    if (window) window->show();
}

bool setWindowShape(Fl_Window* window, const std::vector<ShapeRect>& rects) {
    if (!window || !fl_display) return false;
    Window xid = fl_xid(window);
    if (!xid) return false;
    int eventBase = 0, errorBase = 0;
    if (!XShapeQueryExtension(fl_display, &eventBase, &errorBase)) return false;
    if (rects.empty()) {
        // No pixel qualifies: the window goes back to its plain rectangle.
        XShapeCombineMask(fl_display, xid, ShapeBounding, 0, 0, None, ShapeSet);
    } else {
        std::vector<XRectangle> xrects;
        xrects.reserve(rects.size());
        for (const ShapeRect& r : rects) {
            XRectangle x;
            x.x = static_cast<short>(r.x);
            x.y = static_cast<short>(r.y);
            x.width = static_cast<unsigned short>(r.width);
            x.height = static_cast<unsigned short>(r.height);
            xrects.push_back(x);
        }
        XShapeCombineRectangles(fl_display, xid, ShapeBounding, 0, 0, xrects.data(),
                                static_cast<int>(xrects.size()), ShapeSet, Unsorted);
    }
    window->redraw();
    XFlush(fl_display);
    return true;
}

void minimizeWindow(Fl_Window* window) {
    if (window) window->iconize();
}

void primaryScreenSize(int& width, int& height) {
    int x = 0, y = 0;
    Fl::screen_xywh(x, y, width, height, 0);
}

void syncWindowSystem() {
    if (fl_display) XSync(fl_display, False);
}

}  // namespace platform
