// The shared speed limit: the token bucket's arithmetic on a fake clock, the wait of a transfer
// thread (woken by a stop or a new limit), and two downloads at once from the test server that
// share one limit.
#include "network/speed_limit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "network/download_file.h"
#include "tests/network/network_test_support.h"
#include "tests/support/test_server.h"

namespace {

using namespace std::chrono_literals;
using network::TokenBucket;

constexpr int64_t kSecond = 1000000;  // microseconds
constexpr int64_t kMiB = 1024 * 1024;

// One take: at `at` microseconds, `bytes` are taken and the taker must wait `wait`.
struct Take {
    int64_t at;
    int64_t bytes;
    int64_t wait;
};

struct BucketCase {
    const char* name;
    int64_t rate;
    int64_t burst;
    std::vector<Take> takes;
};

TEST(TokenBucketTest, WaitsFollowRateBurstAndTheTakersBefore) {
    const BucketCase cases[] = {
        {"within the burst nothing waits", 1000, 500, {{0, 200, 0}, {0, 300, 0}}},
        {"past the burst the excess waits at the rate", 1000, 500, {{0, 600, 100000}}},
        {"an empty burst makes every byte wait", 1000, 0, {{0, 1, 1000}, {0, 1, 2000}}},
        // Two consumers at the same moment: the second queues behind the first's debt.
        {"several consumers share one bucket",
         1000,
         100,
         {{0, 600, 500000}, {0, 600, 1100000}, {0, 100, 1200000}}},
        // Time pays the debt back: a take after the first has waited costs only its own bytes.
        {"the debt is paid over time", 1000, 100, {{0, 1100, 1000000}, {kSecond, 500, 500000}}},
        // A long pause fills only up to the burst.
        {"idle time fills up to the burst only",
         1000,
         100,
         {{0, 100, 0}, {60 * kSecond, 300, 200000}}},
        {"a clock going back counts as no time",
         1000,
         0,
         {{kSecond, 1000, kSecond}, {0, 0, kSecond}}},
        // 1 MiB/s in the 256 KiB pieces libcurl hands over: the first piece waits for what the
        // burst does not cover, the second for all of itself more.
        {"1 MiB/s in 256 KiB pieces",
         kMiB,
         kMiB / 10,
         {{0, 256 * 1024, 150000}, {0, 256 * 1024, 400000}}},
    };
    for (const BucketCase& c : cases) {
        SCOPED_TRACE(c.name);
        TokenBucket bucket(c.rate, c.burst, 0);
        for (size_t i = 0; i < c.takes.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(static_cast<double>(bucket.take(c.takes[i].bytes, c.takes[i].at)),
                        static_cast<double>(c.takes[i].wait), 1.0);
        }
    }
}

// Several consumers taking as fast as they may, each starting again when its wait is over: over
// a long stretch they receive rate x time + burst together, whatever the piece sizes.
TEST(TokenBucketTest, ConsumersTogetherStayAtTheRateOverALongStretch) {
    struct Load {
        int64_t rate;
        int64_t burst;
        std::vector<int64_t> pieces;  // one consumer per piece size
    };
    const Load loads[] = {
        {kMiB, kMiB / 10, {256 * 1024}},
        {kMiB, kMiB / 10, {16 * 1024, 256 * 1024}},
        {500 * 1024, 50 * 1024, {16 * 1024, 100 * 1000, 256 * 1024, 7}},
        {5 * kMiB, 5 * kMiB / 10, {64 * 1024, 64 * 1024, 64 * 1024, 64 * 1024}},
    };
    const int64_t stretch = 30 * kSecond;
    for (const Load& load : loads) {
        SCOPED_TRACE(load.rate);
        TokenBucket bucket(load.rate, load.burst, 0);
        std::vector<int64_t> readyAt(load.pieces.size(), 0);
        int64_t received = 0;  // bytes whose wait ended within the stretch
        for (;;) {
            // The consumer that is ready first takes its next piece.
            size_t next = 0;
            for (size_t i = 1; i < readyAt.size(); ++i) {
                if (readyAt[i] < readyAt[next]) next = i;
            }
            const int64_t now = readyAt[next];
            const int64_t due = now + bucket.take(load.pieces[next], now);
            if (due > stretch) break;
            received += load.pieces[next];
            readyAt[next] = due;
        }
        const double expected =
            static_cast<double>(load.rate) * 30 + static_cast<double>(load.burst);
        EXPECT_LE(static_cast<double>(received), expected);
        // Short of it by at most one piece per consumer.
        int64_t slack = 0;
        for (int64_t piece : load.pieces) slack += piece;
        EXPECT_GE(static_cast<double>(received), expected - static_cast<double>(slack));
    }
}

TEST(TokenBucketTest, ANewRateKeepsTheDebtAndCutsTheBurst) {
    TokenBucket bucket(1000, 1000, 0);
    EXPECT_EQ(bucket.take(3000, 0), 2 * kSecond);  // 2000 bytes in debt
    bucket.setRate(2000, 100, 0);
    EXPECT_NEAR(bucket.tokens(0), -2000.0, 1e-6);
    EXPECT_EQ(bucket.take(0, 0), kSecond);                  // the same debt at twice the rate
    EXPECT_NEAR(bucket.tokens(10 * kSecond), 100.0, 1e-6);  // filled to the new burst
    bucket.setRate(500, 10, 10 * kSecond);
    EXPECT_NEAR(bucket.tokens(10 * kSecond), 10.0, 1e-6);
}

TEST(SpeedLimitBurstTest, ATenthOfASecondAndAtLeastSixteenKiB) {
    EXPECT_EQ(network::speedLimitBurst(kMiB), kMiB / 10);
    EXPECT_EQ(network::speedLimitBurst(5 * kMiB), 5 * kMiB / 10);
    EXPECT_EQ(network::speedLimitBurst(100 * 1024), 16 * 1024);
}

class SharedSpeedLimitTest : public ::testing::Test {
  protected:
    void TearDown() override { network::setSpeedLimit(0); }
};

// Runs throttleReceivedBytes on a thread of its own and returns how long it took.
class Waiter {
  public:
    Waiter(size_t bytes, const std::atomic<bool>& cancelled)
        : thread_([this, bytes, &cancelled] {
              const auto start = std::chrono::steady_clock::now();
              network::throttleReceivedBytes(bytes, cancelled);
              took_ = std::chrono::steady_clock::now() - start;
              done_ = true;
          }) {}
    ~Waiter() { thread_.join(); }
    bool done() const { return done_; }
    std::chrono::steady_clock::duration took() const { return took_; }

