/*
 * Tracks each piece of a packet as missing, in flight or verified, and carries one MD5 state
 * forward from byte 0. A run passes through reserve(), which claims its missing pieces, and then
 * endRun() or cancelRun(), which turns the claims into final marks. The marks and the carried
 * digest move together: endRun() first settles the marks, then gives up or advances the digest. An
 * epoch number, copied into each reservation, tells a digest computed before a break from one that
 * still fits. There is no locking here, so callers must serialise their calls.
 */
#include "download/piece_ledger.h"

#include <algorithm>

PieceLedger::PieceLedger(int64_t packetSize, int64_t pieceSize)
    : packetSize_(packetSize), pieceSize_(pieceSize) {
    // Rounds up so that a short last piece counts: 10 bytes in pieces of 4 give (10 + 3) / 4 = 3
    // pieces, the last holding 2 bytes. A piece size of zero or less yields no pieces instead of a
    // division by zero.
    const int64_t count = pieceSize > 0 ? (packetSize + pieceSize - 1) / pieceSize : 0;
    marks_.assign(static_cast<size_t>(std::max<int64_t>(0, count)), PieceMark::Missing);
}

int64_t PieceLedger::pieceEnd(int index) const {
    return std::min(packetSize_, pieceStart(index + 1));
}

// True for a ledger without pieces as well, where wholeDigest() still returns nothing.
bool PieceLedger::allVerified() const {
    return std::all_of(marks_.begin(), marks_.end(),
                       [](PieceMark mark) { return mark == PieceMark::Verified; });
}

std::vector<int> PieceLedger::verifiedPieces() const {
    std::vector<int> verified;
    for (size_t i = 0; i < marks_.size(); ++i) {
        if (marks_[i] == PieceMark::Verified) verified.push_back(static_cast<int>(i));
    }
    return verified;
}

// Pieces in flight are not counted, so the sum falls as soon as a run reserves them.
int64_t PieceLedger::missingBytes() const {
    int64_t bytes = 0;
    for (size_t i = 0; i < marks_.size(); ++i) {
        const int index = static_cast<int>(i);
        if (marks_[i] == PieceMark::Missing) bytes += pieceEnd(index) - pieceStart(index);
    }
    return bytes;
}

void PieceLedger::markVerified(const std::vector<int>& pieces) {
    for (int index : pieces) {
        if (index >= 0 && static_cast<size_t>(index) < marks_.size()) {
            marks_[static_cast<size_t>(index)] = PieceMark::Verified;
        }
    }
}

RunReservation PieceLedger::reserve(int firstPiece, int pieceCount) {
    RunReservation run;
    const int count = static_cast<int>(marks_.size());
    // The clamps keep the loop inside marks_; a start past the last piece gives an empty run that
    // carries no digest.
    run.firstPiece = std::clamp(firstPiece, 0, count);
    run.pieceCount = std::clamp(pieceCount, 0, count - run.firstPiece);
    run.chainEpoch = chainEpoch_;
    bool passes = false;
    for (int p = run.firstPiece; p < run.firstPiece + run.pieceCount; ++p) {
        PieceMark& mark = marks_[static_cast<size_t>(p)];
        // A piece in flight for another run is passed just like a verified one, so two runs never
        // hold the same piece.
        const bool writes = mark == PieceMark::Missing;
        if (writes) mark = PieceMark::InFlight;
        passes = passes || !writes;
        run.writes.push_back(writes);
    }
    if (!passes && run.pieceCount > 0) {
        const int64_t start = pieceStart(run.firstPiece);
        if (start == wholeEnd_) {
            run.carried = whole_;
        } else if (start == 0) {
            run.carried = Md5();
        }
    }
    return run;
}

std::vector<std::pair<int64_t, int64_t>> PieceLedger::keptSpans(const RunReservation& run) const {
    std::vector<std::pair<int64_t, int64_t>> spans;
    for (int i = 0; i < static_cast<int>(run.writes.size()); ++i) {
        if (run.writes[static_cast<size_t>(i)]) continue;
        const int index = run.firstPiece + i;
        const int64_t first = pieceStart(index);
        const int64_t last = pieceEnd(index) - 1;
        // Neighbouring pieces merge into one span: with pieces of 4 in a 10-byte packet, passing
        // pieces 1 and 2 gives (4, 7), then 7 + 1 == 8 extends it to (4, 9).
        if (!spans.empty() && spans.back().second + 1 == first) {
            spans.back().second = last;
        } else {
            spans.emplace_back(first, last);
        }
    }
    return spans;
}

