// The follower of the whole file's digest: which verified bytes it reads next from the carried
// end, what of a read the ledger still takes when pieces lost their marks or the line moved
// meanwhile, and the follower itself reading a partial file back through a handle on its own
// thread, also across a pause.
#include "download/digest_follower.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download/file_sequence.h"
#include "network/http_client.h"
#include "platform/file_handle.h"
#include "tests/support/temp_files.h"
#include "tests/support/test_content.h"

namespace {

using testing_support::bodyOf;
using testing_support::md5Of;

// Four pieces of 1000 bytes and a short last one.
constexpr int64_t kPiece = 1000;
const std::string kBody = bodyOf(4500, 31);
const int64_t kSize = static_cast<int64_t>(kBody.size());

Md5 stateOf(int64_t bytes) {
    Md5 md5;
    md5.update(reinterpret_cast<const unsigned char*>(kBody.data()), static_cast<unsigned>(bytes));
    return md5;
}

// A ledger whose runs carried the digest over pieces 0..carried-1, with `verified` pieces
// verified by other runs (or the journal) and `reserved` ones in a running run.
PieceLedger ledgerWith(int carried, const std::vector<int>& verified,
                       const std::vector<int>& reserved = {}) {
    PieceLedger ledger(kSize, kPiece);
    if (carried > 0) {
        const RunReservation run = ledger.reserve(0, carried);
        std::vector<int> pieces;
        for (int p = 0; p < carried; ++p) pieces.push_back(p);
        const int64_t end = std::min<int64_t>(kSize, carried * kPiece);
        (void)ledger.endRun(run, {pieces, {}, end, stateOf(end)});
    }
    ledger.markVerified(verified);
    for (int p : reserved) (void)ledger.reserve(p, 1);
    return ledger;
}

// What a complete read of `span` brings: the state at each piece end.
FollowedDigest readOf(const PieceLedger& ledger, FollowSpan span) {
    FollowedDigest followed;
    followed.from = span.first;
    followed.chainEpoch = ledger.chainEpoch();
    for (int64_t end = std::min(kSize, (span.first / kPiece + 1) * kPiece); end <= span.end;
         end = std::min(kSize, end + kPiece)) {
        followed.checkpoints.emplace_back(end, stateOf(end));
        if (end == kSize) break;
    }
    return followed;
}

struct SpanCase {
    const char* name;
    int carried;
    std::vector<int> verified;
    std::vector<int> reserved;
    int64_t most;
    int64_t first, end;  // the span expected; first == end: nothing to read
};

class NextFollowSpanTest : public ::testing::TestWithParam<SpanCase> {};

TEST_P(NextFollowSpanTest, ReadsTheLineOfVerifiedPiecesRightAfterTheCarriedEnd) {
    const SpanCase& c = GetParam();
    const PieceLedger ledger = ledgerWith(c.carried, c.verified, c.reserved);
    const FollowSpan span = nextFollowSpan(ledger, c.most);
    if (c.first == c.end) {
        EXPECT_TRUE(span.empty()) << span.first << ".." << span.end;
        return;
    }
    EXPECT_EQ(span.first, c.first);
    EXPECT_EQ(span.end, c.end);
}

INSTANTIATE_TEST_SUITE_P(
    Spans, NextFollowSpanTest,
    ::testing::Values(
        SpanCase{"NothingVerified", 0, {}, {}, kMostFollowedPerRead, 0, 0},
        SpanCase{"PiecesAheadOfAnEmptyLine", 0, {0, 1, 2}, {}, kMostFollowedPerRead, 0, 3000},
        SpanCase{"TheLineStopsAtAMissingPiece", 1, {1, 2, 4}, {}, kMostFollowedPerRead, 1000,
                 3000},
        SpanCase{"VerifiedPiecesBehindAMissingOneWait", 1, {2, 3}, {}, kMostFollowedPerRead, 0, 0},
        SpanCase{"ARunningRunAtTheCarriedEnd", 1, {2, 3}, {1}, kMostFollowedPerRead, 0, 0},
        SpanCase{"UpToTheShortLastPiece", 2, {2, 3, 4}, {}, kMostFollowedPerRead, 2000, kSize},
        SpanCase{"WholePiecesUpToTheMost", 0, {0, 1, 2, 3, 4}, {}, 2500, 0, 2000},
        SpanCase{"AtLeastOnePiece", 0, {0, 1}, {}, 10, 0, 1000},
        SpanCase{"CarriedToTheEnd", 5, {}, {}, kMostFollowedPerRead, 0, 0}),
    [](const ::testing::TestParamInfo<SpanCase>& info) { return std::string(info.param.name); });

// What happens to a read between its start and its report.
enum class Meanwhile {
    Nothing,
    PieceLostItsMark,  // piece 3 was written again by a run and did not verify
    ChainBroken,       // the whole file did not match: everything is missing again
    LineMoved,         // the carried end moved on without the read
    ReadStoppedEarly,  // the read ended after piece 2 (a failed read, a pause)
};

struct TakeCase {
    const char* name;
    Meanwhile meanwhile;
    int64_t taken;      // -1: nothing
    int64_t lineAfter;  // the carried end afterwards
};

class TakeFollowedTest : public ::testing::TestWithParam<TakeCase> {};

TEST_P(TakeFollowedTest, TakesWhatStillStandsOnVerifiedPieces) {
    const TakeCase& c = GetParam();
    // Piece 0 carried; 1..4 verified by other runs, 3 of them by a run that is still going and
    // whose piece 3 the journal of an earlier start named.
    PieceLedger ledger = ledgerWith(1, {1, 2, 4}, {3});
    ledger.markVerified({3});
    const FollowSpan span = nextFollowSpan(ledger);
    ASSERT_EQ(span.first, 1000);
    ASSERT_EQ(span.end, kSize);
    FollowedDigest followed = readOf(ledger, span);

    switch (c.meanwhile) {
        case Meanwhile::Nothing:
            break;
        case Meanwhile::PieceLostItsMark: {
            // The run that had piece 3 reserved ends without verifying it.
            RunReservation run;
            run.firstPiece = 3;
            run.pieceCount = 1;
            run.writes = {true};
            const RunSettlement settled = ledger.endRun(run, {{}, {3}, -1, Md5()});
            ASSERT_TRUE(settled.journalStale);
            break;
        }
        case Meanwhile::ChainBroken:
            ledger.reset();
            break;
        case Meanwhile::LineMoved:
            ASSERT_TRUE(ledger.extendCarried(1000, ledger.chainEpoch(), 2000, stateOf(2000)));
            break;
        case Meanwhile::ReadStoppedEarly:
            followed.checkpoints.resize(2);  // 2000 and 3000
            break;
    }
    EXPECT_EQ(takeFollowed(ledger, followed), c.taken);
    EXPECT_EQ(ledger.carriedEnd(), c.lineAfter);
    if (c.lineAfter == kSize) {
        EXPECT_EQ(ledger.wholeDigest(), md5Of(kBody));
    } else {
        EXPECT_FALSE(ledger.wholeDigest().has_value());
        // What was taken is the packet's own state there: carried on, it ends in its MD5.
        Md5 state = ledger.carriedState();
        const int64_t end = ledger.carriedEnd();
        state.update(reinterpret_cast<const unsigned char*>(kBody.data()) + end,
                     static_cast<unsigned>(kSize - end));
        if (c.meanwhile != Meanwhile::ChainBroken) {
            EXPECT_EQ(state.hexdigest(), md5Of(kBody));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Takes, TakeFollowedTest,
    ::testing::Values(TakeCase{"AllOfIt", Meanwhile::Nothing, kSize, kSize},
                      TakeCase{"UpToAPieceThatLostItsMark", Meanwhile::PieceLostItsMark, 3000, 3000},
                      TakeCase{"NothingAfterTheChainBroke", Meanwhile::ChainBroken, -1, 0},
                      TakeCase{"NothingWhenTheLineMovedOn", Meanwhile::LineMoved, -1, 2000},
                      TakeCase{"WhatAStoppedReadReached", Meanwhile::ReadStoppedEarly, 3000, 3000}),
    [](const ::testing::TestParamInfo<TakeCase>& info) { return std::string(info.param.name); });

TEST(PieceLedgerExtendTest, TakesOnlyAPieceEndOverVerifiedPiecesFromTheCarriedEnd) {
    PieceLedger ledger = ledgerWith(1, {1, 2});
    const uint64_t epoch = ledger.chainEpoch();
    EXPECT_FALSE(ledger.extendCarried(0, epoch, 2000, stateOf(2000)));     // not the end
    EXPECT_FALSE(ledger.extendCarried(1000, epoch + 1, 2000, stateOf(2000)));  // another line
    EXPECT_FALSE(ledger.extendCarried(1000, epoch, 1500, stateOf(1500)));  // inside a piece
    EXPECT_FALSE(ledger.extendCarried(1000, epoch, 4000, stateOf(4000)));  // over missing 3
    EXPECT_EQ(ledger.carriedEnd(), 1000);
    EXPECT_TRUE(ledger.extendCarried(1000, epoch, 3000, stateOf(3000)));
    EXPECT_EQ(ledger.carriedEnd(), 3000);
}

// Holds the reading thread where it asks for the file until the test lets it go.
class Gate {
  public:
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void pass() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    int waiting() {
        std::lock_guard<std::mutex> lock(mutex_);
        return waiting_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
};

class DigestFollowerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Named as a player's packet may be (the Windows build reads it with the wide calls).
        path_ = folder_.file("1.0_p0.石沼传说.bin.crdownload");
        testing_support::writeFile(path_, kBody);
        ASSERT_EQ(platform::openWriteHandle(path_, platform::HandleOpen::Existing, &file_),
                  platform::HandleRefusal::None);
    }
    void TearDown() override { network::HttpClient::destroyInstance(); }

    // Runs the UI thread's work until `done` holds or 10 s pass.
    bool pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            network::HttpClient::getInstance()->runUiTasks();
            std::this_thread::yield();
        }
        return done();
    }

