#include "platform/display_scale.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <cstdlib>
#include <string>

namespace platform {
namespace {

// The display's resource database text as it is now (the RESOURCE_MANAGER property of the first
// screen's root window, which xrdb writes), read afresh rather than as it was when the display
// was opened.
std::string resourceText(Display* display) {
    std::string text;
    Atom property = XInternAtom(display, "RESOURCE_MANAGER", True);
    if (property == None) return text;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, RootWindow(display, 0), property, 0, 1L << 20, False,
                           XA_STRING, &type, &format, &items, &after, &data) == Success &&
        data) {
        if (format == 8) text.assign(reinterpret_cast<char*>(data), items);
        XFree(data);
    }
    return text;
}

}  // namespace

double displayScale(Fl_Window*) {
    fl_open_display();
    if (!fl_display) return 1.0;
    const std::string text = resourceText(fl_display);
    if (text.empty()) return 1.0;
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(text.c_str());
    if (!database) return 1.0;
    double dpi = 0;
    char* type = nullptr;
    XrmValue value;
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        const std::string figure(value.addr, value.size);
        char* end = nullptr;
        dpi = std::strtod(figure.c_str(), &end);
        if (end == figure.c_str()) dpi = 0;
    }
    XrmDestroyDatabase(database);
    return scaleForDpi(dpi);
}

bool watchDisplayScale(Fl_Window*, ScaleChangeHandler) {
    // X tells a program of no change of scale; the scale at start holds.
    return false;
}

}  // namespace platform
