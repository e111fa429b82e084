// The last state: the finished view; the start event starts the game command and ends the process.
// The controller constructs it; UI thread only.
#pragma once

#include "app/launcher_state.h"

class LaunchGameState : public LauncherState {
public:
    explicit LaunchGameState(LauncherController* controller);
    ~LaunchGameState() override;

    LauncherState* onEvent(int event) override;
    void enter() override;
};
