// The planner's answers as tables: what free connections fetch (whole packets, runs of pieces,
// the installer last), which address they use (fastest, slow ones replaced, failed ones
// avoided) and what a failure means.
#include "download/transfer_planner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int64_t kMiB = 1024 * 1024;

// With the defaults the record describes an address nothing has happened to yet: speed 0 means not
// measured, and no failure or running transfer is counted. Tests pass just the figures that matter
// to their case.
AddressRecord address(const std::string& url, float speed = 0, int streak = 0, int counted = 0,
                      int inFlight = 0) {
    AddressRecord record;
    record.url = url;
    record.bytesPerSecond = speed;
    record.failureStreak = streak;
    record.countedFailures = counted;
    record.inFlight = inFlight;
    return record;
}

// A packet without pieces, waiting, with one address.
PacketPlan whole(const std::string& key, bool installer = false) {
    PacketPlan packet;
    packet.key = key;
    packet.installer = installer;
    // busy() and done() both clear this flag; what tells those two apart is the busy flag, set
    // while a transfer runs and clear once the packet is finished.
    packet.open = true;
    packet.size = 10 * kMiB;
    // This address has index 0. Tests that push a second one get index 1, which is the number
    // describe() prints after the @.
    packet.addresses = {address("http://a/" + key)};
    return packet;
}

// A packet of `count` pieces of `pieceSize` bytes (the last `lastShort` bytes shorter).
PacketPlan pieced(const std::string& key, int count, int64_t pieceSize, int64_t lastShort = 0) {
    PacketPlan packet = whole(key);
    packet.pieceSize = pieceSize;
    // The shortfall comes off the last piece alone: 3 pieces of 1000 with lastShort 300 give 2700
    // bytes, so the last piece holds 700. Keep lastShort below pieceSize, or the piece count no
    // longer fits the size.
    packet.size = count * pieceSize - lastShort;
    packet.pieces.assign(static_cast<size_t>(count), PieceMark::Missing);
    return packet;
}

// A packet with pieces whose one address refuses ranges; `marks` as given.
PacketPlan refusing(std::vector<PieceMark> marks) {
    // The count is read from marks before the next line moves the vector away, so these two lines
    // cannot be swapped.
    PacketPlan packet = pieced("r", static_cast<int>(marks.size()), kMiB);
    packet.pieces = std::move(marks);
    packet.addresses[0].rangesRefused = true;
    return packet;
}

// Takes its packet by value, so the caller's copy stays as it was. Piece marks and runsInFlight
// are left alone; a test that needs them to agree with the flag sets them itself.
PacketPlan busy(PacketPlan packet) {
    packet.open = false;
    packet.busy = true;
    return packet;
}

// Neither waiting nor in flight is how a finished packet looks to the planner, and that is the
// state which lets the installer go. The piece marks are not touched.
PacketPlan done(PacketPlan packet) {
    packet.open = false;
    packet.busy = false;
    return packet;
}

// "key", "key@address", "key[first+count]@address"
std::string describe(const PlannedTransfer& t) {
    std::string text = t.key;
    // A pieceCount of 0 stands for a whole-packet transfer, so the brackets are left out.
    if (t.pieceCount > 0) {
        text += "[" + std::to_string(t.firstPiece) + "+" + std::to_string(t.pieceCount) + "]";
    }
    // Address 0 is left out of the text, so an expected "a" also asserts that the first address
    // was chosen.
    if (t.address != 0) text += "@" + std::to_string(t.address);
    return text;
}