void PieceLedger::breakChain() {
    whole_ = Md5();
    wholeEnd_ = 0;
    // Makes runs and readers that started from the old state fail their epoch check, even if the
    // new line later reaches the same byte.
    ++chainEpoch_;
}

RunSettlement PieceLedger::endRun(const RunReservation& run, const RunReport& report) {
    RunSettlement settlement;
    auto found = [](const std::vector<int>& list, int index) {
        return std::find(list.begin(), list.end(), index) != list.end();
    };
    bool passed = false;
    bool wroteBelowChain = false;
    for (int i = 0; i < static_cast<int>(run.writes.size()); ++i) {
        const int index = run.firstPiece + i;
        if (static_cast<size_t>(index) >= marks_.size()) break;
        PieceMark& mark = marks_[static_cast<size_t>(index)];
        if (!run.writes[static_cast<size_t>(i)]) {
            // Its bytes were kept: what the answer brought there went nowhere.
            passed = true;
            if (found(report.bad, index)) settlement.answerWrong = true;
            continue;
        }
        wroteBelowChain = wroteBelowChain || pieceStart(index) < wholeEnd_;
        // An index reported in both lists counts as bad.
        if (found(report.verified, index) && !found(report.bad, index)) {
            mark = PieceMark::Verified;
            continue;
        }
        // Touched but not verified: whatever the file holds there is not known to be the packet.
        if (mark == PieceMark::Verified) settlement.journalStale = true;
        mark = PieceMark::Missing;
        if (found(report.bad, index)) settlement.spoiled = true;
    }
    // Must come before the carried digest is considered: after a break wholeEnd_ is 0, so a run
    // from byte 0 can start the line anew, while one carried from further on fails the epoch
    // check.
    if ((passed || wroteBelowChain) && wholeEnd_ > 0) {
        breakChain();
        settlement.chainBroken = true;
    }
    // A digest carried from byte 0 stands on its own; one carried from the line's end only
    // while that line has not been broken since the run was reserved.
    const bool fromStart = run.pieceCount > 0 && pieceStart(run.firstPiece) == 0;
    if (run.carried && report.carriedEnd > wholeEnd_ &&
        (fromStart || run.chainEpoch == chainEpoch_)) {
        whole_ = report.carried;
        wholeEnd_ = report.carriedEnd;
    }
    return settlement;
}

void PieceLedger::cancelRun(const RunReservation& run) {
    for (int i = 0; i < static_cast<int>(run.writes.size()); ++i) {
        const size_t index = static_cast<size_t>(run.firstPiece + i);
        // Only marks still in flight go back, so a piece verified in the meantime stays verified.
        if (run.writes[static_cast<size_t>(i)] && index < marks_.size() &&
            marks_[index] == PieceMark::InFlight) {
            marks_[index] = PieceMark::Missing;
        }
    }
}

void PieceLedger::cancelAll() {
    for (PieceMark& mark : marks_) {
        if (mark == PieceMark::InFlight) mark = PieceMark::Missing;
    }
}

void PieceLedger::reset() {
    std::fill(marks_.begin(), marks_.end(), PieceMark::Missing);
    breakChain();
}

bool PieceLedger::extendCarried(int64_t from, uint64_t epoch, int64_t to, const Md5& state) {
    if (from != wholeEnd_ || epoch != chainEpoch_ || to <= from || to > packetSize_ ||
        pieceSize_ <= 0) {
        return false;
    }
    // The line may stop only at a piece boundary or the packet's end: for 10 bytes in pieces of 4,
    // 8 and 10 pass and 6 is refused.
    if (to != packetSize_ && to % pieceSize_ != 0) return false;
    const int64_t first = from / pieceSize_;
    // Rounded up to take in a short last piece: from 4 to 10 checks pieces 1 and 2. The bound on
    // `to` above keeps the index inside marks_.
    const int64_t end = (to + pieceSize_ - 1) / pieceSize_;
    for (int64_t p = first; p < end; ++p) {
        if (marks_[static_cast<size_t>(p)] != PieceMark::Verified) return false;
    }
    whole_ = state;
    wholeEnd_ = to;
    return true;
}

std::optional<std::string> PieceLedger::wholeDigest() const {
    // The test for no pieces matters for an empty packet, where wholeEnd_ and packetSize_ are both
    // 0 and would otherwise match.
    if (marks_.empty() || wholeEnd_ != packetSize_) return std::nullopt;
    Md5 copy = whole_;
    return copy.hexdigest();
}