  private:
    std::atomic<bool> done_{false};
    std::chrono::steady_clock::duration took_{};
    std::thread thread_;
};

bool waitFor(const Waiter& waiter, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!waiter.done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST_F(SharedSpeedLimitTest, NoLimitIsTheDefaultAndNeverWaits) {
    EXPECT_EQ(network::speedLimit(), 0);
    std::atomic<bool> cancelled{false};
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i) network::throttleReceivedBytes(1 << 30, cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST_F(SharedSpeedLimitTest, AStopWakesAWaitingTransferSoon) {
    network::setSpeedLimit(16 * 1024);
    std::atomic<bool> cancelled{false};
    // 100 s of debt at this rate.
    Waiter waiter(1600 * 1024, cancelled);
    std::this_thread::sleep_for(100ms);  // let it start waiting; its end is what is measured
    EXPECT_FALSE(waiter.done());
    const auto stop = std::chrono::steady_clock::now();
    cancelled = true;
    ASSERT_TRUE(waitFor(waiter, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - stop, 150ms);
}

TEST_F(SharedSpeedLimitTest, ANewLimitWakesWaitingTransfers) {
    const int64_t lifted = 0;
    const int64_t raised = 5 * kMiB;
    for (int64_t next : {lifted, raised}) {
        SCOPED_TRACE(next);
        network::setSpeedLimit(16 * 1024);
        std::atomic<bool> cancelled{false};
        Waiter waiter(1600 * 1024, cancelled);
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(waiter.done());
        network::setSpeedLimit(next);
        ASSERT_TRUE(waitFor(waiter, 5s));
        EXPECT_LT(waiter.took(), 2s);
        EXPECT_EQ(network::speedLimit(), next);
        network::setSpeedLimit(0);
    }
}

class SpeedLimitDownloadTest : public ::testing::Test {
  protected:
    void TearDown() override {
        network::setSpeedLimit(0);
        network::setDownloadsStopped(false);
        network_test::resetClient();
    }
};

// Two packets at once under one limit: together they take the time the limit gives both, not
// the time one alone would take. Loose bounds: the exact figure is measured by the benchmark.
TEST_F(SpeedLimitDownloadTest, TwoTransfersAtOnceShareTheLimit) {
    testing_support::TestServer server;
    network_test::TempDir dir;
    const int64_t limit = 2 * kMiB;
    const std::string first = network_test::patternBytes(kMiB);
    const std::string second = network_test::patternBytes(kMiB + 4321);
    server.serve("/one.bin", first);
    server.serve("/two.bin", second);
    network::setSpeedLimit(limit);

    int finished = 0;
    int succeeded = 0;
    auto onDone = [&](std::string, std::string, bool ok, long) {
        ++finished;
        if (ok) ++succeeded;
    };
    network::DownloadOptions options;
    options.immediate = true;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(network::downloadFile("UPDATE_PACKET", server.url("/one.bin").c_str(),
                                    network::HttpRequest::Get, onDone, dir.file("one.bin").c_str(),
                                    options),
              network::DownloadStart::Started);
    ASSERT_EQ(network::downloadFile("UPDATE_PACKET", server.url("/two.bin").c_str(),
                                    network::HttpRequest::Get, onDone, dir.file("two.bin").c_str(),
                                    options),
              network::DownloadStart::Started);
    ASSERT_TRUE(network_test::pumpUntil([&] { return finished == 2; }, 30s));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(succeeded, 2);
    EXPECT_EQ(network_test::readFile(dir.file("one.bin")), first);
    EXPECT_EQ(network_test::readFile(dir.file("two.bin")), second);

    // Everything but the burst comes at the limit: about 0.9 s for both; a limit per transfer
    // would let them finish in half that.
    const double shared =
        static_cast<double>(2 * kMiB + 4321 - network::speedLimitBurst(limit)) / limit;
    EXPECT_GT(seconds, shared * 0.8);
    EXPECT_LT(seconds, shared * 8);
}

}  // namespace
