#include "download/digest_follower.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "network/http_client.h"

namespace {

// Bytes read at a time; the epoch is asked before each chunk.
constexpr size_t kChunkBytes = 256 * 1024;

std::mutex& observerMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void(int64_t, int64_t)>& observer() {
    static std::function<void(int64_t, int64_t)> told;
    return told;
}

void tellObserver(int64_t first, int64_t end) {
    std::function<void(int64_t, int64_t)> told;
    {
        std::lock_guard<std::mutex> lock(observerMutex());
        told = observer();
    }
    if (told) told(first, end);
}

// The byte after the piece that holds byte `at`.
int64_t pieceEndAfter(int64_t at, int64_t pieceSize, int64_t packetSize) {
    return std::min(packetSize, (at / pieceSize + 1) * pieceSize);
}

// Reads `span` through `file` and carries `state` on over it, noting the state at each piece
// end; stops early at a failed read or once `wanted` says no. `complete` tells whether the whole
// span was read.
FollowedDigest readSpan(platform::FileHandle* file, FollowSpan span, Md5 state,
                        uint64_t chainEpoch, int64_t pieceSize, int64_t packetSize,
                        const std::function<bool()>& wanted, bool* complete) {
    FollowedDigest followed;
    followed.from = span.first;
    followed.chainEpoch = chainEpoch;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kChunkBytes]);
    int64_t at = span.first;
    while (file && at < span.end && wanted()) {
        const int64_t pieceEnd = pieceEndAfter(at, pieceSize, packetSize);
        const size_t want = static_cast<size_t>(std::min<int64_t>(kChunkBytes, pieceEnd - at));
        const int64_t got = file->readAt(at, buffer.get(), want);
        if (got <= 0) break;
        state.update(buffer.get(), static_cast<unsigned>(got));
        at += got;
        if (at == pieceEnd) followed.checkpoints.emplace_back(at, state);
    }
    *complete = at == span.end;
    return followed;
}

}  // namespace

FollowSpan nextFollowSpan(const PieceLedger& ledger, int64_t most) {
    const int64_t pieceSize = ledger.pieceSize();
    const int64_t packetSize = ledger.packetSize();
    const int64_t from = ledger.carriedEnd();
    if (pieceSize <= 0 || from < 0 || from >= packetSize || from % pieceSize != 0) return {};
    const std::vector<PieceMark>& marks = ledger.marks();
    int64_t end = from;
    for (size_t p = static_cast<size_t>(from / pieceSize);
         p < marks.size() && marks[p] == PieceMark::Verified; ++p) {
        const int64_t pieceEnd = pieceEndAfter(end, pieceSize, packetSize);
        // At least one piece, then whole pieces up to `most` bytes.
        if (end > from && pieceEnd - from > most) break;
        end = pieceEnd;
    }
    return {from, end};
}

int64_t takeFollowed(PieceLedger& ledger, const FollowedDigest& followed) {
    if (followed.from != ledger.carriedEnd() || followed.chainEpoch != ledger.chainEpoch()) {
        return -1;
    }
    const int64_t pieceSize = ledger.pieceSize();
    const std::vector<PieceMark>& marks = ledger.marks();
    const std::pair<int64_t, Md5>* farthest = nullptr;
    int64_t at = followed.from;
    for (const auto& checkpoint : followed.checkpoints) {
        // The pieces between the last checkpoint taken and this one must still be verified.
        bool holds = checkpoint.first > at;
        for (int64_t p = at / pieceSize; holds && p * pieceSize < checkpoint.first; ++p) {
            holds = static_cast<size_t>(p) < marks.size() &&
                    marks[static_cast<size_t>(p)] == PieceMark::Verified;
        }
        if (!holds) break;
        farthest = &checkpoint;
        at = checkpoint.first;
    }
    if (!farthest ||
        !ledger.extendCarried(followed.from, followed.chainEpoch, farthest->first,
                              farthest->second)) {
        return -1;
    }
    return farthest->first;
}