TEST(TransferPlannerTest, WhatTheFreeConnectionsFetch) {
    PacketPlan twoOfFourVerified = pieced("p", 4, kMiB);
    // The missing pieces 1 and 3 are parted by the one in flight, so no run can join them: four
    // free connections still yield two runs of one piece.
    twoOfFourVerified.pieces = {PieceMark::Verified, PieceMark::Missing, PieceMark::InFlight,
                                PieceMark::Missing};
    // Unlike the result of busy(), this packet stays open as well: a packet with pieces can have a
    // run in flight and still offer its missing pieces to other connections.
    twoOfFourVerified.busy = true;
    PacketPlan mirrored = whole("m");
    mirrored.addresses.push_back(address("http://b/m"));

    struct Case {
        const char* name;
        std::vector<PacketPlan> packets;
        int freeConnections;
        std::vector<std::string> expected;
        // Differs from freeConnections when some connections are already at work. The share of a
        // run is measured against this total, so one free connection of four takes 20 / 4 = 5
        // pieces, where a total of one would let it take 16.
        int connections = 0;  // the release's connections in all; 0: the free ones
    };
    // The expected run lengths follow from dividing the missing pieces by the connections still to
    // be served, rounded up. Five pieces for four connections: 5 / 4 gives 2, then 3 / 3, 2 / 2
    // and 1 / 1 give one each. A run is also held to 16 MiB, which is 16 pieces of 1 MiB, but has
    // at least one piece, so a 64 MiB piece still goes out whole.
    const Case cases[] = {
        {"one connection: the first waiting packet", {whole("a"), whole("b")}, 1, {"a"}},
        {"no free connection: nothing", {whole("a")}, 0, {}},
        {"N connections fetch N whole packets at once",
         {whole("a"), whole("b"), whole("c"), whole("d"), whole("e")},
         4,
         {"a", "b", "c", "d"}},
        {"packets in flight or done are passed over",
         {busy(whole("a")), done(whole("b")), whole("c"), whole("d")},
         2,
         {"c", "d"}},
        {"the installer waits while another packet waits",
         {whole("setup", true), whole("a")},
         2,
         {"a"}},
        {"the installer waits while another packet is in flight",
         {whole("setup", true), busy(whole("a"))},
         1,
         {}},
        {"the installer comes once everything else is done",
         {whole("setup", true), done(whole("a"))},
         1,
         {"setup"}},
        {"pieces of one packet shared among the connections",
         {pieced("p", 8, kMiB), whole("b")},
         4,
         {"p[0+2]", "p[2+2]", "p[4+2]", "p[6+2]"}},
        {"then the next packet",
         {pieced("p", 2, kMiB), whole("b"), whole("c")},
         4,
         {"p[0+1]", "p[1+1]", "b", "c"}},
        {"a run never passes a piece in flight or verified",
         {twoOfFourVerified},
         4,
         {"p[1+1]", "p[3+1]"}},
        {"one free connection: runs of at most 16 MiB", {pieced("p", 40, kMiB)}, 1, {"p[0+16]"}},
        {"large pieces: one piece a run", {pieced("p", 3, 64 * kMiB)}, 1, {"p[0+1]"}},
        {"a lone free connection of four takes a quarter, not 16 MiB",
         {pieced("p", 20, kMiB)},
         1,
         {"p[0+5]"},
         4},
        {"connections already running the packet do not share what is left of it",
         {[] {
             PacketPlan p = pieced("p", 8, kMiB);
             for (int i = 0; i < 4; ++i) p.pieces[i] = PieceMark::InFlight;
             // Two of the four connections are taken by these runs, which leaves two to share
             // pieces 4 to 7: 4 / 2 = 2 pieces each. Dividing by all four would give runs of one
             // piece.
             p.runsInFlight = 2;
             p.busy = true;
             return p;
         }()},
         2,
         {"p[4+2]", "p[6+2]"},
         4},
        {"each run of one call takes its share of what is left",
         {pieced("p", 5, kMiB)},
         4,
         {"p[0+2]", "p[2+1]", "p[3+1]", "p[4+1]"},
         4},
        {"pieces of the installer come last too",
         {[] {
              PacketPlan p = pieced("setup", 2, kMiB);
              // Three connections are free but one transfer is expected: the installer's pieces
              // are held back while "a" waits, and the other two connections stay idle.
              p.installer = true;
              return p;
          }(),
          whole("a")},
         3,
         {"a"}},
        {"an address that refuses ranges: one run from piece 0 to the last missing one",
         {refusing({PieceMark::Verified, PieceMark::Missing, PieceMark::Verified,
                    PieceMark::Missing, PieceMark::Verified}),
          whole("b")},
         3,
         {"r[0+4]", "b"}},
        {"an address that refuses ranges waits while a run of the packet is in flight",
         {refusing({PieceMark::Missing, PieceMark::InFlight, PieceMark::Missing}), whole("b")},
         2,
         {"b"}},
        {"ranges refused by the first address: the mirror that takes them serves the runs",
         {[] {
             // All four pieces are missing and address 0 refuses ranges. With the mirror added the
             // packet is split again, two pieces for each connection, and both runs name address
             // 1.
             PacketPlan p = refusing(std::vector<PieceMark>(4, PieceMark::Missing));
             p.addresses.push_back(address("http://b/r"));
             return p;
         }()},
         2,
         {"r[0+2]@1", "r[2+2]@1"}},
        {"two whole-packet transfers of one call spread over two unmeasured addresses",
         {mirrored,
          [&] {
              PacketPlan p = mirrored;
              p.key = "n";
              // Neither address is measured, but the first already has a transfer running, so "n"
              // is expected at the mirror while "m", with nothing running, takes address 0.
              p.addresses[0].inFlight = 1;
              return p;
          }()},
         2,
         {"m", "n@1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlanInput input;
        input.packets = c.packets;
        input.freeConnections = c.freeConnections;
        input.connections = c.connections;
        std::vector<std::string> got;
        for (const PlannedTransfer& t : planTransfers(input)) got.push_back(describe(t));
        // Comparing the whole list checks order and number too: a surplus transfer fails the case
        // just as a missing one does.
        EXPECT_EQ(got, c.expected);
    }
}

TEST(TransferPlannerTest, ARunsBytesEndAtThePacketsEnd) {
    PlanInput input;
    input.packets = {pieced("p", 3, 1000, 300)};  // 2700 bytes
    input.freeConnections = 1;
    const std::vector<PlannedTransfer> planned = planTransfers(input);
    ASSERT_EQ(planned.size(), 1u);
    // Both ends are inclusive, as in an HTTP range: the single run covers all 2700 bytes as 0 to
    // 2699, not the 2999 that three full pieces would give.
    EXPECT_EQ(planned[0].firstByte, 0);
    EXPECT_EQ(planned[0].lastByte, 2699);

    // Pieces 1 and 2 are left for two connections, one each. The first ends at a piece boundary,
    // 1999; the second is the short piece and ends with the packet at 2699, 700 bytes long.
    input.packets[0].pieces[0] = PieceMark::Verified;
    input.freeConnections = 2;
    const std::vector<PlannedTransfer> tail = planTransfers(input);
    ASSERT_EQ(tail.size(), 2u);
    EXPECT_EQ(tail[0].firstByte, 1000);
    EXPECT_EQ(tail[0].lastByte, 1999);
    EXPECT_EQ(tail[1].firstByte, 2000);
    EXPECT_EQ(tail[1].lastByte, 2699);
}

TEST(TransferPlannerTest, WhichAddressANewTransferUses) {
    struct Case {
        const char* name;
        std::vector<AddressRecord> addresses;
        // Index into addresses, which are in manifest order.
        size_t expected;
    };
    // The rows pin down which rule outranks which. Attempts used up weigh most, then failures in a
    // row, then refused ranges, and speed comes after these: an address at 9e6 loses to one at 1e6
    // if it has just failed or refuses ranges.
    const Case cases[] = {
        {"alone", {address("a")}, 0},
        {"nothing measured: manifest order", {address("a"), address("b")}, 0},
        {"the fastest measured", {address("a", 1e6f), address("b", 3e6f)}, 1},
        {"a slow address loses its transfer to the fastest, however busy",
         {address("a", 1e6f, 0, 0, 0), address("b", 3e6f, 0, 0, 3)},
         1},
        {"within the fraction: the fewer running transfers",
         {address("a", 2e6f, 0, 0, 0), address("b", 3e6f, 0, 0, 3)},
         1},
        {"an unmeasured address is tried while nothing of it runs",
         {address("a", 3e6f, 0, 0, 1), address("b")},
         1},
        {"an unmeasured address with a transfer running waits for its measurement",
         {address("a", 3e6f, 0, 0, 1), address("b", 0, 0, 0, 1)},
         0},
        {"one that just failed comes after one that did not",
         {address("a", 9e6f, 1), address("b", 1e6f)},
         1},
        {"the fewest failures in a row", {address("a", 0, 3), address("b", 0, 2)}, 1},
        {"one that refuses ranges comes after one that takes them",
         {[] {
              AddressRecord a = address("a", 9e6f);
              a.rangesRefused = true;
              return a;
          }(),
          address("b", 1e6f)},
         1},
        {"but not after one that just failed",
         {[] {
              // The counterpart of the case before: the refusing address has no failure and the
              // other has a streak of 1, so the refusal weighs less and index 0 wins.
              AddressRecord a = address("a");
              a.rangesRefused = true;
              return a;
          }(),
          address("b", 0, 1)},
         0},
        {"one that used up its attempts comes last",
         {address("a", 0, 0, 9), address("b", 0, 5, 3)},
         1},
        {"every one used up: still one of them", {address("a", 0, 1, 9), address("b", 0, 2, 9)}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 9 is the limit of counted failures: an address whose countedFailures has reached it
        // counts as used up, however short its streak.
        EXPECT_EQ(chooseAddress(c.addresses, 9), c.expected);
    }
}

TEST(TransferPlannerTest, WhatAFailureMeans) {
    struct Case {
        const char* name;
        std::vector<AddressRecord> addresses;
        size_t failed;
        FailureKind kind;
        FailureAction expected;
        // The failed address's countedFailures after the call. A Lost failure leaves it unchanged,
        // a Counted one adds 1.
        int countedAfter;
    };
    // The failure is entered first and the action judged from the new figures: 8 counted failures
    // become 9, which reaches the limit, so a lone address is given up. A mirror is taken at once
    // if it has attempts left and no streak; where it has a streak of 1, a lost connection leads
    // to the wait instead.
    const Case cases[] = {
        {"one address, lost connection: again after the wait",
         {address("a")},
         0,
         FailureKind::Lost,
         FailureAction::AgainAfterWait,
         0},
        {"one address, lost connections are never counted",
         {address("a", 0, 40, 8)},
         0,
         FailureKind::Lost,
         FailureAction::AgainAfterWait,
         8},
        {"one address, counted failure: again at once",
         {address("a")},
         0,
         FailureKind::Counted,
         FailureAction::SameAddressNow,
         1},
        {"one address, its ninth counted failure: given up",
         {address("a", 0, 8, 8)},
         0,
         FailureKind::Counted,
         FailureAction::GiveUp,
         9},
        {"one address after a continue: one more try, then given up",
         {address("a", 0, 9, 9)},
         0,
         FailureKind::Counted,
         FailureAction::GiveUp,
         10},
        {"a stall with a mirror in good standing: the mirror now",
         {address("a"), address("b")},
         0,
         FailureKind::Lost,
         FailureAction::NextAddress,
         0},
        {"an error status with a mirror: the mirror now",
         {address("a"), address("b")},
         0,
         FailureKind::Counted,
         FailureAction::NextAddress,
         1},
        {"every address lost its connection lately: the wait first",
         {address("a"), address("b", 0, 1)},
         0,
         FailureKind::Lost,
         FailureAction::AgainAfterWait,
         0},
        {"the mirror used up its attempts: the same address",
         {address("a"), address("b", 0, 1, 9)},
         0,
         FailureKind::Counted,
         FailureAction::SameAddressNow,
         1},
        {"this one used up, the mirror not: the mirror",
         {address("a", 0, 8, 8), address("b")},
         0,
         FailureKind::Counted,
         FailureAction::NextAddress,
         9},
        {"every address used up: given up",
         {address("a", 0, 8, 8), address("b", 0, 9, 9)},
         0,
         FailureKind::Counted,
         FailureAction::GiveUp,
         9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // recordFailure changes the records in place, so it works on a copy; the case's own list
        // keeps the streak from before, which the last check compares with.
        std::vector<AddressRecord> addresses = c.addresses;
        EXPECT_EQ(recordFailure(addresses, c.failed, c.kind, 9), c.expected);
        EXPECT_EQ(addresses[c.failed].countedFailures, c.countedAfter);
        // The streak grows by one for both kinds of failure, also when the answer is to give up.
        EXPECT_EQ(addresses[c.failed].failureStreak, c.addresses[c.failed].failureStreak + 1);
    }
}

TEST(TransferPlannerTest, ASuccessEndsTheStreakAndAFailureForgetsTheSpeed) {
    std::vector<AddressRecord> addresses = {address("a", 5e6f), address("b", 1e6f)};
    (void)recordFailure(addresses, 0, FailureKind::Lost, 9);
    EXPECT_EQ(addresses[0].bytesPerSecond, 0);
    // The failed address now has a streak of 1, so the slower one without a failure is preferred.
    EXPECT_EQ(chooseAddress(addresses, 9), 1u);
    recordSuccess(addresses, 0);
    EXPECT_EQ(addresses[0].failureStreak, 0);
    EXPECT_EQ(chooseAddress(addresses, 9), 0u);  // not measured again yet: worth a try
}

}  // namespace
