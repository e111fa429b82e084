// The marks of a packet's pieces and the whole file's digest that its runs carry, in one place.
// Pure: no I/O, no threads; the download state keeps one per packet with piece digests and asks
// it before and after every run.
//
//   PieceLedger ledger(packet.size, packet.pieceSize);
//   ledger.markVerified(journalPieces);                 // pieces taken over from the journal
//   RunReservation run = ledger.reserve(first, count);  // its missing pieces are now reserved
//   options.keptSpans = ledger.keptSpans(run);          // bytes the run must not write
//   digest = PieceDigest(..., run.carried);
//   RunSettlement end = ledger.endRun(run, {verified, bad, carriedEnd, carried});
//   if (end.journalStale) rewrite the journal with ledger.verifiedPieces();
//   if (ledger.allVerified()) book it on ledger.wholeDigest(), or read the file when there is none
//
// A run writes only its own pieces, the missing ones it reserved: the verified pieces it passes
// (an address that ignores ranges answers from byte 0) are kept as they are, whatever the answer
// brings there. When the run ends, every piece it wrote but did not verify is missing again,
// including one that was verified before (its bytes are no longer the verified ones: the mark is
// taken back and the journal must be written again without it).
//
// The whole file's MD5 is carried from the first byte by runs that follow one another: a run
// that begins where the carried digest ends takes it on over the pieces it verifies in a row. A
// run that passed bytes (kept them) or wrote below the digest's end breaks the line. Pieces that
// other runs verified ahead of the line are read back from the file while the runs go on and the
// digest is carried over them (extendCarried), so that the finished file is rarely read at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "download/md5.h"
#include "download/transfer_planner.h"

// One run's claim on pieces firstPiece .. firstPiece + pieceCount - 1.
struct RunReservation {
    int firstPiece = 0;
    int pieceCount = 0;
    // Per piece of the run: true when the run writes it (it was missing and is now reserved),
    // false when it passes a verified piece and keeps its bytes.
    std::vector<bool> writes;
    // The MD5 state the run's digests carry on from its first byte: the carried digest when the
    // run begins at its end, a fresh one when the run begins at byte 0; none when it begins
    // elsewhere or passes a piece (its answer's bytes there are not the file's).
    std::optional<Md5> carried;
    uint64_t chainEpoch = 0;  // the carried digest's line when the run was reserved
};

// What a run's digests found, once its transfer has ended.
struct RunReport {
    std::vector<int> verified;  // pieces whose digest matched
    std::vector<int> bad;       // pieces whose digest did not
    // The whole file's digest the run carried on: the byte after its line of verified pieces
    // and the MD5 state of the packet's bytes before it. -1: it carried none.
    int64_t carriedEnd = -1;
    Md5 carried;
};

// What a run's end changed.
struct RunSettlement {
    bool spoiled = false;       // a piece it wrote did not match: a counted failure of its address
    bool answerWrong = false;   // a piece it passed did not match: the answer is not the packet
                                // (its address is to blame; the file keeps the verified bytes)
    bool journalStale = false;  // a verified piece lost its mark: the journal names it still
    bool chainBroken = false;   // the carried whole-file digest was given up
};

class PieceLedger {
  public:
    PieceLedger() = default;
    // Every piece of a packet of `packetSize` bytes in pieces of `pieceSize` is missing.
    PieceLedger(int64_t packetSize, int64_t pieceSize);

    const std::vector<PieceMark>& marks() const { return marks_; }
    [[nodiscard]] bool allVerified() const;
    // Indexes of the verified pieces, in increasing order.
    [[nodiscard]] std::vector<int> verifiedPieces() const;
    // Bytes of the missing pieces.
    [[nodiscard]] int64_t missingBytes() const;

    // Pieces known to be in the file (the journal's): verified. Out-of-range indexes are ignored.
    void markVerified(const std::vector<int>& pieces);

    // Reserves the missing pieces of the run (clipped to the packet); verified pieces on the way
    // are passed, and reserved ones (another run's) too.
    [[nodiscard]] RunReservation reserve(int firstPiece, int pieceCount);
    // The byte spans (first, last, inclusive, in increasing order) of the pieces the run passes:
    // the run must not write them.
    [[nodiscard]] std::vector<std::pair<int64_t, int64_t>> keptSpans(
        const RunReservation& run) const;
    // Settles a run whose transfer has ended: each piece it wrote becomes verified when its
    // digest matched and missing otherwise; passed pieces keep their marks. The carried digest
    // is given up when the run passed a piece or wrote below its end, and moves on with a run
    // that carried it further (from byte 0, or from its end while no other run broke it).
    RunSettlement endRun(const RunReservation& run, const RunReport& report);
    // A run cut before its end (a pause): its reserved pieces are missing again; nothing it
    // verified is lost (the journal has it, and a later run will settle the rest).
    void cancelRun(const RunReservation& run);
    // Every reservation is dropped (a pause cut every run): reserved pieces are missing again.
    void cancelAll();
    // Nothing of the file can be trusted (its whole digest did not match): every piece is
    // missing and the carried digest is given up.
    void reset();

    // The whole file's MD5 as the runs carried it, when they carried it to the last byte.
    [[nodiscard]] std::optional<std::string> wholeDigest() const;
    int64_t carriedEnd() const { return wholeEnd_; }
    // The MD5 state of the packet's bytes before carriedEnd().
    const Md5& carriedState() const { return whole_; }
    // Counts the breaks of the carried digest: a digest followed on from carriedEnd() is taken
    // only while no break came in between.
    uint64_t chainEpoch() const { return chainEpoch_; }
    int64_t packetSize() const { return packetSize_; }
    int64_t pieceSize() const { return pieceSize_; }

    // The carried digest followed on over verified pieces by reading them back from the file
    // (download/digest_follower.h): `state` is the MD5 state of the packet's bytes before `to`,
    // computed from the carried state at `from` in chain epoch `epoch`. Taken when the carried
    // digest still ends at `from` in that epoch, `to` ends a piece (or the packet) past `from`,
    // and every piece between them is still verified; otherwise nothing changes. True when taken.
    bool extendCarried(int64_t from, uint64_t epoch, int64_t to, const Md5& state);

  private:
    int64_t pieceStart(int index) const { return static_cast<int64_t>(index) * pieceSize_; }
    int64_t pieceEnd(int index) const;  // the byte after the piece
    void breakChain();

    int64_t packetSize_ = 0;
    int64_t pieceSize_ = 0;
    std::vector<PieceMark> marks_;
    Md5 whole_;  // the packet's bytes before wholeEnd_
    int64_t wholeEnd_ = 0;
    uint64_t chainEpoch_ = 0;  // counts the breaks: a run reserved before one carries nothing on
};
