#include "launch/launch_game_state.h"

#include "app/launcher_controller.h"

LaunchGameState::LaunchGameState(LauncherController* controller) : LauncherState(controller) {}

LaunchGameState::~LaunchGameState() = default;

LauncherState* LaunchGameState::onEvent(int event) {
    (void)event;
    return nullptr;  // TODO(launch)
}

void LaunchGameState::enter() {}
