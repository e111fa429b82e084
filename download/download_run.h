// The download run: packets into partial files, with resume, retries, verification and booking,
// then the launch state. Up to the release's "Connections" transfers run at once: whole packets,
// or runs of pieces when a packet has piece digests; which one goes where is the transfer
// planner's (download/transfer_planner.h), what a failure means the failure policy's
// (download/failure_policy.h). Every transfer goes through one engine: a whole packet is a run of
// one range from its partial file's end. The download state (download_state.h) owns one and
// hands it the window's events; it takes the controller's pending packets over into its own
// packet table when the run starts. UI thread only.
//
//   DownloadRun run(controller);
//   run.enter();                          // the start button, version and size
//   NextState next = run.onEvent(kStartEvent);  // the launch state once everything is there
//
// The engine's methods live in download_run.cpp (the run's course: start, plan, checks,
// booking) and download_run_transfers.cpp (transfers: start, progress, end, reconnects).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "download/digest_follower.h"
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
#include "network/http_request.h"
#include "update/launcher_state.h"
#include "update/update_packet_info.h"

class DownloadRun {
  public:
    explicit DownloadRun(StateController* controller);
    ~DownloadRun();
    DownloadRun(const DownloadRun&) = delete;
    DownloadRun& operator=(const DownloadRun&) = delete;

    // The start event (start or continue) takes the controller's pending packets over into the
    // packet table (keyed by partial-file path in the download folder) and starts the next one;
    // returns the launch state when nothing is left to fetch. Other events: null.
    NextState onEvent(LauncherEvent event);
    // Shows the start button with version and total size; starts at once when autoStart is set
    // (the controller may then switch away before enter returns).
    void enter();
    // Removes the launcher's own partial files ("<ver>_p<index>.<name>.crdownload", any version)
    // and their piece journals lying directly in the download folder; other ".crdownload" files
    // stay.
    void exit();
    // Completion of a packet download ("UPDATE_PACKET") or of a packet found already on disk
    // ("PACHET_DOWNLOAD_LASTTIME"); returns the next state or null.
    NextState onDownloadDone(std::string tag, std::string filePath, bool succeeded,
                             long responseCode);

    // Sum of the sizes of every packet of the run.
    int64_t totalBytes() const { return progress_.totalBytes(); }
    // Further packets may be started; cleared when a failure is reported to the user.
    bool running() const { return running_; }
    // Every packet in flight goes back to waiting; the packets' files are cut (a whole-file check
    // under way stops and its result changes nothing), the reconnect waits are cancelled and the
    // verifying line cleared. Continue starts nothing on a packet before its files' older work
    // has reported back.
    void onPaused();

    // The run's packets with their statuses. Shared so that a test can still read it after the
    // run handed over to the launch state.
    PacketTable& packets() { return *packets_; }
    std::shared_ptr<const PacketTable> packetTable() const { return packets_; }
    DownloadProgress& progress() { return progress_; }

  private:
    static constexpr const char kPacketTag[] = "UPDATE_PACKET";
    static constexpr const char kAlreadyPresentTag[] = "PACHET_DOWNLOAD_LASTTIME";
    // Counted failures (HTTP errors, digest mismatches) an address may have before it is given
    // up; a packet with one address, before the packet is.
    static constexpr int32_t kMaxAttempts = 9;
    // Code of a local partial file that could not be opened.
    static constexpr long kOpenFailedCode = -9999;
    // The wait before a transfer that ended without an HTTP status starts again.
    static constexpr int kReconnectWaitMs = 1000;
    // Most transfers a release may run at once.
    static constexpr int kMostConnections = 8;

