/*
 * Keeps each packet's status in one map and its progress figures in the packet object the entry
 * points to. Asking for or changing a key that is not there creates no entry; only add inserts.
 * The progress sums are worked out afresh on each call from the packets not done, so a packet
 * drops out of them as soon as its status turns Done, and reset brings it back with its whole
 * size.
 */
#include "download/packet_table.h"

#include <utility>

void PacketTable::add(const std::string& key, PacketPtr packet) {
    entries_[key] = Entry{std::move(packet), PacketStatus::Waiting};
}

PacketPtr PacketTable::find(const std::string& key) const {
    auto found = entries_.find(key);
    return found == entries_.end() ? nullptr : found->second.packet;
}

std::optional<PacketStatus> PacketTable::status(const std::string& key) const {
    auto found = entries_.find(key);
    if (found == entries_.end()) return std::nullopt;
    return found->second.status;
}

bool PacketTable::is(const std::string& key, PacketStatus wanted) const {
    std::optional<PacketStatus> current = status(key);
    return current && *current == wanted;
}

void PacketTable::setStatus(const std::string& key, PacketStatus status) {
    auto found = entries_.find(key);
    if (found != entries_.end()) found->second.status = status;
}

void PacketTable::markDone(const std::string& key) {
    auto found = entries_.find(key);
    if (found == entries_.end()) return;
    found->second.status = PacketStatus::Done;
    // The remaining count may stay as it is: the sums skip a packet that is done, and reset sets
    // it anew.
    if (found->second.packet) found->second.packet->lastSpeed = 0.0f;
}

void PacketTable::reset(const std::string& key) {
    auto found = entries_.find(key);
    if (found == entries_.end()) return;
    found->second.status = PacketStatus::Waiting;
    if (PacketPtr& packet = found->second.packet) {
        packet->lastSpeed = 0.0f;
        packet->remaining = packet->size;
    }
}

void PacketTable::pauseAll() {
    for (auto& entry : entries_) {
        if (entry.second.status == PacketStatus::InFlight) {
            entry.second.status = PacketStatus::Waiting;
        }
    }
}

size_t PacketTable::count(PacketStatus status) const {
    size_t n = 0;
    for (const auto& entry : entries_) n += entry.second.status == status ? 1 : 0;
    return n;
}

bool PacketTable::settled() const {
    // An empty table is settled too, and packets given up do not hold it back.
    return count(PacketStatus::Waiting) == 0 && count(PacketStatus::InFlight) == 0;
}

template <typename Visit>
void PacketTable::forEachNotDone(Visit&& visit) {
    for (auto& entry : entries_) {
        // Packets given up still pass here, so the bytes they lack stay in the sums; an entry
        // without a packet is skipped.
        if (entry.second.status != PacketStatus::Done && entry.second.packet) {
            visit(entry.first, *entry.second.packet);
        }
    }
}

int64_t PacketTable::setRemaining(const std::string& key, int64_t remaining) {
    int64_t sum = 0;
    forEachNotDone([&](const std::string& each, UpdatePacketInfo& packet) {
        // With 100 and 50 bytes left on two packets, setting the first to 40 returns 90. For a key
        // that is done or absent nothing is stored, yet the sum still comes back.
        if (each == key) packet.remaining = remaining;
        sum += packet.remaining;
    });
    return sum;
}

float PacketTable::setSpeed(const std::string& key, float bytesPerSecond) {
    float sum = 0.0f;
    forEachNotDone([&](const std::string& each, UpdatePacketInfo& packet) {
        if (each == key) packet.lastSpeed = bytesPerSecond;
        sum += packet.lastSpeed;
    });
    return sum;
}
