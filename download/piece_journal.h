// The journal of a packet's verified pieces, beside its partial file ("<partial file>.pieces"),
// so that a restart (even after the process was killed) fetches and reads none of them again.
//
//   std::vector<int> verified = loadPieceJournal(partialPath, packet, partialSize);
//   auto journal = PieceJournal::create(partialPath, packet, verified);  // null: none kept
//   journal->append(index, md5);  // once piece `index` is in the file and its digest matched
//   journal->writeSoon();         // the transfer has ended: write what is queued now
//
// A line names only bytes that outlast a power loss: appended lines are queued, and a thread of
// the journal writes them in batches (every kBatchPieces pieces or kBatchDelay, whichever comes
// first), each after the partial file's data was flushed to the device. Batching keeps the cost
// of the flushes small; a kill or power loss costs at most the pieces of the batch not yet
// written, which are fetched again.
//
// The file is a header line naming the piece size, the piece count and the packet's MD5, then
// one line per verified piece: its index and its MD5. Lines are only ever appended (the header
// is written to a fresh file that is then renamed into place), and a line is trusted only when
// its digest is the manifest's for that index: a line cut by a kill, or a journal of another
// packet, release or piece size, is never taken for verified pieces.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "update/update_packet_info.h"

// The journal's extension, appended to the partial file's name.
inline constexpr char kPieceJournalSuffix[] = ".pieces";
// Appended to the journal's name for the fresh journal written before it is renamed into place;
// a kill between the two leaves it behind for the end of the run to remove.
inline constexpr char kPieceJournalTempSuffix[] = ".new";

// A batch of journal lines is written once this many are queued...
inline constexpr size_t kBatchPieces = 16;
// ...or once the oldest queued line has waited this long.
inline constexpr std::chrono::milliseconds kBatchDelay{1000};

// "<partialPath>.pieces".
[[nodiscard]] std::string pieceJournalPath(const std::string& partialPath);

// The verified pieces the journal of `partialPath` names for `packet`, in increasing order, when
// it matches the packet (piece size, count, packet MD5) and the partial file of `partialSize`
// bytes holds each of them; a journal that does not match is removed and nothing is returned, and
// so is one larger than a journal of the packet can be (read no further than that bound). A line
// longer than any a journal writes names no piece. Small file I/O on the calling thread.
[[nodiscard]] std::vector<int> loadPieceJournal(const std::string& partialPath,
                                                const UpdatePacketInfo& packet,
                                                int64_t partialSize);

// Removes the journal of `partialPath`, if any.
void removePieceJournal(const std::string& partialPath);

class PieceJournal {
  public:
    // Writes a fresh journal naming `verified` (temp file, then renamed into place) and keeps it
    // open for appending. When it names pieces, the partial file's data is flushed first.
    // `flushPartial` flushes the partial file's data (the packet's owner passes one that goes
    // through the handle its transfers share; empty: the file is opened by path for it), true
    // when there is nothing left to flush; it runs on the calling thread and on the journal's.
    // Null when the journal cannot be written: the run then goes on without one.
    [[nodiscard]] static std::shared_ptr<PieceJournal> create(
        const std::string& partialPath, const UpdatePacketInfo& packet,
        const std::vector<int>& verified, std::function<bool()> flushPartial = nullptr);
    // Stops the journal's thread, waiting for a batch it is writing, and writes the lines still
    // queued as a last batch on the calling thread (none once writeSoon() found the packet
    // complete or the transfers' ends had them written).
    ~PieceJournal();

    PieceJournal(const PieceJournal&) = delete;
    PieceJournal& operator=(const PieceJournal&) = delete;

    // Queues piece `index` with its MD5 text as verified; its line is written with the next
    // batch, after the partial file's data was flushed. Call it only once the piece's bytes were
    // written to the partial file. Any thread (transfers of one packet append at once); never
    // blocks on the device. A failed flush or write only costs the batch's pieces being fetched
    // again after a restart.
    void append(int index, const std::string& md5);

    // Has the queued lines written as one batch now, without waiting for it. Called when a
    // transfer ends, so that a pause loses none of its pieces. Once the journal names every
    // piece of the packet the lines are not written: the packet is complete and its journal is
    // about to be removed. Any thread; never blocks on the device.
    void writeSoon();

  private:
    PieceJournal(std::FILE* file, std::function<bool()> flushPartial, std::vector<bool> named);

    // The journal's thread: writes batches until the journal is destroyed.
    void writeBatches();
    // Flushes the partial file's data, then appends `lines` to the journal. The journal's thread.
    void writeBatch(const std::string& lines);

    const std::function<bool()> flushPartial_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::string queued_;  // lines appended since the last batch
    size_t queuedCount_ = 0;
    std::chrono::steady_clock::time_point oldestQueued_;
    std::vector<bool> named_;  // per piece: named by the journal, written or queued
    size_t namedCount_ = 0;
    bool soon_ = false;  // write the queued lines now
    bool stopping_ = false;

    std::FILE* file_;  // the journal's thread only, once it has started
    std::thread writer_;
};
