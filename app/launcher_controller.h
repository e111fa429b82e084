// The single controller: the current state, the main window and the release the update check
// found; the states reach it through update/state_controller.h. Reach it through getInstance();
// every operation is UI thread only and takes no lock.
#pragma once

#include <memory>
#include <string>

#include "update/launcher_state.h"
#include "update/launcher_view.h"
#include "update/state_controller.h"
#include "update/update_packet_info.h"

struct ManifestRelease;

class LauncherController : public StateController {
  public:
    // Creates the controller on first use; it lives until the process ends.
    static LauncherController* getInstance();

    // The window the states show on (the main window); null when there is none.
    void setMainWindow(LauncherView* window) { mainWindow_ = window; }
    LauncherView* mainWindow() const override { return mainWindow_; }

    // Enters a fresh update check (at start-up and from the install button's re-download).
    void start();
    void enterDownloadOrLaunch() override;
    NextState newLaunchState() override;
    // Hands an event to the current state and switches to its answer.
    void postEvent(LauncherEvent event);
    // Runs the UI tasks worker threads have queued. Called after every wake-up of the UI thread.
    void onIdle();
    // Stops every transfer and tells the current state, which marks its packets as no longer in
    // flight.
    void pauseAllDownloads();
    void setProgressPercent(float percent) override;

    std::string launchCommand() const override;

    LauncherState* currentState() const { return currentState_.get(); }

    std::string manifestVersion() const override { return manifestVersion_; }
    std::string installerFileName() const override { return installerFileName_; }
    // The digest the release gives for the installer (the packet named like it); empty when no
    // packet of the release is named so.
    std::string installerMd5() const { return installerMd5_; }
    void setInstallerMd5(const std::string& md5) { installerMd5_ = md5; }
    void setManifestVersion(const std::string& version) { manifestVersion_ = version; }
    void setInstallerFileName(const std::string& name) { installerFileName_ = name; }
    int connections() const override { return connections_; }
    void setConnections(int connections) { connections_ = connections; }

    bool autoStart() const override { return autoStart_; }
    void setAutoStart(bool value) { autoStart_ = value; }

    PacketMap& pendingPackets() override { return pendingPackets_; }
    void storeRelease(const ManifestRelease& release) override;
    // Stores `record` among the pending packets under `key`; an existing entry is replaced.
    void addPendingPacket(const std::string& key, PacketPtr record);

    void showFatalError(const std::string& message) override;
    void showWarning(const std::string& message) override;
    bool askOkCancel(const std::string& message) override;

    // Timers of the toolkit's event loop.
    void addTimer(double seconds, TimerCallback callback, void* data) override;
    void removeTimer(TimerCallback callback, void* data) override;

    void changeState(NextState next) override;

    // Forgets state, release data and packets. Tests only: the product never resets.
    void resetForTesting();

  private:
    LauncherController() = default;

    std::unique_ptr<LauncherState> currentState_;
    LauncherView* mainWindow_ = nullptr;
    std::string manifestVersion_;
    std::string installerFileName_;
    std::string installerMd5_;
    int connections_ = 1;
    bool autoStart_ = false;
    std::string gameLaunchPath_;
    std::string gameServerAddress_;
    PacketMap pendingPackets_;
};
