// The download run: packets into partial files, with resume, retries, verification and booking,
// then the launch state. Up to the release's "Connections" transfers run at once: whole packets,
// or runs of pieces when a packet has piece digests; which one goes where, and what a failure
// means, is the transfer planner's (download/transfer_planner.h). Built by the controller when
// the update check found packets; it takes them over from the controller's pending packets into
// its own packet table when the run starts. UI thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "download/download_progress.h"
#include "download/failure_policy.h"
#include "download/file_digest.h"
#include "download/md5.h"
#include "download/packet_files.h"
#include "download/packet_table.h"
#include "download/piece_digest.h"
#include "download/piece_journal.h"
#include "download/piece_ledger.h"
#include "download/transfer_planner.h"
#include "network/transfer_outcome.h"
#include "update/launcher_state.h"
#include "update/update_packet_info.h"

class DownloadState : public LauncherState {
  public:
    explicit DownloadState(StateController* controller);
    ~DownloadState() override;

    // The start event (start or continue) takes the controller's pending packets over into the
    // packet table (keyed by partial-file path in the download folder) and starts the next one;
    // returns the launch state when nothing is left to fetch. Other events: null.
    NextState onEvent(LauncherEvent event) override;
    // Shows the start button with version and total size; starts at once when autoStart is set
    // (the controller may then switch away before enter returns).
    void enter() override;
    // Removes the launcher's own partial files ("<ver>_p<index>.<name>.crdownload", any version)
    // and their piece journals lying directly in the download folder; other ".crdownload" files
    // stay.
    void exit() override;
    // Completion of a packet download ("UPDATE_PACKET") or of a packet found already on disk
    // ("PACHET_DOWNLOAD_LASTTIME"); returns the next state or null.
    NextState onDownloadDone(std::string tag, std::string filePath, bool succeeded,
                             long responseCode) override;

    // Sum of the sizes of every packet of the run.
    int64_t totalBytes() const { return progress_.totalBytes(); }
    std::optional<int64_t> downloadTotalBytes() const override { return totalBytes(); }
    // Further packets may be started; cleared when a failure is reported to the user.
    bool running() const { return running_; }
    // Every packet in flight goes back to waiting; the packets' files are cut (a whole-file check
    // under way stops and its result changes nothing), the reconnect waits are cancelled and the
    // verifying line cleared. Continue starts nothing on a packet before its files' older work
    // has reported back.
    void onPaused() override;

    // The run's packets with their statuses. Shared so that a test can still read it after the
    // run handed over to the launch state.
    PacketTable& packets() { return *packets_; }
    std::shared_ptr<const PacketTable> packetTable() const { return packets_; }
    DownloadProgress& progress() { return progress_; }

  private:
    // True when transfer number `transfer` of packet `key` is still the packet's current one:
    // no later transfer has started and no pause cut it. Reports of other transfers change
    // nothing.
    bool isCurrentTransfer(const std::string& key, uint64_t transfer) const;

    NextState startAll();
    // Starts what the planner gives the free connections; the run's end when nothing is left.
    NextState startNext();
    NextState startPacket(const std::string& key);
    // Starts the transfer of `key` into its partial file, or settles a partial file that already
    // holds every byte.
    NextState startTransfer(const std::string& key);
    // The owner of the files of packet `key`, made on first use.
    PacketFiles& filesOf(const std::string& key);
    // True while older work on the files of `key` has not reported back: nothing starts on it.
    bool filesBusy(const std::string& key) const;
    // The files of a packet have no work outstanding any more: what waited for them starts.
    void onFilesIdle();
    // Checks the final file of `key` on the packet's file sequence (PacketFiles::check), which
    // may wait for a file another program holds; the result comes back to onFileChecked through
    // the UI task queue. Without `transferDigest` (the MD5 the transfer computed) the file is
    // hashed while the verifying line shows it. The packet is in flight meanwhile.
    NextState checkFileInBackground(const std::string& key, const std::string& md5,
                                    CheckPurpose purpose,
                                    std::optional<std::string> transferDigest = std::nullopt);
    // The result of the whole-file check of packet `key` (UI thread); never called for a check
    // that a pause cut.
    void onFileChecked(const std::string& key, FileCheck result);
    // Goes on with the packet `key` after its whole-file check; returns the next state.
    NextState afterFileCheck(const std::string& key, CheckPurpose purpose, FileCheck result);
    // Follows the failure policy's decision for the whole packet `key` (its retries grow when
    // the decision counted an attempt); returns the next state.
    NextState followWholeFailure(const std::string& key, const PacketPtr& packet,
                                 const FailureDecision& decision);
    // Clears the verifying line once no whole-file check is left.
    void clearVerifyLineWhenIdle();
    // Final file of the packet `key`; empty when the table has no such packet.
    std::string finalPathFor(const std::string& key) const;
    // Shows the reconnecting line and starts `key` again once the reconnect timer fires.
    void scheduleReconnect(const std::string& key);
    // Cuts the partial file `key` back to its length before the attempt when the server answered
    // with an error status: the error page written into it is not part of the file and would
    // spoil the next resume.
    void dropErrorBody(const std::string& key, long code);
    // Books the packet as received and verified, then starts the next one.
    NextState completePacket(const std::string& key);
    // Clears running_ and shows `message` with the continue button (or in a box).
    void pauseWithMessage(const std::string& message);
    NextState finish();
    void removePartialFiles();

