#include "platform/display_scale.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <windows.h>

#include <map>
#include <utility>

namespace platform {
namespace {

// Sent to a per-monitor aware window whose screen scale changed (winuser.h of Windows 8.1 on).
constexpr UINT kDpiChangedMessage = 0x02E0;
// GetDpiForMonitor's kind of DPI: the one the player chose in the display settings.
constexpr int kEffectiveDpi = 0;

using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
using GetDpiForMonitorCall = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

// Looked up at run time: Windows 10 1607 and later.
GetDpiForWindowCall dpiForWindowCall() {
    static const GetDpiForWindowCall call = [] {
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        return user32 ? reinterpret_cast<GetDpiForWindowCall>(reinterpret_cast<void (*)()>(
                            GetProcAddress(user32, "GetDpiForWindow")))
                      : nullptr;
    }();
    return call;
}

// Looked up at run time in shcore.dll (Windows 8.1 and later), loaded from System32 only.
GetDpiForMonitorCall dpiForMonitorCall() {
    static const GetDpiForMonitorCall call = [] {
        HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return shcore ? reinterpret_cast<GetDpiForMonitorCall>(reinterpret_cast<void (*)()>(
                            GetProcAddress(shcore, "GetDpiForMonitor")))
                      : nullptr;
    }();
    return call;
}

// The system DPI: what every screen has on Windows before 8.1.
UINT systemDpi() {
    HDC screen = GetDC(nullptr);
    if (!screen) return 0;
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 0;
}

UINT monitorDpi(HMONITOR monitor) {
    GetDpiForMonitorCall call = dpiForMonitorCall();
    UINT x = 0, y = 0;
    if (call && monitor && SUCCEEDED(call(monitor, kEffectiveDpi, &x, &y)) && x > 0) return x;
    return systemDpi();
}

struct Watch {
    WNDPROC previous;
    ScaleChangeHandler handler;
};

// Watched windows by handle; UI thread only.
std::map<HWND, Watch>& watches() {
    static std::map<HWND, Watch> all;
    return all;
}

LRESULT CALLBACK watchingProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto found = watches().find(hwnd);
    if (found == watches().end()) return DefWindowProcW(hwnd, message, wParam, lParam);
    const WNDPROC previous = found->second.previous;
    if (message == kDpiChangedMessage && lParam) {
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        const ScreenRect rect = {suggested->left, suggested->top,
                                 suggested->right - suggested->left,
                                 suggested->bottom - suggested->top};
        // A copy: the handler may watch the window anew.
        const ScaleChangeHandler handler = found->second.handler;
        if (handler) handler(scaleForDpi(LOWORD(wParam)), rect);
        return 0;
    }
    if (message == WM_NCDESTROY) watches().erase(found);
    return CallWindowProcW(previous, hwnd, message, wParam, lParam);
}

}  // namespace

double displayScale(Fl_Window* window) {
    HWND hwnd = window && window->shown() ? fl_xid(window) : nullptr;
    UINT dpi = 0;
    if (hwnd) {
        if (GetDpiForWindowCall call = dpiForWindowCall()) dpi = call(hwnd);
        if (dpi == 0) dpi = monitorDpi(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST));
    } else {
        const POINT origin = {0, 0};
        dpi = monitorDpi(MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY));
    }
    return scaleForDpi(static_cast<double>(dpi));
}

bool watchDisplayScale(Fl_Window* window, ScaleChangeHandler handler) {
    HWND hwnd = window && window->shown() ? fl_xid(window) : nullptr;
    if (!hwnd) return false;
    auto found = watches().find(hwnd);
    if (found != watches().end()) {
        found->second.handler = std::move(handler);
        return true;
    }
    const LONG_PTR previous = GetWindowLongPtrW(hwnd, GWLP_WNDPROC);
    if (!previous) return false;
    watches()[hwnd] = Watch{reinterpret_cast<WNDPROC>(previous), std::move(handler)};
    if (!SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&watchingProcedure))) {
        watches().erase(hwnd);
        return false;
    }
    return true;
}

}  // namespace platform
