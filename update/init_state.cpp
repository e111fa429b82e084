#include "update/init_state.h"

#include "app/launcher_controller.h"

InitState::InitState(LauncherController* controller) : LauncherState(controller) {}

InitState::~InitState() = default;

void InitState::enter() {
    // TODO(update): the manifest check.
}