    // How one packet travels: its addresses ("addr", then "mirrors") with what the run has seen
    // of them, and with piece digests the marks of its pieces, the whole file's carried digest
    // and the journal.
    struct Delivery {
        std::vector<AddressRecord> addresses;
        // The address of the latest whole-file transfer, or of the latest run of pieces: a
        // whole-file check that fails is charged to it.
        size_t address = 0;
        bool pieced = false;
        bool prepared = false;  // pieced: the final file and the journal have been looked at
        PieceLedger ledger;
        std::shared_ptr<PieceJournal> journal;
    };
    // A transfer of a run of pieces in flight, with what it has brought so far.
    struct RunRecord {
        std::string key;
        PlannedTransfer plan;
        RunReservation reservation;  // the pieces it writes and those it passes
        std::shared_ptr<PieceDigest> digest;
        int64_t received = 0;
        float speed = 0;
    };
    // The packet's delivery record, made from the packet on first use.
    Delivery& deliveryOf(const std::string& key, const PacketPtr& packet);
    // Connections carrying a transfer or waiting to reconnect (a packet without pieces holds
    // one while it is in flight, its whole-file check included).
    int connectionsInUse() const;
    // Runs of the packet `key` running or waiting for their reconnect timer.
    int runsHoldingConnections(const std::string& key) const;
    PlanInput planInput();
    // A packet with pieces, before its first run: a final file already there is checked; the
    // journal's verified pieces are taken over. Returns true when the run may start.
    bool preparePieced(const std::string& key, const PacketPtr& packet, Delivery& delivery,
                       NextState* next);
    NextState startRun(const PlannedTransfer& run);
    void onRunProgress(uint64_t number, float speed, int64_t received);
    NextState onRunDone(uint64_t number, bool succeeded, long code);
    // The run's address has one transfer fewer.
    void releaseRun(const RunRecord& run);
    // In flight while a run, a wait or a check of it is under way; waiting otherwise.
    void updatePiecedStatus(const std::string& key);
    // Every piece of `key` is verified: the partial file becomes the final one and is checked
    // whole.
    NextState finishPieced(const std::string& key);
    // Shows the run's figures for a packet with pieces.
    void showPiecedProgress(const std::string& key);
    static void onRunReconnectTimer(void* state);

    std::map<std::string, Delivery> deliveries_;  // by key
    std::map<uint64_t, RunRecord> runs_;          // by transfer number
    std::deque<std::string> runReconnects_;  // packets of runs waiting for their reconnect timer

    bool finished_ = false;
    std::string folder_;  // the download folder, read on entering and at each start event
    bool running_ = false;
    bool failureShown_ = false;  // the fatal dialog for failed packets is up
    std::shared_ptr<PacketTable> packets_ = std::make_shared<PacketTable>();
    DownloadProgress progress_{*packets_, controller_};
    // Reports of transfers reach this state only while it lives: the controller may replace it
    // with any of them outstanding. (The file work's results are guarded by its owner's epoch.)
    std::shared_ptr<DownloadState*> lifeToken_;
    std::map<std::string, int64_t> partialSizeAtStart_;  // by key, at the last attempt
    // The latest transfer started for a packet, with the digest its thread computes.
    struct TransferRecord {
        uint64_t number = 0;
        std::shared_ptr<FileDigest> digest;
        bool ended = false;  // its completion has arrived: the digest is no longer written
    };
    // The digest of the partial file `key` as the ended transfer left it, when it covers exactly
    // the `onDisk` bytes the file holds; null otherwise.
    std::shared_ptr<FileDigest> digestCovering(const std::string& key, int64_t onDisk);
    // Timer of a reconnection: starts the first packet waiting for it again.
    static void onReconnectTimer(void* state);

    std::map<std::string, TransferRecord> currentTransfers_;  // by key
    uint64_t nextTransfer_ = 0;                               // number of the latest transfer
    std::deque<std::string> reconnects_;  // packets waiting for their reconnect timer
    // The whole-file check of a packet whose result is still awaited.
    struct PendingCheck {
        CheckPurpose purpose = CheckPurpose::ExistingFinalFile;
        PacketStatus before = PacketStatus::Waiting;  // the packet's status before the check
    };
    std::map<std::string, PendingCheck> pendingChecks_;  // by key
    // The owners of the packets' files, by key. Destroyed with the state (or on leaving it),
    // which cuts their work.
    std::map<std::string, std::unique_ptr<PacketFiles>> files_;
};
