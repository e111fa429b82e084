// The main window's taskbar button as a second progress display: the overall progress of a
// download (normal, paused or failed look) and a flash that asks for the player's attention.
// taskbar_progress.cpp holds the calls and their test seam for every platform; the system's side,
// systemSetTaskbarProgress and systemFlashTaskbarButton, is each platform's own
// (taskbar_progress_win.cpp: the shell's taskbar list and FlashWindowEx; taskbar_progress_posix.cpp:
// nothing, X11 taskbars show no progress). UI thread only; the window must be shown.
//
//   platform::setTaskbarProgress(window, platform::TaskbarProgressState::Normal, 420);  // 42 %
//   platform::setTaskbarProgress(window, platform::TaskbarProgressState::None, 0);      // gone
//   platform::flashTaskbarButton(window);  // the release is ready
#pragma once

#include <functional>

class Fl_Window;

namespace platform {

// How the taskbar button shows progress.
enum class TaskbarProgressState {
    None,    // no progress on the button
    Normal,  // downloading: the bar in its normal colour
    Paused,  // paused by the player: the bar in the paused colour
    Error,   // stopped by a failure: the bar in the error colour
};

// The progress value's full scale: values are in permille.
constexpr int kTaskbarProgressScale = 1000;

// Shows `state` on the taskbar button of `window`; Normal, Paused and Error with the bar at
// `permille` of kTaskbarProgressScale (clamped to 0..1000; ignored with None). Returns false when
// the button could not take it now (no native window, no taskbar, the button not made yet); the
// state asked for last is kept and put on the button once it exists (Windows: when the taskbar
// announces the button, also after the taskbar itself restarted), or with the next call.
// Windows: ITaskbarList3, made on first use on this (the UI) thread, COM initialised there.
// POSIX: does nothing and returns true.
bool setTaskbarProgress(Fl_Window* window, TaskbarProgressState state, int permille);

// Makes the taskbar button of `window` flash until the window comes to the front; nothing when it
// is in front already. Returns true when the button flashes. POSIX: does nothing, returns false.
bool flashTaskbarButton(Fl_Window* window);

// Test seam: each call goes to the fake, when one is set, instead of the system; an empty member
// restores the system's call.
struct TaskbarFakes {
    std::function<bool(Fl_Window* window, TaskbarProgressState state, int permille)> setProgress;
    std::function<bool(Fl_Window* window)> flash;
};
void setTaskbarForTesting(TaskbarFakes fakes);

// The system's side of the two calls above, same contracts, no test seam; only they call these.
bool systemSetTaskbarProgress(Fl_Window* window, TaskbarProgressState state, int permille);
bool systemFlashTaskbarButton(Fl_Window* window);

}  // namespace platform
