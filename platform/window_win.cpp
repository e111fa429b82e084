#include "platform/window.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <windows.h>

#include <cstring>

namespace {

// The number of the program's icon group in res/OrvDownloader.rc.
constexpr WORD kProgramIcon = 1;

// The program's icon at the size the system uses for the given metrics (LoadImage picks the
// image of the group that suits that size best), or null.
HICON loadProgramIcon(int widthMetric, int heightMetric) {
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIcon),
                                         IMAGE_ICON, GetSystemMetrics(widthMetric),
                                         GetSystemMetrics(heightMetric), LR_DEFAULTCOLOR));
}

}  // namespace

namespace platform {

bool useProgramIcon() {
    HICON largeIcon = loadProgramIcon(SM_CXICON, SM_CYICON);
    HICON smallIcon = loadProgramIcon(SM_CXSMICON, SM_CYSMICON);
    if (!largeIcon || !smallIcon) {
        if (largeIcon) DestroyIcon(largeIcon);
        if (smallIcon) DestroyIcon(smallIcon);
        return false;
    }
    // FLTK keeps copies and sends them to each window it creates (WM_SETICON, large and small);
    // the taskbar, Alt+Tab and the title bar read them there.
    Fl_Window::default_icons(largeIcon, smallIcon);
    DestroyIcon(largeIcon);
    DestroyIcon(smallIcon);
    return true;
}

void showAsApplicationWindow(Fl_Window* window) {
    if (!window) return;
    window->show();
    HWND hwnd = fl_xid(window);
    if (!hwnd) return;
    // FLTK creates a borderless top-level window as a tool window: no taskbar button, not in
    // Alt+Tab, and when minimised it goes off-screen with nothing to bring it back. An
    // application window instead, with the minimise box and system menu the taskbar needs to
    // minimise and restore it (neither is drawn: the window has no caption).
    const LONG_PTR exStyle = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    // The taskbar reads the extended style when a window is shown: hide, change, show again.
    ShowWindow(hwnd, SW_HIDE);
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, (exStyle & ~WS_EX_TOOLWINDOW) | WS_EX_APPWINDOW);
    SetWindowLongPtrW(hwnd, GWL_STYLE, style | WS_MINIMIZEBOX | WS_SYSMENU);
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    ShowWindow(hwnd, SW_SHOW);
    // FLTK marked the window invisible on the hide but does not hear of the show again (under
    // wine at least), and never draws an invisible window: mark it visible as its own handling
    // of a show does. It also draws nothing before the system's first paint message, which the
    // hide may have swallowed: ask for one.
    if (!window->visible()) window->Fl_Widget::show();
    window->redraw();
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

bool setWindowShape(Fl_Window* window, const std::vector<ShapeRect>& rects) {
    if (!window) return false;
    HWND hwnd = fl_xid(window);
    if (!hwnd) return false;
    if (rects.empty()) {
        // No pixel qualifies: the window goes back to its plain rectangle.
        SetWindowRgn(hwnd, nullptr, TRUE);
        window->redraw();
        return true;
    }
    // One region made of all rectangles in a single call; the runs arrive row by row, left to
    // right, which is the banded order regions are stored in.
    const size_t bytes = sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT);
    std::vector<unsigned char> buffer(bytes);
    auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
    data->rdh.dwSize = sizeof(RGNDATAHEADER);
    data->rdh.iType = RDH_RECTANGLES;
    data->rdh.nCount = static_cast<DWORD>(rects.size());
    data->rdh.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
    RECT bounds = {rects[0].x, rects[0].y, rects[0].x, rects[0].y};
    auto* out = reinterpret_cast<RECT*>(data->Buffer);
    for (size_t i = 0; i < rects.size(); ++i) {
        const ShapeRect& r = rects[i];
        RECT rect = {r.x, r.y, r.x + r.width, r.y + r.height};
        std::memcpy(out + i, &rect, sizeof rect);
        if (rect.left < bounds.left) bounds.left = rect.left;
        if (rect.top < bounds.top) bounds.top = rect.top;
        if (rect.right > bounds.right) bounds.right = rect.right;
        if (rect.bottom > bounds.bottom) bounds.bottom = rect.bottom;
    }
    data->rdh.rcBound = bounds;
    HRGN region = ExtCreateRegion(nullptr, static_cast<DWORD>(bytes), data);
    if (!region) return false;
    // The window owns the region from here on.
    if (!SetWindowRgn(hwnd, region, TRUE)) {
        DeleteObject(region);
        return false;
    }
    window->redraw();
    return true;
}

void minimizeWindow(Fl_Window* window) {
    if (!window) return;
    if (HWND hwnd = fl_xid(window)) ShowWindow(hwnd, SW_MINIMIZE);
}

void primaryScreenSize(int& width, int& height) {
    width = GetSystemMetrics(SM_CXSCREEN);
    height = GetSystemMetrics(SM_CYSCREEN);
}

void syncWindowSystem() {
    GdiFlush();
}

}  // namespace platform