void setFollowedSpanObserverForTesting(std::function<void(int64_t first, int64_t end)> told) {
    std::lock_guard<std::mutex> lock(observerMutex());
    observer() = std::move(told);
}

struct DigestFollower::Shared {
    std::shared_ptr<FileSequence> sequence;
    PartialReader reader;
    std::function<void()> onIdle;
    // Set when the follower is destroyed: a read under way stops at its next chunk.
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
    // UI thread only:
    PieceLedger* ledger = nullptr;
    bool gone = false;
    bool reading = false;     // a read has been started and has not reported back
    uint64_t readNumber = 0;  // the latest read started
    uint64_t readEpoch = 0;   // the sequence's epoch it was started in

    // Starts the next read of `ledger`; false when there is nothing to read or no thread.
    static bool startRead(const std::shared_ptr<Shared>& shared, PieceLedger& ledger);
};

bool DigestFollower::Shared::startRead(const std::shared_ptr<Shared>& shared,
                                       PieceLedger& ledger) {
    const FollowSpan span = nextFollowSpan(ledger);
    if (span.empty()) return false;
    shared->ledger = &ledger;
    const uint64_t epoch = shared->sequence->epoch();
    const uint64_t number = shared->readNumber + 1;
    std::weak_ptr<Shared> owner = shared;
    auto read = [sequence = shared->sequence, reader = shared->reader, span,
                 state = ledger.carriedState(), chainEpoch = ledger.chainEpoch(),
                 pieceSize = ledger.pieceSize(), packetSize = ledger.packetSize(), epoch, number,
                 owner, ended = shared->ended] {
        bool complete = false;
        FollowedDigest followed;
        {
            // The handle is let go before the result is reported: the check that may follow
            // renames the file.
            std::shared_ptr<platform::FileHandle> file = reader ? reader() : nullptr;
            followed = readSpan(file.get(), span, state, chainEpoch, pieceSize, packetSize,
                                [&] { return sequence->isCurrent(epoch) && !ended->load(); }, &complete);
        }
        if (complete) tellObserver(span.first, span.end);
        network::HttpClient::postFromTransfer(
            [owner, number, epoch, complete, followed = std::move(followed)] {
                std::shared_ptr<Shared> shared = owner.lock();
                if (!shared || shared->gone || shared->readNumber != number) return;
                shared->reading = false;
                // A pause came meanwhile: the read is dropped; continue follows afresh.
                if (!shared->sequence->isCurrent(epoch)) return;
                PieceLedger& ledger = *shared->ledger;
                const int64_t taken = takeFollowed(ledger, followed);
                // More to follow after a complete read: on at once. A read that failed or lost
                // pieces meanwhile waits for the next settled run.
                if (complete && taken >= 0 && startRead(shared, ledger)) return;
                if (shared->onIdle) shared->onIdle();
            });
    };
    try {
        std::thread(std::move(read)).detach();
    } catch (const std::system_error&) {
        return false;
    }
    shared->reading = true;
    shared->readNumber = number;
    shared->readEpoch = epoch;
    return true;
}

DigestFollower::DigestFollower(std::shared_ptr<FileSequence> sequence, PartialReader reader,
                               std::function<void()> onIdle)
    : shared_(std::make_shared<Shared>()) {
    shared_->sequence = std::move(sequence);
    shared_->reader = std::move(reader);
    shared_->onIdle = std::move(onIdle);
}

DigestFollower::~DigestFollower() {
    shared_->gone = true;
    shared_->ended->store(true);
}

bool DigestFollower::busy() const {
    return shared_->reading && shared_->sequence->isCurrent(shared_->readEpoch);
}

bool DigestFollower::follow(PieceLedger& ledger) {
    if (busy()) return true;
    return Shared::startRead(shared_, ledger);
}
