// The packet table of a download run: statuses, the choice of the next packet and the sums the
// progress display reads.
#include "download/packet_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Drives the packet table through its string keys and checks statuses, sums and the packet records
// themselves. This helper makes a record with nothing downloaded yet, its remaining bytes equal to
// its size. The table shares the record with the test, so the tests read speed and remaining bytes
// straight from the pointer they added. Each test fills a table of its own, moves packets with
// setStatus and then checks what an operation such as markDone, reset or pauseAll leaves behind.
PacketPtr packet(int64_t size, const std::string& name = "") {
    auto record = std::make_shared<UpdatePacketInfo>();
    record->size = size;
    record->remaining = size;
    record->name = name;
    return record;
}

TEST(PacketTableTest, MarkDoneBooksAPacketOnceAndTakesItOutOfTheSums) {
    PacketTable table;
    PacketPtr a = packet(100);
    PacketPtr b = packet(300);
    table.add("a", a);
    table.add("b", b);
    table.setStatus("a", PacketStatus::InFlight);
    // 12.5 has an exact binary form, so comparing the floats with == is reliable.
    EXPECT_EQ(table.setSpeed("a", 12.5f), 12.5f);

    table.markDone("a");
    EXPECT_TRUE(table.is("a", PacketStatus::Done));
    EXPECT_EQ(a->lastSpeed, 0.0f);
    EXPECT_EQ(table.count(PacketStatus::Done), 1u);
    // The call returns the sum over the table: with a's 100 bytes still in it, the result would be
    // 350.
    EXPECT_EQ(table.setRemaining("b", 250), 250);  // a no longer counts

    // A key the table does not hold changes nothing.
    table.markDone("missing");
    table.reset("missing");
    table.setStatus("missing", PacketStatus::InFlight);
    // Still two entries: a lookup that inserts unknown keys, as operator[] of a standard map does,
    // would make it three.
    EXPECT_EQ(table.entries().size(), 2u);
    EXPECT_FALSE(table.status("missing").has_value());
}

TEST(PacketTableTest, ResetSendsAPacketBackToItsWholeSize) {
    PacketTable table;
    PacketPtr a = packet(300);
    table.add("a", a);
    table.setStatus("a", PacketStatus::InFlight);
    // 17 and the speed below differ from the values expected after the reset, so the checks cannot
    // pass on untouched fields.
    table.setRemaining("a", 17);
    table.setSpeed("a", 5.0f);

    table.reset("a");
    EXPECT_TRUE(table.is("a", PacketStatus::Waiting));
    EXPECT_EQ(a->lastSpeed, 0.0f);
    EXPECT_EQ(a->remaining, 300);
}

TEST(PacketTableTest, AddReplacesAnExistingEntryAsWaiting) {
    PacketTable table;
    PacketPtr first = packet(1);
    PacketPtr second = packet(2);
    table.add("k", first);
    // Moved off Waiting first, so that the Waiting seen at the end must come from the second add.
    table.setStatus("k", PacketStatus::InFlight);
    table.add("k", second);
    ASSERT_EQ(table.entries().size(), 1u);
    EXPECT_EQ(table.find("k"), second);
    EXPECT_TRUE(table.is("k", PacketStatus::Waiting));
}

TEST(PacketTableTest, PauseSendsOnlyPacketsInFlightBackToWaiting) {
    PacketTable table;
    // The two arrays run in parallel, one slot for each status; only slot 1, the packet in flight,
    // changes.
    const PacketStatus before[] = {PacketStatus::Waiting, PacketStatus::InFlight,
                                   PacketStatus::Done, PacketStatus::GivenUp};
    const PacketStatus after[] = {PacketStatus::Waiting, PacketStatus::Waiting, PacketStatus::Done,
                                  PacketStatus::GivenUp};
    for (int i = 0; i < 4; ++i) {
        table.add(std::to_string(i), packet(1));
        table.setStatus(std::to_string(i), before[i]);
    }
    table.pauseAll();
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(table.is(std::to_string(i), after[i])) << i;
}

// The run is over once no packet waits or is in flight.
TEST(PacketTableTest, SettledOnceNoPacketWaitsOrIsInFlight) {
    using S = PacketStatus;
    struct Row {
        const char* what;
        std::vector<std::pair<std::string, S>> packets;  // names in key order
        bool settled;
    };
    // A packet given up counts as ended just like one that is done, while a single packet in
    // flight keeps the run open even with nothing waiting. An empty table is settled at once.
    const Row rows[] = {
        {"two waiting", {{"a", S::Done}, {"b", S::Waiting}, {"c", S::Waiting}}, false},
        {"waiting beside one in flight",
         {{"setup.exe", S::Waiting}, {"b", S::InFlight}, {"c", S::Waiting}},
         false},
        {"one in flight, one waiting", {{"a", S::InFlight}, {"setup.exe", S::Waiting}}, false},
        {"the last one waiting",
         {{"a", S::Done}, {"b", S::GivenUp}, {"setup.exe", S::Waiting}},
         false},
        {"nothing waiting, one in flight", {{"a", S::InFlight}, {"b", S::Done}}, false},
        {"every packet done or given up", {{"a", S::Done}, {"b", S::GivenUp}}, true},
        {"empty run", {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        PacketTable table;
        for (size_t i = 0; i < row.packets.size(); ++i) {
            // The index in front keeps keys distinct and, with fewer than ten packets, makes key
            // order equal row order: "0setup.exe" sorts before "1b", though "setup.exe" alone
            // would sort after "b".
            const std::string key = std::to_string(i) + row.packets[i].first;
            table.add(key, packet(10, row.packets[i].first));
            table.setStatus(key, row.packets[i].second);
        }
        EXPECT_EQ(table.settled(), row.settled);
    }
}

}  // namespace
