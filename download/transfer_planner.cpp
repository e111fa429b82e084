#include "download/transfer_planner.h"

#include <algorithm>
#include <tuple>

namespace {

// How far an address is from the best choice: smaller is better.
std::tuple<int, int, int, int, float, int, size_t> rank(const std::vector<AddressRecord>& addresses,
                                                        size_t index, int maxCounted,
                                                        float fastest) {
    const AddressRecord& address = addresses[index];
    const int exhausted = address.countedFailures >= maxCounted ? 1 : 0;
    const bool measured = address.bytesPerSecond > 0;
    const int slow = measured && address.bytesPerSecond < kSlowFraction * fastest ? 1 : 0;
    // Not yet measured: worth trying while nothing of it runs; once something does, its
    // measurement is awaited before it gets more.
    const float speed = measured ? address.bytesPerSecond : (address.inFlight == 0 ? fastest : 0);
    return {exhausted,
            address.failureStreak,
            address.rangesRefused ? 1 : 0,
            slow,
            -speed,
            address.inFlight,
            index};
}

// Pieces of a run that starts at `first`: consecutive missing ones, at most `limit`.
int runLength(const std::vector<PieceMark>& pieces, size_t first, int limit) {
    int length = 0;
    for (size_t i = first; i < pieces.size() && length < limit; ++i, ++length) {
        if (pieces[i] != PieceMark::Missing) break;
    }
    return length;
}

// Fills `out` with transfers of `packet` (changing its marks and addresses as they are taken)
// while connections are free; returns the number of transfers added.
int planPacket(PacketPlan& packet, int freeConnections, int connections, int maxCounted,
               std::vector<PlannedTransfer>& out) {
    if (!packet.open || packet.addresses.empty() || freeConnections <= 0) return 0;
    if (packet.pieceSize <= 0) {
        PlannedTransfer transfer;
        transfer.key = packet.key;
        transfer.address = chooseAddress(packet.addresses, maxCounted);
        packet.addresses[transfer.address].inFlight += 1;
        packet.open = false;
        packet.busy = true;
        out.push_back(transfer);
        return 1;
    }
    int added = 0;
    int64_t missing = std::count(packet.pieces.begin(), packet.pieces.end(), PieceMark::Missing);
    if (missing == 0) return 0;
    const int64_t longest = std::max<int64_t>(1, kMaxRunBytes / packet.pieceSize);
    for (size_t i = 0; i < packet.pieces.size() && added < freeConnections; ++i) {
        if (packet.pieces[i] != PieceMark::Missing) continue;
        PlannedTransfer transfer;
        transfer.key = packet.key;
        transfer.address = chooseAddress(packet.addresses, maxCounted);
        if (packet.addresses[transfer.address].rangesRefused) {
            // Its answer always begins at byte 0: one run from there over every missing piece
            // (verified ones on the way are passed, their bytes kept: see piece_ledger.h), and
            // only while nothing else of the packet runs.
            const bool running = std::find(packet.pieces.begin(), packet.pieces.end(),
                                           PieceMark::InFlight) != packet.pieces.end();
            if (running) break;
            size_t last = i;
            for (size_t j = i; j < packet.pieces.size(); ++j) {
                if (packet.pieces[j] == PieceMark::Missing) last = j;
            }
            transfer.firstPiece = 0;
            transfer.pieceCount = static_cast<int>(last) + 1;
            transfer.firstByte = 0;
            transfer.lastByte =
                std::min(packet.size, static_cast<int64_t>(last + 1) * packet.pieceSize) - 1;
            for (size_t j = 0; j <= last; ++j) {
                if (packet.pieces[j] == PieceMark::Missing) packet.pieces[j] = PieceMark::InFlight;
            }
            packet.addresses[transfer.address].inFlight += 1;
            packet.busy = true;
            out.push_back(transfer);
            return added + 1;
        }
        // The missing pieces are shared out among the connections that are free now or will
        // be before this packet is done (every one not running it), each run at most
        // kMaxRunBytes.
        const int64_t sharers =
            std::max<int64_t>({1, freeConnections - added, connections - packet.runsInFlight});
        const int64_t share = (missing + sharers - 1) / sharers;
        const int limit = static_cast<int>(std::max<int64_t>(1, std::min(share, longest)));
        transfer.firstPiece = static_cast<int>(i);
        transfer.pieceCount = runLength(packet.pieces, i, limit);
        transfer.firstByte = static_cast<int64_t>(i) * packet.pieceSize;
        transfer.lastByte = std::min(packet.size, (static_cast<int64_t>(i) + transfer.pieceCount) *
                                                      packet.pieceSize) -
                            1;
        for (int p = 0; p < transfer.pieceCount; ++p) packet.pieces[i + p] = PieceMark::InFlight;
        packet.addresses[transfer.address].inFlight += 1;
        packet.busy = true;
        packet.runsInFlight += 1;
        missing -= transfer.pieceCount;
        i += static_cast<size_t>(transfer.pieceCount) - 1;
        out.push_back(transfer);
        ++added;
    }
    return added;
}

// True when the packet still has something to fetch or something running.
bool unsettled(const PacketPlan& packet) {
    if (packet.busy) return true;
    if (!packet.open) return false;
    if (packet.pieceSize <= 0) return true;
    return std::find(packet.pieces.begin(), packet.pieces.end(), PieceMark::Missing) !=
           packet.pieces.end();
}

}  // namespace

