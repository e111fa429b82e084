// The owner of one packet's files in a run: its partial file, its piece journal and its final
// file. The blocking work on them (the whole-file check with its rename and removal, the piece
// journal's load, creation and rewrite, removals of a partial file, a journal or a final file
// that did not match) runs in order on the packet's file sequence (download/file_sequence.h),
// never beside other work on the same files, and its results come back on the UI thread through
// the UI task queue.
//
// A pause cuts the packet's files: the sequence's epoch advances, queued work is dropped, a
// running hash stops at its next chunk and a rename or removal checks the epoch again right
// before each attempt. busy() stays true until every piece of work posted before has reported
// back, so continue starts nothing on the packet while older work may still touch its files.
// A new owner over the same files (a new run after a restart or "download again") cuts them as
// well and waits in the same way for what an earlier owner left on the sequence.
//
//   PacketFiles files(partialPath, finalPath, [&] { startNext(); });  // called once idle
//   files.check(CheckPurpose::ExistingFinalFile, md5, std::nullopt,
//               [&](FileCheck result) { ... });                       // UI thread
//   files.cut();                                                      // a pause
//
// UI thread only, apart from the work itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "download/file_check.h"
#include "download/file_sequence.h"
#include "download/partial_file_handle.h"
#include "download/piece_journal.h"
#include "network/file_lease.h"
#include "platform/file_handle.h"
#include "update/update_packet_info.h"

// A digest carried over a file's bytes as they were written, and how many bytes it covers.
struct CarriedDigest {
    std::string md5;
    int64_t bytes = 0;
};

class PacketFiles {
  public:
    // Takes over the files of the packet; `onIdle` runs on the UI thread each time the last
    // outstanding piece of work has reported back (not when the owner is gone by then).
    PacketFiles(std::string partialPath, std::string finalPath, std::function<void()> onIdle);
    // Cuts the files: nothing this owner posted acts on them any more.
    ~PacketFiles();
    PacketFiles(const PacketFiles&) = delete;
    PacketFiles& operator=(const PacketFiles&) = delete;

    const std::string& partialPath() const { return partial_; }
    const std::string& finalPath() const { return final_; }

    // A pause: work posted before is dropped or stops at its next step; its results are not
    // reported.
    void cut();
    // True while work posted since the last cut has not reported back, or, after a cut (or the
    // making), until everything queued before it on the packet's sequence is over.
    [[nodiscard]] bool busy() const { return shared_->outstanding > 0; }

    // Checks the packet's final file against `md5` on the sequence. A finished transfer's partial
    // file is first moved to its final name (waiting for a file another program holds), then
    // compared by `transferDigest` when it covers exactly the bytes the partial file holds,
    // else hashed; a differing existing final file is removed to make room. `done` gets the
    // result on the UI thread unless a cut came first.
    void check(CheckPurpose purpose, std::string md5, std::optional<CarriedDigest> transferDigest,
               std::function<void(FileCheck)> done);

    // What a packet's files are before its transfer starts.
    struct Look {
        bool finalStands = false;  // a regular file stands at the final path
        int64_t partialLength = -1;  // the partial file's length; -1: there is none
    };
    // Looks at the files on the sequence, never on the calling thread: a link (or junction)
    // standing in the place of a packet file is removed as a link, its target untouched, and a
    // partial file longer than `packetSize` (not a beginning of the packet) is cut to nothing.
    // `done` gets the look on the UI thread unless a cut came first.
    void look(int64_t packetSize, std::function<void(Look)> done);
    // Cuts the partial file back to `length` on the sequence when it grew past it (an error page
    // appended); busy() until done.
    void cutPartialTo(int64_t length);
    // A transfer's lease on bytes first..end-1 of the partial file (end -1: no end), less the
    // `kept` spans (first, last, inclusive; increasing) whose bytes are in place already. The
    // partial file is opened once (created when missing, never cut) and every lease of the
    // packet shares that handle; it closes when the last lease is released. With
    // `mayStartOver` (a whole packet's transfer) the lease may have the file cut to nothing for
    // a whole answer that is the packet. Null when the partial file cannot be opened for
    // writing: `refusal` (optional) tells why (a link or a second name in its place, another
    // program writing it, a folder that refuses it); the transfer counts it as a failed write.
    [[nodiscard]] std::shared_ptr<network::FileLease> lease(
        int64_t first, int64_t end, std::vector<std::pair<int64_t, int64_t>> kept,
        bool mayStartOver, platform::HandleRefusal* refusal = nullptr);

