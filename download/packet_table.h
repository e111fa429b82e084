// The packets of one download run with the status of each: waiting, in flight, done or given up.
// The download state owns one table; it adds the release's packets when the run starts, moves
// them through their statuses, asks which one to start next and sums what the progress display
// needs. Keys are the packets' partial-file paths, ordered byte-wise. UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "update/update_packet_info.h"

enum class PacketStatus {
    Waiting,   // to be started (again): not yet begun, paused, or a failure left to continue
    InFlight,  // a transfer, a whole-file check or a reconnect wait of it is under way
    Done,      // received and verified
    GivenUp,   // failed for good; reported when nothing else is left
};

class PacketTable {
  public:
    struct Entry {
        PacketPtr packet;
        PacketStatus status = PacketStatus::Waiting;
    };

    // Adds `packet` as waiting under `key`; an existing entry with the key is replaced.
    void add(const std::string& key, PacketPtr packet);

    // The packet under `key`, or null.
    [[nodiscard]] PacketPtr find(const std::string& key) const;
    // The status of `key`, or nothing when the table has no such packet.
    [[nodiscard]] std::optional<PacketStatus> status(const std::string& key) const;
    // True when `key` is in the table with status `status`.
    [[nodiscard]] bool is(const std::string& key, PacketStatus status) const;

    // Sets the status of `key`; a key that is not in the table changes nothing.
    void setStatus(const std::string& key, PacketStatus status);
    // Books `key` as received and verified: done, with no speed left in the sums.
    void markDone(const std::string& key);
    // Back to waiting with no speed and its whole size to receive again (the packet starts over).
    void reset(const std::string& key);
    // Every packet in flight goes back to waiting (a pause stopped its transfer); packets done or
    // given up stay as they are.
    void pauseAll();

    [[nodiscard]] bool empty() const { return entries_.empty(); }
    [[nodiscard]] size_t count(PacketStatus status) const;
    // No packet is waiting or in flight.
    [[nodiscard]] bool settled() const;

    // Records what is left to receive of `key` and returns the sum over every packet not done.
    int64_t setRemaining(const std::string& key, int64_t remaining);
    // Records the last speed of `key` and returns the sum over every packet not done.
    float setSpeed(const std::string& key, float bytesPerSecond);

    const std::map<std::string, Entry>& entries() const { return entries_; }

  private:
    // Calls visit(key, packet) for every packet not done, in key order.
    template <typename Visit>
    void forEachNotDone(Visit&& visit);

    std::map<std::string, Entry> entries_;
};
