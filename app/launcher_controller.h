// The single controller: current state, main window, release data and packet bookkeeping.
// Reach it through getInstance(); every operation is UI thread only and takes no lock.
#pragma once

#include <memory>
#include <string>

#include "app/launcher_state.h"
#include "app/launcher_view.h"
#include "update/update_packet_info.h"

struct ManifestRelease;

class LauncherController {
  public:
    // Creates the controller on first use; it lives until the process ends.
    static LauncherController* getInstance();

    // Completion of every packet download: hands it to the current state and switches to the
    // state it returns. Has the shape of a download-done callback.
    static void forwardDownloadDone(std::string tag, std::string filePath, bool succeeded,
                                    long responseCode);

    // The window the states show on (the main window); null when there is none.
    void setMainWindow(LauncherView* window) { mainWindow_ = window; }
    LauncherView* mainWindow() const { return mainWindow_; }

    // Enters a fresh update check (at start-up and from the install button's re-download).
    void start();
    // After the update check: the download state when packets are pending, else the launch state.
    void enterDownloadOrLaunch();
    // Hands an event to the current state (1 is the start event) and switches to its answer.
    void postEvent(LauncherEvent event);
    // Runs the UI tasks worker threads have queued. Called after every wake-up of the UI thread.
    void onIdle();
    // Stops every transfer and marks the active packets as not transferring.
    void pauseAllDownloads();
    // Shows the percentage on the main window's progress bar and text.
    void setProgressPercent(float percent);

    // "<gameLaunchPath>?Port=8056?IP=<gameServerAddress>".
    std::string launchCommand() const;

    LauncherState* currentState() const { return currentState_.get(); }

    std::string manifestVersion() const { return manifestVersion_; }
    std::string installerFileName() const { return installerFileName_; }
    void setManifestVersion(const std::string& version) { manifestVersion_ = version; }
    void setInstallerFileName(const std::string& name) { installerFileName_ = name; }

    bool autoStart() const { return autoStart_; }
    void setAutoStart(bool value) { autoStart_ = value; }

    PacketMap& pendingPackets() { return pendingPackets_; }
    PacketMap& activePackets() { return activePackets_; }
    PacketMap& completedPackets() { return completedPackets_; }
    PacketMap& failedPackets() { return failedPackets_; }

    // Stores a release read from the manifest: version, installer file name, and one pending
    // packet per entry (an existing entry with the same key is replaced; other entries stay).
    void storeRelease(const ManifestRelease& release);

    // Packet bookkeeping by key; a key missing from the map looked up changes nothing.
    void addPendingPacket(const std::string& key, PacketPtr record);
    void addActivePacket(const std::string& key, PacketPtr record);
    void markPacketCompleted(const std::string& key);
    void clearPacketInProgress(const std::string& key);
    void resetPacket(const std::string& key);

    // Exits and destroys the current state, then enters `next`. A null `next` changes nothing.
    // Used by the operations above; public for tests.
    void changeState(NextState next);

    // Forgets state, release data and packets. Tests only: the product never resets.
    void resetForTesting();

  private:
    LauncherController() = default;

    std::unique_ptr<LauncherState> currentState_;
    LauncherView* mainWindow_ = nullptr;
    std::string manifestVersion_;
    std::string installerFileName_;
    bool autoStart_ = false;
    std::string gameLaunchPath_;
    std::string gameServerAddress_;
    PacketMap pendingPackets_;
    PacketMap activePackets_;
    PacketMap completedPackets_;
    PacketMap failedPackets_;
};