    NextState startAll();
    // Starts what the planner gives the free connections; the run's end when nothing is left.
    NextState startNext();
    // Starts the packet `key` once its files were looked at on their sequence (onLooked; the
    // packet is in flight meanwhile): a final file already there is checked, else its transfer
    // starts.
    NextState startPacket(const std::string& key);
    // The look at the files of packet `key` has come back (UI thread); returns the next state.
    NextState onLooked(const std::string& key, const PacketFiles::Look& look);
    // Starts the transfer of the whole packet `key` from its partial file's end at
    // `partialLength` (its run of one range), or settles a partial file that already holds every
    // byte. A packet with pieces is left to the planner.
    NextState startTransfer(const std::string& key, int64_t partialLength);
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
                                    std::optional<CarriedDigest> transferDigest = std::nullopt);
    // The result of the whole-file check of packet `key` (UI thread); never called for a check
    // that a pause cut.
    void onFileChecked(const std::string& key, FileCheck result);
    // Goes on with the packet `key` after its whole-file check; returns the next state.
    NextState afterFileCheck(const std::string& key, CheckPurpose purpose, FileCheck result);
    // Clears the verifying line once no whole-file check is left.
    void clearVerifyLineWhenIdle();
    // Final file of the packet `key`; empty when the table has no such packet.
    std::string finalPathFor(const std::string& key) const;
    // Shows the reconnecting line and starts `key` again once the reconnect timer fires.
    void scheduleReconnect(const std::string& key);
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
        bool prepared = false;     // pieced: the final file and the journal have been looked at
        // Whole: the digest of the partial file as the latest ended transfer left it, carried
        // on by the next one; null while a transfer runs (its thread writes it).
        std::shared_ptr<FileDigest> carried;
        PieceLedger ledger;
        std::shared_ptr<PieceJournal> journal;
        // Pieced: carries the ledger's whole digest over pieces other runs verified ahead of it,
        // reading them back while the runs go on; made on first use.
        std::unique_ptr<DigestFollower> follower;
        bool bookWhenFollowed = false;  // every piece is verified: checked once it has caught up
    };
    // A transfer in flight, with what it has brought so far: a run of pieces, or a whole
    // packet as one run from its partial file's end to its last byte.
    struct Transfer {
        std::string key;
        PlannedTransfer plan;        // the run; for a whole packet pieceCount 0 and its byte range
        RunReservation reservation;  // with pieces: the pieces it writes and those it passes
        std::shared_ptr<PieceDigest> pieceDigest;  // with pieces
        std::shared_ptr<FileDigest> fileDigest;    // whole: the file's digest, carried on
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
    // A packet with pieces, before its first run: its journal is opened on the packet's file
    // sequence (onJournalOpened takes its verified pieces over, or checks a final file found
    // there); its runs are planned once that has reported back.
    void preparePieced(const std::string& key, const PacketPtr& packet);
    // The journal's reply (UI thread): the packet is prepared, or its final file checked.
    void onJournalOpened(const std::string& key, PacketFiles::OpenedJournal opened);
    // The rewritten journal's reply (UI thread): the runs started from now on write into it.
    void onJournalRewritten(const std::string& key, std::shared_ptr<PieceJournal> journal);
    // Prepares a packet with pieces on its first run, then launches the run.
    NextState startRun(const PlannedTransfer& run);
    // Starts one transfer: a run of pieces into its place, or a whole packet resumed from its
    // partial file's end. The one engine of the run: every transfer ends in onTransferDone.
    NextState launch(const PlannedTransfer& plan);
    void onTransferProgress(uint64_t number, network::ProgressInfo* info, int64_t dltotal,
                            int64_t dlnow, int64_t ultotal, int64_t ulnow);
    // The completion of transfer `number`; nothing for a transfer a pause cut.
    NextState onTransferDone(uint64_t number, bool succeeded, long code);
    // What an ended transfer leaves: the pieces' marks, the carried digest, an error page cut
    // from the partial file; then the failure policy's decision (or the whole-file check of a
    // finished whole packet).
    NextState settleTransfer(const Transfer& transfer, bool succeeded, long code);
    // Follows the failure policy's decision for an ended transfer of `key` (its retries grow
    // when the decision counted an attempt); returns the next state.
    NextState follow(const std::string& key, const PacketPtr& packet,
                     const FailureDecision& decision);
    // In flight while a run, a wait or a check of it is under way; waiting otherwise.
    void updatePiecedStatus(const std::string& key);
    // Every piece of `key` is verified: the partial file becomes the final one and is checked
    // whole, on the whole digest the runs and the follower carried once the follower has read
    // what it had not read yet (the file is read whole only when that failed).
    NextState finishPieced(const std::string& key);
    // Has the follower of `key` read on over the verified pieces ahead of the carried digest;
    // true while it reads.
    bool followDigest(const std::string& key, Delivery& delivery);
    // The follower of `key` has nothing more to read: a packet waiting for it is checked.
    void onFollowerIdle(const std::string& key);
    // Shows the run's figures for a packet with pieces.
    void showPiecedProgress(const std::string& key);

    std::map<std::string, Delivery> deliveries_;  // by key
    std::map<uint64_t, Transfer> transfers_;      // by transfer number

    StateController* controller_;
    bool finished_ = false;
    std::string folder_;  // the download folder, read on entering and at each start event
    bool running_ = false;
    bool failureShown_ = false;  // the fatal dialog for failed packets is up
    std::shared_ptr<PacketTable> packets_ = std::make_shared<PacketTable>();
    DownloadProgress progress_{*packets_, controller_};
    // Reports of transfers reach this run only while it lives: the controller may replace its
    // state with any of them outstanding. (The file work's results are guarded by its owner's
    // epoch.)
    std::shared_ptr<DownloadRun*> lifeToken_;
    // Timer of a reconnection: the first packet waiting for it goes on (a whole packet starts
    // again, a packet with pieces leaves it to the planner).
    static void onReconnectTimer(void* state);

    uint64_t nextTransfer_ = 0;           // number of the latest transfer
    std::deque<std::string> reconnects_;  // packets waiting for their reconnect timer, one per wait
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
