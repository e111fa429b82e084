// Which transfer each free connection starts next, from which address, and what a failed
// transfer means. Pure: no state of its own, no I/O, no clock; the download state describes its
// packets and their addresses and follows the answers.
//
//   std::vector<PlannedTransfer> next = planTransfers(input);  // one per free connection at most
//   FailureAction action = recordFailure(addresses, failedAddress, FailureKind::Lost, 9);
//
// A packet without piece digests travels whole over one connection (resumed from its partial
// file's end); with them, runs of consecutive missing pieces of one packet travel over several
// connections at once, then those of the next packet. The installer comes last. An address that
// refuses ranges serves a packet with pieces in one run from its first byte to the end of its
// last missing piece, alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One address of a packet ("addr" first, then its "mirrors") with what the run has seen of it.
struct AddressRecord {
    std::string url;
    int countedFailures = 0;   // error statuses, refused ranges, digest mismatches
    int failureStreak = 0;     // failures of any kind since its last success
    float bytesPerSecond = 0;  // speed last measured on a transfer from it; 0: not measured
    int inFlight = 0;          // transfers from it running now
    // It answered a range that does not begin at the file's first byte with something else
    // than that range (most often the whole file): its transfers of a packet with pieces then
    // always begin at byte 0.
    bool rangesRefused = false;
};

enum class PieceMark : uint8_t {
    Missing,   // to be fetched
    InFlight,  // part of a running transfer
    Verified,  // in the file, its digest matched
};

// A packet as the planner sees it.
struct PacketPlan {
    std::string key;
    bool installer = false;  // the release's installer: fetched when nothing else is left
    // May get a transfer now: a packet without pieces that waits to be started; a packet with
    // pieces that is neither done, given up, paused, nor in its whole-file check.
    bool open = false;
    // Something of it runs (a transfer, a reconnect wait, a check): an installer waits for it.
    bool busy = false;
    int64_t size = 0;
    int64_t pieceSize = 0;                 // 0: no piece digests, the packet travels whole
    std::vector<PieceMark> pieces;         // one per piece when pieceSize > 0
    std::vector<AddressRecord> addresses;  // never empty for an open packet
    // Runs of it holding a connection now (running, or waiting to reconnect): the connections
    // that are neither free nor running it will take its missing pieces too as they free up.
    int runsInFlight = 0;
};

struct PlanInput {
    std::vector<PacketPlan> packets;  // in the order they should be fetched
    int freeConnections = 1;          // connections not carrying a transfer now
    // The release's connections in all, free or not. A packet's missing pieces are shared over
    // those not already running it, so that the connections finish the release together
    // instead of one of them carrying a long last run alone. 0 (or fewer than free): the free
    // connections alone share them.
    int connections = 0;
    int maxCounted = 9;  // counted failures an address may have (chooseAddress)
};

// One transfer to start.
struct PlannedTransfer {
    std::string key;
    size_t address = 0;  // index into the packet's addresses
    // With pieces: the run firstPiece .. firstPiece + pieceCount - 1 (from an address that refuses
    // ranges it begins at piece 0 and may pass verified pieces, which it does not write).
    // Without: pieceCount 0 and the whole packet.
    int firstPiece = 0;
    int pieceCount = 0;
    // The run's bytes (inclusive); -1 for a whole packet.
    int64_t firstByte = -1;
    int64_t lastByte = -1;
};

// Longest run one transfer carries: long enough that a request's cost is small beside its
// bytes, short enough that the connections share the packet's tail.
constexpr int64_t kMaxRunBytes = 16 * 1024 * 1024;
// An address measured slower than this fraction of the packet's fastest gives its next transfer
// to the fastest.
constexpr float kSlowFraction = 0.5f;

// At most input.freeConnections transfers, first come first: whole packets that wait, runs of
// missing pieces; the installer only once no other packet is open or busy. Transfers of the
// same call spread over equally good addresses.
[[nodiscard]] std::vector<PlannedTransfer> planTransfers(const PlanInput& input);

// The address a new transfer of a packet uses: the fewest failures in a row, then one that
// takes ranges, then not slow beside the fastest, then the fastest measured (an address not yet
// measured counts as the fastest while nothing of it runs), then the fewest running transfers, then
// manifest order. Addresses whose counted failures reached `maxCounted` come after every other. 0
// for an empty list.
[[nodiscard]] size_t chooseAddress(const std::vector<AddressRecord>& addresses, int maxCounted);

enum class FailureKind {
    Lost,     // no status: the connection broke, was refused or stalled
    Counted,  // an error status, a refused range, a piece or file digest that did not match
};

enum class FailureAction {
    AgainAfterWait,  // a lost connection and no other address in good standing: again after
                     // the reconnect wait, from the best address then (the same when alone)
    SameAddressNow,  // a counted failure, and no other address may be tried: the same again
    NextAddress,     // another address of the packet takes over now
    GiveUp,          // every address has used up its counted attempts
};

// Books the failure on addresses[failed] and says what follows. An address may fail `maxCounted`
// counted attempts; lost connections are never counted. Out-of-range `failed` changes nothing
// and answers AgainAfterWait.
[[nodiscard]] FailureAction recordFailure(std::vector<AddressRecord>& addresses, size_t failed,
                                          FailureKind kind, int maxCounted);

// Books a transfer from addresses[index] that ended well: its streak of failures is over.
void recordSuccess(std::vector<AddressRecord>& addresses, size_t index);
