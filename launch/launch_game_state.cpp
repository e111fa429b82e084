#include "launch/launch_game_state.h"

#include "network/download_file.h"
#include "platform/program_start.h"
#include "update/state_controller.h"

namespace {

// Exit code of every end the launcher brings about itself.
constexpr int kExitCode = 0;

}  // namespace

LaunchGameState::LaunchGameState(StateController* controller) : LauncherState(controller) {}

LaunchGameState::~LaunchGameState() = default;

NextState LaunchGameState::onEvent(LauncherEvent event) {
    if (event != kStartEvent || !controller_) return nullptr;
    launch();
}

void LaunchGameState::enter() {
    if (!controller_) return;
    LauncherView* window = controller_->mainWindow();
    if (!window) return;
    window->hideFolderControls();
    window->hideProgressControls();
    window->setButtonMode(ButtonMode::Install);
    window->showFinished(true);
}

void LaunchGameState::launch() {
    network::stopAllDownloads();
    std::string command = controller_->launchCommand();
    // A command that cannot be started is not reported: the launcher ends all the same.
    (void)platform::startCommandLine(command, platform::ShowMode::Maximized);
    platform::exitProcess(kExitCode);
}
