#include "platform/taskbar_progress.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <windows.h>
// shobjidl.h needs the definitions of windows.h first.
#include <objbase.h>
#include <shobjidl.h>

namespace platform {
namespace {

// The taskbar list of the one window that shows progress, and what that window's button should
// show. The taskbar list is made on first use and made again after any failure, since a failure
// usually means the button or the taskbar went away (Explorer restarted).
struct TaskbarButton {
    HWND window = nullptr;
    ITaskbarList3* list = nullptr;
    bool comInitialised = false;
    bool handlerAdded = false;
    TaskbarProgressState state = TaskbarProgressState::None;
    ULONGLONG value = 0;
};

TaskbarButton& button() {
    static TaskbarButton taskbarButton;
    return taskbarButton;
}

// The message the taskbar sends a window when it has made (or, after a restart, made again) the
// window's button; calls before it do not reach the button.
UINT taskbarButtonCreatedMessage() {
    static const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
    return message;
}

void dropList(TaskbarButton& b) {
    if (b.list) b.list->Release();
    b.list = nullptr;
}

TBPFLAG flagOf(TaskbarProgressState state) {
    switch (state) {
        case TaskbarProgressState::None:
            return TBPF_NOPROGRESS;
        case TaskbarProgressState::Normal:
            return TBPF_NORMAL;
        case TaskbarProgressState::Paused:
            return TBPF_PAUSED;
        case TaskbarProgressState::Error:
            return TBPF_ERROR;
    }
    return TBPF_NOPROGRESS;
}

// Puts the kept state on the button; false when the taskbar list cannot be had or refuses.
bool apply(TaskbarButton& b) {
    if (!b.window) return false;
    if (!b.list) {
        if (!b.comInitialised) {
            // Apartment-threaded, as the UI thread's other COM use (the folder chooser); a thread
            // already in another apartment can still make the object. Never uninitialised: the
            // list lives until the process ends.
            const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            b.comInitialised = SUCCEEDED(com) || com == RPC_E_CHANGED_MODE;
            if (!b.comInitialised) return false;
        }
        void* object = nullptr;
        if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_ITaskbarList3, &object)) ||
            !object) {
            return false;
        }
        b.list = static_cast<ITaskbarList3*>(object);
        if (FAILED(b.list->HrInit())) {
            dropList(b);
            return false;
        }
    }
    // The value first: set in the no-progress state it would switch the button to normal.
    bool ok = true;
    if (b.state != TaskbarProgressState::None) {
        ok = SUCCEEDED(b.list->SetProgressValue(b.window, b.value, kTaskbarProgressScale));
    }
    ok = SUCCEEDED(b.list->SetProgressState(b.window, flagOf(b.state))) && ok;
    if (!ok) dropList(b);
    return ok;
}

// Toolkit handler of messages no widget takes (event 0, the message in fl_msg): the taskbar made
// the window's button, so what it should show is put on it again, through a new taskbar list.
int onUnhandledMessage(int event) {
    TaskbarButton& b = button();
    if (event != 0 || !b.window) return 0;
    if (fl_msg.message != taskbarButtonCreatedMessage() || fl_msg.hwnd != b.window) return 0;
    dropList(b);
    (void)apply(b);
    return 0;
}

// Follows `hwnd` as the window whose button shows progress.
void follow(TaskbarButton& b, HWND hwnd) {
    if (b.window == hwnd) return;
    dropList(b);
    b.window = hwnd;
    // The launcher runs elevated and the taskbar does not: without this the system drops the
    // taskbar's message on its way to the window.
    ChangeWindowMessageFilterEx(hwnd, taskbarButtonCreatedMessage(), MSGFLT_ALLOW, nullptr);
    if (!b.handlerAdded) {
        Fl::add_handler(onUnhandledMessage);
        b.handlerAdded = true;
    }
}

}  // namespace

bool systemSetTaskbarProgress(Fl_Window* window, TaskbarProgressState state, int permille) {
    if (!window) return false;
    HWND hwnd = fl_xid(window);
    if (!hwnd) return false;
    TaskbarButton& b = button();
    follow(b, hwnd);
    b.state = state;
    b.value = static_cast<ULONGLONG>(permille);
    return apply(b);
}

bool systemFlashTaskbarButton(Fl_Window* window) {
    if (!window) return false;
    HWND hwnd = fl_xid(window);
    if (!hwnd || GetForegroundWindow() == hwnd) return false;
    FLASHWINFO flash = {};
    flash.cbSize = sizeof flash;
    flash.hwnd = hwnd;
    // The button only (the window has no caption), until the window comes to the front.
    flash.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;
    flash.uCount = 0;
    flash.dwTimeout = 0;
    // The result tells whether the window was active before, not whether this worked.
    (void)FlashWindowEx(&flash);
    return true;
}

}  // namespace platform
