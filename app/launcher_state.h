// Base of the launcher's states (update check, download, launch).
// A state answers inputs with the next state (owned by the caller) or null to stay. UI thread only.
#pragma once

#include <string>

class LauncherController;

// The start event raised by the start and continue buttons; states ignore every other number.
inline constexpr int kStartEvent = 1;

class LauncherState {
  public:
    explicit LauncherState(LauncherController* controller) : controller_(controller) {}
    virtual ~LauncherState() { controller_ = nullptr; }

    LauncherState(const LauncherState&) = delete;
    LauncherState& operator=(const LauncherState&) = delete;

    // Returns the next state (the caller takes ownership) or null to stay.
    virtual LauncherState* onEvent(int event) {
        (void)event;
        return nullptr;
    }
    virtual void enter() {}
    virtual void exit() {}
    // A packet download finished; returns the next state or null. The base ignores completions.
    virtual LauncherState* onDownloadDone(std::string tag, std::string filePath, bool succeeded,
                                          long responseCode) {
        (void)tag;
        (void)filePath;
        (void)succeeded;
        (void)responseCode;
        return nullptr;
    }

    LauncherController* controller() const { return controller_; }

  protected:
    LauncherController* controller_;
};
