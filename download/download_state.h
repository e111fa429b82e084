// The launcher state of the download: a thin adapter between the controller and window on one
// side and the download run (download_run.h) on the other. Built by the controller when the
// update check found packets; the run it owns takes them over when the player starts it, and
// the state hands over to the launch state once every packet is in place. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "download/download_progress.h"
#include "download/download_run.h"
#include "download/packet_table.h"
#include "update/launcher_state.h"

class DownloadState : public LauncherState {
  public:
    explicit DownloadState(StateController* controller);
    ~DownloadState() override;

    // The start event (start or continue) takes the controller's pending packets over into the
    // packet table (keyed by partial-file path in the download folder) and starts the next one;
    // returns the launch state when nothing is left to fetch. Other events: null.
    NextState onEvent(LauncherEvent event) override { return run_->onEvent(event); }
    // Shows the start button with version and total size; starts at once when autoStart is set
    // (the controller may then switch away before enter returns).
    void enter() override { run_->enter(); }
    // Removes the launcher's own partial files ("<ver>_p<index>.<name>.crdownload", any version)
    // and their piece journals lying directly in the download folder; other ".crdownload" files
    // stay.
    void exit() override { run_->exit(); }
    // Completion of a packet download ("UPDATE_PACKET") or of a packet found already on disk
    // ("PACHET_DOWNLOAD_LASTTIME"); returns the next state or null.
    NextState onDownloadDone(std::string tag, std::string filePath, bool succeeded,
                             long responseCode) {
        return run_->onDownloadDone(std::move(tag), std::move(filePath), succeeded, responseCode);
    }
    // Every packet in flight goes back to waiting; the packets' files are cut, the reconnect
    // waits cancelled and the verifying line cleared (DownloadRun::onPaused).
    void onPaused() override { run_->onPaused(); }

    // Sum of the sizes of every packet of the run.
    int64_t totalBytes() const { return run_->totalBytes(); }
    std::optional<int64_t> downloadTotalBytes() const override { return totalBytes(); }
    // Further packets may be started; cleared when a failure is reported to the user.
    bool running() const { return run_->running(); }

    // The run's packets with their statuses. Shared so that a test can still read it after the
    // run handed over to the launch state.
    PacketTable& packets() { return run_->packets(); }
    std::shared_ptr<const PacketTable> packetTable() const { return run_->packetTable(); }
    DownloadProgress& progress() { return run_->progress(); }

  private:
    std::unique_ptr<DownloadRun> run_;
};
