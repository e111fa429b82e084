// Native window operations FLTK does not offer: the program's icon on its windows, showing the main
// window as an application window, shape, minimise, primary screen size. UI thread only; the window
// must be shown (have a native window) for shape and minimise.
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

// Gives every toolkit window shown from now on the program's icon: in its title bar, on its taskbar
// button and in the window switcher (Alt+Tab). Call once, before the first window is shown.
// Windows: the executable's icon group number 1 (res/OrvDownloader.rc), at the system's large and
// small icon sizes; returns false, and changes nothing, when the executable has no such icon.
// POSIX: does nothing and returns false (the window manager's icon stays).
bool useProgramIcon();

// Shows a borderless top-level window as the program's main window: with a taskbar button and a
// place in the window switcher, minimised and restored from the taskbar, its title (the window's
// label) as the taskbar's text. Windows: FLTK makes such a window a tool window, which has none of
// these and is lost when minimised; the native window is changed into an application window.
// POSIX: shows it.
void showAsApplicationWindow(Fl_Window* window);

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