size_t chooseAddress(const std::vector<AddressRecord>& addresses, int maxCounted) {
    if (addresses.empty()) return 0;
    // The fastest speed measured among the addresses in the best standing.
    int fewestStreak = addresses[0].failureStreak;
    for (const AddressRecord& address : addresses) {
        fewestStreak = std::min(fewestStreak, address.failureStreak);
    }
    float fastest = 0;
    for (const AddressRecord& address : addresses) {
        if (address.failureStreak == fewestStreak) {
            fastest = std::max(fastest, address.bytesPerSecond);
        }
    }
    size_t best = 0;
    for (size_t i = 1; i < addresses.size(); ++i) {
        if (rank(addresses, i, maxCounted, fastest) < rank(addresses, best, maxCounted, fastest)) {
            best = i;
        }
    }
    return best;
}

std::vector<PlannedTransfer> planTransfers(const PlanInput& input) {
    std::vector<PlannedTransfer> out;
    std::vector<PacketPlan> packets = input.packets;
    int free = input.freeConnections;
    for (PacketPlan& packet : packets) {
        if (packet.installer) continue;
        free -= planPacket(packet, free, input.connections, input.maxCounted, out);
    }
    if (free <= 0) return out;
    for (const PacketPlan& packet : packets) {
        if (!packet.installer && unsettled(packet)) return out;
    }
    for (PacketPlan& packet : packets) {
        if (packet.installer)
            free -= planPacket(packet, free, input.connections, input.maxCounted, out);
    }
    return out;
}

FailureAction recordFailure(std::vector<AddressRecord>& addresses, size_t failed, FailureKind kind,
                            int maxCounted) {
    if (failed >= addresses.size()) return FailureAction::AgainAfterWait;
    AddressRecord& address = addresses[failed];
    address.failureStreak += 1;
    if (kind == FailureKind::Counted) address.countedFailures += 1;
    // Its speed is no longer a good guess: measured afresh when it is used again.
    address.bytesPerSecond = 0;
    size_t usable = 0;
    // Another address that may still be tried; for a lost connection, one that has not failed
    // since its last success (when every address has just failed, the network itself may be
    // down: trying them in turn without a pause would only spin).
    bool other = false;
    for (size_t i = 0; i < addresses.size(); ++i) {
        if (addresses[i].countedFailures >= maxCounted) continue;
        ++usable;
        if (i == failed) continue;
        if (kind == FailureKind::Counted || addresses[i].failureStreak == 0) other = true;
    }
    if (kind == FailureKind::Counted && usable == 0) return FailureAction::GiveUp;
    if (other) return FailureAction::NextAddress;
    return kind == FailureKind::Lost ? FailureAction::AgainAfterWait
                                     : FailureAction::SameAddressNow;
}

void recordSuccess(std::vector<AddressRecord>& addresses, size_t index) {
    if (index < addresses.size()) addresses[index].failureStreak = 0;
}
