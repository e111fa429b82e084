// The journal of a packet's verified pieces, beside its partial file ("<partial file>.pieces"),
// so that a restart (even after the process was killed) fetches and reads none of them again.
//
//   std::vector<int> verified = loadPieceJournal(partialPath, packet, partialSize);
//   auto journal = PieceJournal::create(partialPath, packet, verified);  // null: none kept
//   journal->append(index);  // once piece `index` is in the file and its digest matched
//
// The file is a header line naming the piece size, the piece count and the packet's MD5, then
// one line per verified piece: its index and its MD5. Lines are only ever appended (the header
// is written to a fresh file that is then renamed into place), and a line is trusted only when
// its digest is the manifest's for that index: a line cut by a kill, or a journal of another
// packet, release or piece size, is never taken for verified pieces.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "update/update_packet_info.h"

// The journal's extension, appended to the partial file's name.
inline constexpr char kPieceJournalSuffix[] = ".pieces";
// Appended to the journal's name for the fresh journal written before it is renamed into place;
// a kill between the two leaves it behind for the end of the run to remove.
inline constexpr char kPieceJournalTempSuffix[] = ".new";

// "<partialPath>.pieces".
[[nodiscard]] std::string pieceJournalPath(const std::string& partialPath);

// The verified pieces the journal of `partialPath` names for `packet`, in increasing order, when
// it matches the packet (piece size, count, packet MD5) and the partial file of `partialSize`
// bytes holds each of them; a journal that does not match is removed and nothing is returned.
// Small file I/O on the calling thread.
[[nodiscard]] std::vector<int> loadPieceJournal(const std::string& partialPath,
                                                const UpdatePacketInfo& packet,
                                                int64_t partialSize);

// Removes the journal of `partialPath`, if any.
void removePieceJournal(const std::string& partialPath);

class PieceJournal {
  public:
    // Writes a fresh journal naming `verified` (temp file, then renamed into place) and keeps it
    // open for appending. Null when it cannot be written: the run then goes on without one.
    [[nodiscard]] static std::shared_ptr<PieceJournal> create(const std::string& partialPath,
                                                              const UpdatePacketInfo& packet,
                                                              const std::vector<int>& verified);
    ~PieceJournal();

    PieceJournal(const PieceJournal&) = delete;
    PieceJournal& operator=(const PieceJournal&) = delete;

    // Records piece `index` with its MD5 text as verified. Any thread (transfers of one packet
    // append at once); a failed write only costs the piece being fetched again after a restart.
    void append(int index, const std::string& md5);

  private:
    explicit PieceJournal(std::FILE* file) : file_(file) {}

    std::mutex mutex_;
    std::FILE* file_;
};
