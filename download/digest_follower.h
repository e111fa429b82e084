// Follows the whole file's MD5 of a packet with pieces over the pieces other runs verified ahead
// of the carried digest, while the runs go on. Over several connections the runs end out of
// order: only a run that begins where the carried digest ends takes it on, and without this the
// finished file would be read once more after its last byte. The follower reads the verified
// bytes right after the carried end back from the partial file (through the packet's one shared
// handle, on a worker thread, while they are still in the page cache), carries the digest over
// them in order and hands the state back to the ledger on the UI thread. Verified pieces are
// never written again (the runs' write masks), so reading them while other runs write elsewhere
// is safe.
//
//   DigestFollower follower(sequence, files.partialReader(), [&] { onFollowerIdle(); });
//   follower.follow(ledger);   // after every settled run: reads what became followable
//   if (follower.busy()) ...   // the end waits for it; the ledger's wholeDigest() then stands
//
// A pause advances the packet's file sequence's epoch: a running read stops at its next chunk
// and its result is dropped; busy() is false at once.
//
// The decision part (what to read next, what of a read the ledger may take) is pure and
// declared first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "download/file_sequence.h"
#include "download/md5.h"
#include "download/piece_ledger.h"
#include "platform/file_handle.h"

// Bytes first..end-1 of the partial file; empty when first == end.
struct FollowSpan {
    int64_t first = 0;
    int64_t end = 0;
    bool empty() const { return end <= first; }
};

// Most bytes one read covers before it reports back: the ledger takes the digest on in steps, so
// that a long line of verified pieces is not lost whole when one of its pieces loses its mark.
constexpr int64_t kMostFollowedPerRead = 64 * 1024 * 1024;

// The verified bytes right after the ledger's carried end: from it to the end of the line of
// verified pieces that begins there (at most `most` bytes, rounded down to whole pieces but at
// least one piece). Empty when the piece at the carried end is not verified or the carried
// digest has reached the packet's end.
[[nodiscard]] FollowSpan nextFollowSpan(const PieceLedger& ledger,
                                        int64_t most = kMostFollowedPerRead);

// What one read found: the MD5 state at each piece end it reached, in increasing order, carried
// on from the ledger's state at `from` in chain epoch `chainEpoch`.
struct FollowedDigest {
    int64_t from = 0;
    uint64_t chainEpoch = 0;
    std::vector<std::pair<int64_t, Md5>> checkpoints;  // (byte after the piece, state before it)
};

// Takes as much of `followed` into `ledger` as still holds: the farthest checkpoint whose pieces
// from `from` on are all still verified, provided the carried digest still ends at `from` in the
// same chain epoch. What lies past a piece that lost its mark meanwhile is dropped. Returns the
// new carried end, or -1 when nothing was taken.
int64_t takeFollowed(PieceLedger& ledger, const FollowedDigest& followed);

// Gives the partial file's open handle to the reading thread (shared with the transfers), or
// null when it cannot be had.
using PartialReader = std::function<std::shared_ptr<platform::FileHandle>()>;

class DigestFollower {
  public:
    // `sequence`: the packet's file sequence, whose epoch a pause advances. `reader` is called on
    // the reading thread. `onIdle` runs on the UI thread each time a read has been taken in (or
    // dropped) and nothing more can be followed for now.
    DigestFollower(std::shared_ptr<FileSequence> sequence, PartialReader reader,
                   std::function<void()> onIdle);
    // A read under way stops at its next chunk; its result is dropped.
    ~DigestFollower();
    DigestFollower(const DigestFollower&) = delete;
    DigestFollower& operator=(const DigestFollower&) = delete;

    // Starts reading the next span of `ledger` (nextFollowSpan) on a worker thread when no read
    // of the current epoch is under way; the result is taken into `ledger` on the UI thread,
    // which must outlive this follower, and reading goes on while there is more to follow.
    // True when a read is under way after the call. UI thread.
    bool follow(PieceLedger& ledger);
    // A read of the current epoch is under way. UI thread.
    [[nodiscard]] bool busy() const;

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// Test seam: told on the reading thread of each span read back completely (first, end), of any
// packet; null tells nothing. Set it while no run goes.
void setFollowedSpanObserverForTesting(std::function<void(int64_t first, int64_t end)> observer);
