// What the controller and the states show on the launcher's window: the status page, the large
// buttons, progress, transfer texts, the verifying line and the finished view. The main window
// implements it; the controller holds it for the states, which therefore need no window code.
// UI thread only.
#pragma once

#include <cstdint>
#include <string>

// Pages of the status area.
enum class StatusPage {
    Checking = 0,     // nothing shown: the update check runs
    Downloading = 2,  // progress bar and transfer texts
};

// Which of the four large buttons is shown (at most one).
enum class ButtonMode {
    None = 0,
    Start = 1,
    Pause = 2,
    Continue = 3,
    Install = 4,
};

class LauncherView {
  public:
    virtual ~LauncherView() = default;

    // Shows a page of the status area; Downloading puts the bar at 0. The page already shown
    // changes nothing.
    virtual void setPage(StatusPage page) = 0;
    // Shows the mode's button and hides the other three; None (or a value that is no mode)
    // hides all four.
    virtual void setButtonMode(ButtonMode mode) = 0;
    // The percentage on the bar and in its text.
    virtual void setProgress(float percent) = 0;
    virtual void showDownloaded(int64_t bytes) = 0;
    virtual void showTotal(int64_t totalBytes, int speed, int remainingSeconds) = 0;
    virtual void showSpeedRemaining(int speed, int remainingSeconds) = 0;
    // The release offered for download: its version (UTF-8) and its size, shown as a size text.
    virtual void showRelease(const std::string& version, int64_t totalBytes) = 0;
    // Text in the system code page: the file being verified; empty clears the line.
    virtual void setVerifyStatus(const std::string& text) = 0;
    // The paused look; with a message, also the warning box (a nested dialog loop).
    virtual void showPausedWithMessage(bool withMessage, const std::string& message) = 0;
    virtual void showReconnecting() = 0;
    // The success picture and the open-folder button, shown or hidden.
    virtual void showFinished(bool shown) = 0;
    // A failure ends the launcher (the fatal dialog is up): a run under way shows it has failed
    // where the player sees it from elsewhere. Nothing by default.
    virtual void showFatalFailure() {}
    // Hides the folder field, browse button, path text, version and size labels.
    virtual void hideFolderControls() = 0;
    // Hides the progress bar and the transfer texts.
    virtual void hideProgressControls() = 0;
    // The start button's action for a run that starts by itself: the free-space check, saving
    // the folder and the start event, without the click guard (it is no click). May switch and
    // destroy the current state.
    virtual void runStartAction() = 0;
};
