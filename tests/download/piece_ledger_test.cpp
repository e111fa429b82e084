// The piece ledger: what a run may write, which marks its end leaves, and when the whole file's
// carried digest still stands for the file.
#include "download/piece_ledger.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_content.h"

namespace {

using testing_support::bodyOf;
using testing_support::md5Of;
using Spans = std::vector<std::pair<int64_t, int64_t>>;

// Four pieces of 1000 bytes and a short last one.
constexpr int64_t kPiece = 1000;
const std::string kBody = bodyOf(4500, 21);

Md5 stateOf(int64_t bytes) {
    Md5 md5;
    md5.update(reinterpret_cast<const unsigned char*>(kBody.data()), static_cast<unsigned>(bytes));
    return md5;
}

// One letter per piece: M missing, R reserved, V verified.
std::string marksOf(const PieceLedger& ledger) {
    std::string text;
    for (PieceMark mark : ledger.marks()) {
        text += mark == PieceMark::Missing ? 'M' : mark == PieceMark::InFlight ? 'R' : 'V';
    }
    return text;
}

// One letter per piece of the run: W written, P passed.
std::string writesOf(const RunReservation& run) {
    std::string text;
    for (bool writes : run.writes) text += writes ? 'W' : 'P';
    return text;
}

enum class Carried { None, Fresh, Line };

struct Case {
    const char* name;
    int carriedBefore;          // pieces 0.. verified by an earlier run that carried the digest
    std::vector<int> otherRun;  // pieces another run has reserved meanwhile
    int first, count;           // the run
    std::string writes;         // what the reservation writes and passes
    Spans kept;                 // the byte spans it must not write
    Carried carried;            // the digest it carries from its first byte
    std::vector<int> verified;  // what its digests found
    std::vector<int> bad;
    int64_t carriedEnd;  // where its carried digest ended (-1: it carried none)
    std::string marksAfter;
    RunSettlement settled;  // spoiled, answerWrong, journalStale, chainBroken
    int64_t lineAfter;      // the carried digest's end after the run
};

class PieceLedgerRunTest : public ::testing::TestWithParam<Case> {};

TEST_P(PieceLedgerRunTest, ARunWritesOnlyItsOwnPiecesAndItsEndSettlesThem) {
    const Case& c = GetParam();
    PieceLedger ledger(static_cast<int64_t>(kBody.size()), kPiece);
    if (c.carriedBefore > 0) {
        const RunReservation earlier = ledger.reserve(0, c.carriedBefore);
        std::vector<int> verified;
        for (int p = 0; p < c.carriedBefore; ++p) verified.push_back(p);
        (void)ledger.endRun(
            earlier, {verified, {}, c.carriedBefore * kPiece, stateOf(c.carriedBefore * kPiece)});
    }
    for (int p : c.otherRun) (void)ledger.reserve(p, 1);

    const RunReservation run = ledger.reserve(c.first, c.count);
    EXPECT_EQ(writesOf(run), c.writes);
    EXPECT_EQ(ledger.keptSpans(run), c.kept);
    ASSERT_EQ(run.carried.has_value(), c.carried != Carried::None);
    const int64_t start = c.first * kPiece;
    if (run.carried) {
        Md5 expected = c.carried == Carried::Fresh ? Md5() : stateOf(start);
        Md5 got = *run.carried;
        EXPECT_EQ(got.hexdigest(), expected.hexdigest());
        EXPECT_EQ(c.carried == Carried::Fresh, start == 0);
    }

    RunReport report{c.verified, c.bad, c.carriedEnd, Md5()};
    if (c.carriedEnd >= 0) report.carried = stateOf(c.carriedEnd);
    const RunSettlement settled = ledger.endRun(run, report);
    EXPECT_EQ(marksOf(ledger), c.marksAfter);
    EXPECT_EQ(settled.spoiled, c.settled.spoiled);
    EXPECT_EQ(settled.answerWrong, c.settled.answerWrong);
    EXPECT_EQ(settled.journalStale, c.settled.journalStale);
    EXPECT_EQ(settled.chainBroken, c.settled.chainBroken);
    EXPECT_EQ(ledger.carriedEnd(), c.lineAfter);
    // Booked on the carried digest only when it reaches the last byte, and then it is the file's.
    if (c.lineAfter == static_cast<int64_t>(kBody.size())) {
        EXPECT_EQ(ledger.wholeDigest(), md5Of(kBody));
    } else {
        EXPECT_FALSE(ledger.wholeDigest().has_value());
    }
}

const int64_t kSize = 4500;

INSTANTIATE_TEST_SUITE_P(
    Runs, PieceLedgerRunTest,
    ::testing::Values(
        Case{"TheWholePacketInOneRun",
             0,
             {},
             0,
             5,
             "WWWWW",
             {},
             Carried::Fresh,
             {0, 1, 2, 3, 4},
             {},
             kSize,
             "VVVVV",
             {},
             kSize},
        // A body cut in piece 3 after piece 2 did not match: 2, 3 and 4 were touched (or
        // reserved) and not verified.
        Case{"TouchedButNotVerifiedIsMissingAgain",
             0,
             {},
             0,
             5,
             "WWWWW",
             {},
             Carried::Fresh,
             {0, 1},
             {2},
             2000,
             "VVMMM",
             {true, false, false, false},
             2000},
        Case{"ARunFromTheLinesEndCarriesItOn",
             2,
             {},
             2,
             3,
             "WWW",
             {},
             Carried::Line,
             {2, 3, 4},
             {},
             kSize,
             "VVVVV",
             {},
             kSize},
        Case{"ARunElsewhereCarriesNothing",
             0,
             {},
             3,
             2,
             "WW",
             {},
             Carried::None,
             {3, 4},
             {},
             -1,
             "MMMVV",
             {},
             0},
        // An address that ignores ranges answers from byte 0 with the packet: the verified
        // pieces are passed, not written, and the line is given up (the file is read at the end).
        Case{"AWholeAnswerPassesVerifiedPieces",
             2,
             {},
             0,
             5,
             "PPWWW",
             {{0, 1999}},
             Carried::None,
             {0, 1, 2, 3, 4},
             {},
             -1,
             "VVVVV",
             {false, false, false, true},
             0},
        // A 200 page without a length from byte 0: its bytes fell on passed pieces only.
        Case{"AShortPagePassesVerifiedPieces",
             2,
             {},
             0,
             5,
             "PPWWW",
             {{0, 1999}},
             Carried::None,
             {},
             {},
             -1,
             "VVMMM",
             {false, false, false, true},
             0},
        // An older build of the same size: its pieces do not match. The passed ones keep their
        // marks (the file holds their verified bytes); the address is to blame.
        Case{"AnOlderBuildPassesVerifiedPieces",
             2,
             {},
             0,
             5,
             "PPWWW",
             {{0, 1999}},
             Carried::None,
             {},
             {0, 1, 2, 3, 4},
             -1,
             "VVMMM",
             {true, true, false, true},
             0},
        Case{"PiecesReservedByAnotherRunArePassed",
             0,
             {2},
             0,
             5,
             "WWPWW",
             {{2000, 2999}},
             Carried::None,
             {0, 1, 3, 4},
             {},
             -1,
             "VVRVV",
             {},
             0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(PieceLedgerTest, KeptSpansJoinNeighboursAndEndAtTheShortLastPiece) {
    PieceLedger ledger(4500, kPiece);
    ledger.markVerified({0, 1, 3, 4});
    const RunReservation run = ledger.reserve(0, 5);
    EXPECT_EQ(writesOf(run), "PPWPP");
    EXPECT_EQ(ledger.keptSpans(run), (Spans{{0, 1999}, {3000, 4499}}));
    EXPECT_EQ(ledger.missingBytes(), 0);
    ledger.cancelRun(run);
    EXPECT_EQ(marksOf(ledger), "VVMVV");
    EXPECT_EQ(ledger.missingBytes(), 1000);
}

// A piece that a run writes after it was verified and that does not match then loses its mark:
// the journal, which names it, must be written again.
TEST(PieceLedgerTest, AVerifiedPieceFoundBadWhenWrittenAgainLosesItsMark) {
    PieceLedger ledger(4500, kPiece);
    const RunReservation run = ledger.reserve(1, 2);
    ledger.markVerified({1});
    const RunSettlement settled = ledger.endRun(run, {{2}, {1}, -1, Md5()});
    EXPECT_EQ(marksOf(ledger), "MMVMM");
    EXPECT_TRUE(settled.journalStale);
    EXPECT_TRUE(settled.spoiled);
    EXPECT_EQ(ledger.verifiedPieces(), std::vector<int>{2});
}

// A run that carried the line from its end while another run broke it carries nothing on: the
// break may have been over bytes its digest covers.
TEST(PieceLedgerTest, ABrokenLineIsNotTakenUpAgainByARunReservedBeforeTheBreak) {
    PieceLedger ledger(4500, kPiece);
    RunReservation first = ledger.reserve(0, 2);
    (void)ledger.endRun(first, {{0, 1}, {}, 2000, stateOf(2000)});
    const RunReservation tail = ledger.reserve(2, 3);
    ASSERT_TRUE(tail.carried.has_value());
    const RunReservation whole = ledger.reserve(0, 5);
    EXPECT_EQ(writesOf(whole), "PPPPP");
    EXPECT_TRUE(ledger.endRun(whole, {{}, {}, -1, Md5()}).chainBroken);
    (void)ledger.endRun(tail, {{2, 3, 4}, {}, 4500, stateOf(4500)});
    EXPECT_TRUE(ledger.allVerified());
    EXPECT_FALSE(ledger.wholeDigest().has_value());
    // Once every piece was found bad at the end, nothing is left of the marks or the line.
    ledger.reset();
    EXPECT_EQ(marksOf(ledger), "MMMMM");
    EXPECT_EQ(ledger.carriedEnd(), 0);
}

}  // namespace
