// What the main window's taskbar button shows of a download: the overall progress while it runs,
// the paused and the failed look, nothing once it is over, and a flash when the release is ready.
// The main window owns one and tells it what its own status area shows; only changes reach the
// system (a new permille of the progress or a new look), so the frequent progress reports cost
// nothing on the taskbar. UI thread only.
//
//   TaskbarStatus taskbar(window);
//   taskbar.showLook(TaskbarLook::Running);
//   taskbar.showProgress(42.5f);          // 425 permille
//   taskbar.showLook(TaskbarLook::Paused);
//   taskbar.showReady();                  // no progress, and a flash when the window is behind
#pragma once

#include <optional>

#include "platform/taskbar_progress.h"

class Fl_Window;

// The look of the button's progress.
enum class TaskbarLook {
    None,     // no progress: nothing runs, or the run is over
    Running,  // downloading
    Paused,   // paused by the player
    Failed,   // paused by a failure that was reported
};

class TaskbarStatus {
  public:
    // `window` is the main window whose button it is; null shows nothing.
    explicit TaskbarStatus(Fl_Window* window = nullptr) : window_(window) {}

    // The overall progress in percent (0 to 100); the look stays.
    void showProgress(float percent);
    // The look; the progress stays.
    void showLook(TaskbarLook look);
    // A failure that ends the launcher: the failed look when the button shows a run, else
    // nothing (no bar to colour).
    void showFailure();
    // The release is ready: no progress, and the button flashes until the window comes to the
    // front (unless it is in front).
    void showReady();

  private:
    // Hands the wanted state to the system when it differs from the one handed last.
    void update();

    Fl_Window* window_;
    TaskbarLook look_ = TaskbarLook::None;
    int permille_ = 0;
    struct Shown {
        platform::TaskbarProgressState state;
        int permille;
    };
    std::optional<Shown> handed_;
};
