/*
 * Holds one current state and moves the launcher from state to state. An event goes to the current
 * state, and whatever state it answers with comes back through changeState, the one place where a
 * state is entered or left. The states share the release data and pending packets kept here, so
 * storeRelease has to run before enterDownloadOrLaunch chooses by those packets. Dialogs, timers
 * and queued UI tasks are passed on to the toolkit and network layers.
 */
#include "app/launcher_controller.h"

#include <FL/Fl.H>

#include <memory>
#include <new>

#include "app/launcher_ui.h"
#include "download/download_state.h"
#include "launch/launch_game_state.h"
#include "network/download_file.h"
#include "network/http_client.h"
#include "update/init_state.h"
#include "update/manifest.h"

LauncherController* LauncherController::getInstance() {
    // Never destroyed: the process ends while states and worker threads may still refer to it.
    static LauncherController* instance = new LauncherController();
    return instance;
}

void LauncherController::changeState(NextState next) {
    // Null means stay. A state whose nothrow allocation failed also arrives as null, so the old
    // state then remains in place.
    if (!next) return;
    // The old state leaves and is destroyed before the new one enters: its exit cleans up files
    // the new state must not see.
    if (currentState_) {
        currentState_->exit();
        currentState_.reset();
    }
    // Installed before enter() runs, so that calls made from enter() already find the new state as
    // the current one.
    currentState_ = std::move(next);
    currentState_->enter();
}

void LauncherController::start() {
    changeState(NextState(new (std::nothrow) InitState(this)));
}

void LauncherController::enterDownloadOrLaunch() {
    // A single pending packet is enough to choose the download.
    if (!pendingPackets_.empty()) {
        changeState(NextState(new (std::nothrow) DownloadState(this)));
    } else {
        changeState(NextState(new (std::nothrow) LaunchGameState(this)));
    }
}

NextState LauncherController::newLaunchState() {
    return NextState(new (std::nothrow) LaunchGameState(this));
}

void LauncherController::postEvent(LauncherEvent event) {
    if (!currentState_) return;
    changeState(currentState_->onEvent(event));
}

void LauncherController::onIdle() {
    network::HttpClient::getInstance()->runUiTasks();
}

void LauncherController::pauseAllDownloads() {
    network::stopAllDownloads();
    // Told only after the transfers were asked to stop.
    if (currentState_) currentState_->onPaused();
}

void LauncherController::setProgressPercent(float percent) {
    if (mainWindow_) mainWindow_->setProgress(percent);
}

std::string LauncherController::launchCommand() const {
    return gameLaunchPath_ + "?Port=8056?IP=" + gameServerAddress_;
}

void LauncherController::storeRelease(const ManifestRelease& release) {
    manifestVersion_ = release.version;
    installerFileName_ = release.installerFileName;
    connections_ = release.connections;
    // Cleared first, or an earlier release's digest would survive when no packet here bears the
    // installer's name.
    installerMd5_.clear();
    for (const auto& entry : release.packets) {
        // The first packet of the installer's name vouches for it.
        if (installerMd5_.empty() && entry.second->name == installerFileName_) {
            // Read before the record is stored below; every record must be non-null, as its name
            // is read unchecked.
            installerMd5_ = entry.second->md5;
        }
        addPendingPacket(entry.first, entry.second);
    }
}

void LauncherController::addPendingPacket(const std::string& key, PacketPtr record) {
    pendingPackets_[key] = std::move(record);
}

void LauncherController::showFatalError(const std::string& message) {
    if (mainWindow_) mainWindow_->showFatalFailure();
    toolkitDialogs().showFatalError(message);
}

void LauncherController::showWarning(const std::string& message) {
    toolkitDialogs().showWarning(message);
}

bool LauncherController::askOkCancel(const std::string& message) {
    return toolkitDialogs().askOkCancel(message);
}

void LauncherController::addTimer(double seconds, TimerCallback callback, void* data) {
    // Fires once; a callback that wants to repeat must add itself again.
    Fl::add_timeout(seconds, callback, data);
}

void LauncherController::removeTimer(TimerCallback callback, void* data) {
    Fl::remove_timeout(callback, data);
}

void LauncherController::resetForTesting() {
    // Destroys the state without calling exit(), so the cleanup done there does not run.
    currentState_.reset();
    mainWindow_ = nullptr;
    manifestVersion_.clear();
    installerFileName_.clear();
    installerMd5_.clear();
    connections_ = 1;
    autoStart_ = false;
    pendingPackets_.clear();
}