    testing_support::TempFolder folder_;
    std::string path_;
    std::shared_ptr<platform::FileHandle> file_;
    std::shared_ptr<FileSequence> sequence_ = std::make_shared<FileSequence>();
};

TEST_F(DigestFollowerTest, CarriesTheDigestOverVerifiedPiecesToTheEnd) {
    PieceLedger ledger = ledgerWith(1, {1, 2, 3, 4});
    int idle = 0;
    DigestFollower follower(sequence_, [this] { return file_; }, [&] { ++idle; });
    ASSERT_TRUE(follower.follow(ledger));
    EXPECT_TRUE(follower.busy());
    ASSERT_TRUE(pumpUntil([&] { return idle > 0; }));
    EXPECT_FALSE(follower.busy());
    EXPECT_EQ(ledger.wholeDigest(), md5Of(kBody));
    EXPECT_FALSE(follower.follow(ledger));  // nothing left
}

TEST_F(DigestFollowerTest, APauseDropsTheReadAndContinueFollowsAfresh) {
    PieceLedger ledger = ledgerWith(1, {1, 2, 3, 4});
    auto gate = std::make_shared<Gate>();
    int idle = 0;
    DigestFollower follower(
        sequence_,
        [this, gate] {
            gate->pass();
            return file_;
        },
        [&] { ++idle; });
    ASSERT_TRUE(follower.follow(ledger));
    ASSERT_TRUE(pumpUntil([&] { return gate->waiting() == 1; }));
    // The pause: the read no longer counts, nothing waits for it.
    sequence_->advance();
    EXPECT_FALSE(follower.busy());
    // Continue: a read of the new epoch, while the old one is still held.
    ASSERT_TRUE(follower.follow(ledger));
    ASSERT_TRUE(pumpUntil([&] { return gate->waiting() == 2; }));
    gate->open();
    ASSERT_TRUE(pumpUntil([&] { return idle > 0; }));
    EXPECT_EQ(ledger.wholeDigest(), md5Of(kBody));
    EXPECT_EQ(idle, 1);
}

TEST_F(DigestFollowerTest, AFileThatCannotBeReadLeavesTheLineWhereItWas) {
    PieceLedger ledger = ledgerWith(1, {1, 2, 3, 4});
    int idle = 0;
    DigestFollower follower(sequence_, [] { return std::shared_ptr<platform::FileHandle>(); },
                            [&] { ++idle; });
    ASSERT_TRUE(follower.follow(ledger));
    ASSERT_TRUE(pumpUntil([&] { return idle > 0; }));
    EXPECT_EQ(ledger.carriedEnd(), 1000);
    EXPECT_FALSE(ledger.wholeDigest().has_value());
}

}  // namespace
