// The last state: the finished view; the start event starts the game command and ends the process.
// The controller constructs it; UI thread only.
#pragma once

#include "update/launcher_state.h"

class LaunchGameState : public LauncherState {
  public:
    explicit LaunchGameState(StateController* controller);
    ~LaunchGameState() override;

    // The start event starts the game command and ends the process (does not return); any
    // other event returns null and changes nothing.
    NextState onEvent(LauncherEvent event) override;
    // The finished view: folder and progress controls hidden, only the install button left, the
    // success picture and the open-folder button shown. Without a main window: nothing.
    void enter() override;

    // Stops every download, starts the controller's launch command maximised (its result is not
    // examined) and ends the process with exit code 0.
    [[noreturn]] void launch();
};