    // A packet's journal as opened on the sequence: the pieces it names that the partial file
    // holds, and the journal written afresh with them (null when it cannot be written).
    struct OpenedJournal {
        bool finalStands = false;  // a final file stands: nothing was read or written
        std::shared_ptr<PieceJournal> journal;
        std::vector<int> verified;
    };
    // For a packet with pieces, on the sequence: unless a regular file stands at the final path
    // (a link there is removed as a link), reads the journal the partial file has (none, and the
    // journal removed, when there is no partial file) and writes it afresh with the pieces it
    // names. `done` gets it on the UI thread unless a cut came first; busy() until
    // then, so nothing starts on the packet meanwhile.
    void openJournal(const UpdatePacketInfo& packet, std::function<void(OpenedJournal)> done);
    // Writes the journal afresh naming `verified` (a piece lost its mark), on the sequence. A cut
    // does not drop it: the journal on disk must not go on naming that piece. `done` gets the
    // new journal (null when it cannot be written) on the UI thread while this owner lives.
    void rewriteJournal(const UpdatePacketInfo& packet, std::vector<int> verified,
                        std::function<void(std::shared_ptr<PieceJournal>)> done);
    // Reads back what the transfers wrote: gives the partial file's one open handle (the
    // transfers', or opened through the same holder when none is open; null when there is no
    // partial file). Called on any thread; the handle is let go before the file is renamed.
    [[nodiscard]] std::function<std::shared_ptr<platform::FileHandle>()> partialReader() const;
    // The packet's file sequence, whose epoch a cut advances.
    const std::shared_ptr<FileSequence>& sequence() const { return shared_->sequence; }

    // Removes the partial file and its journal (a packet that starts over); busy() until done
    // when another program holds one of them.
    void removePartial();
    // Removes the final file and the journal (a whole that did not match), likewise.
    void removeFinal();
    // Removes the journal (a packet booked), likewise.
    void removeJournal();

    // The clean-up a run leaves behind: removes `paths` (files of the packet whose final file is
    // `finalPath`) at once where nobody holds them and nothing else is queued, else on the
    // packet's sequence, waiting for a held file; a later owner of those files drops what is left.
    static void removeLeftovers(const std::string& finalPath, std::vector<std::string> paths);
    // The clean-up at the end of a run: the launcher's own partial files
    // ("<ver>_p<index>.<name>.crdownload", any version) and their journals lying directly in
    // `folder`, each on the sequence of the packet it belongs to; other ".crdownload" files stay.
    static void removeLeftoversIn(const std::string& folder);

  private:
    struct Shared {
        std::shared_ptr<FileSequence> sequence;
        int outstanding = 0;  // work of the current epoch not reported back; UI thread
        bool gone = false;    // the owner has been destroyed; UI thread
        std::function<void()> onIdle;
    };
    using Work = std::function<FileCheck(const FileSequence& sequence, uint64_t epoch)>;
    // Posts `work` at the current epoch; `done`, when set, gets its result if no cut came first.
    // Work of an older epoch is dropped unrun, unless `evenWhenCut`: then it runs and `done`
    // gets its result while the owner lives, cut or not.
    void post(Work work, std::function<void(FileCheck)> done, bool evenWhenCut = false);
    // When work of anyone is on the sequence, waits for it (an empty piece of work).
    void waitForEarlierWork();
    // Flushes the partial file's data for the journal, through the shared handle.
    std::function<bool()> journalFlush() const;
    // Removes `paths` in order on the sequence, each waiting for another program to let go.
    void removeInOrder(std::vector<std::string> paths);

    std::shared_ptr<Shared> shared_;
    // The partial file's one open handle, shared with the leases and the journal's flushes.
    std::shared_ptr<PartialFileHandle> partialHandle_;
    std::string partial_;
    std::string final_;
};
