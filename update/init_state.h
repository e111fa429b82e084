// The update check: fetches the manifest, compares it with the kept copy, reads it, moves on.
// The controller constructs it and calls enter(). UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "app/launcher_state.h"

class InitState : public LauncherState {
public:
    explicit InitState(LauncherController* controller);
    ~InitState() override;

    void enter() override;

private:
    int32_t retryCount_ = 0;
};
