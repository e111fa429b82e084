#include "network/speed_limit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace network {

namespace {

constexpr double kMicrosPerSecond = 1e6;
constexpr int64_t kMinBurstBytes = 16 * 1024;
constexpr int64_t kBurstFraction = 10;  // a tenth of a second's worth
// A waiting transfer looks at its cancel flag this often: a stopped download must not stay
// asleep for long, and the flag belongs to the transfer, which cannot wake the limit's waiters.
constexpr std::chrono::milliseconds kCancelPoll(50);

// The process-wide limit. Created once and never destroyed: detached transfer threads may still
// pass through it while the process ends.
struct SharedLimit {
    std::mutex mutex;
    std::condition_variable changed;  // the limit changed; waiters stop waiting
    std::atomic<int64_t> rate{0};     // read without the lock on every piece of every transfer
    uint64_t generation = 0;          // counts changes of the limit
    std::optional<TokenBucket> bucket;
};

SharedLimit& shared() {
    static SharedLimit* limit = new SharedLimit();
    return *limit;
}

int64_t steadyMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

TokenBucket::TokenBucket(int64_t bytesPerSecond, int64_t burstBytes, int64_t nowMicros)
    : rate_(std::max<int64_t>(bytesPerSecond, 1)),
      burst_(std::max<int64_t>(burstBytes, 0)),
      tokens_(static_cast<double>(burst_)),
      last_(nowMicros) {}

void TokenBucket::refill(int64_t nowMicros) {
    if (nowMicros <= last_) return;
    const double earned =
        static_cast<double>(nowMicros - last_) * static_cast<double>(rate_) / kMicrosPerSecond;
    tokens_ = std::min(tokens_ + earned, static_cast<double>(burst_));
    last_ = nowMicros;
}

int64_t TokenBucket::take(int64_t bytes, int64_t nowMicros) {
    refill(nowMicros);
    tokens_ -= static_cast<double>(std::max<int64_t>(bytes, 0));
    if (tokens_ >= 0) return 0;
    return static_cast<int64_t>(
        std::ceil(-tokens_ * kMicrosPerSecond / static_cast<double>(rate_)));
}

void TokenBucket::setRate(int64_t bytesPerSecond, int64_t burstBytes, int64_t nowMicros) {
    refill(nowMicros);
    rate_ = std::max<int64_t>(bytesPerSecond, 1);
    burst_ = std::max<int64_t>(burstBytes, 0);
    tokens_ = std::min(tokens_, static_cast<double>(burst_));
}

double TokenBucket::tokens(int64_t nowMicros) {
    refill(nowMicros);
    return tokens_;
}

int64_t speedLimitBurst(int64_t bytesPerSecond) {
    return std::max(kMinBurstBytes, bytesPerSecond / kBurstFraction);
}

void setSpeedLimit(int64_t bytesPerSecond) {
    SharedLimit& limit = shared();
    {
        std::lock_guard<std::mutex> lock(limit.mutex);
        if (bytesPerSecond <= 0) {
            limit.bucket.reset();
            limit.rate.store(0);
        } else {
            const int64_t now = steadyMicros();
            if (limit.bucket) {
                limit.bucket->setRate(bytesPerSecond, speedLimitBurst(bytesPerSecond), now);
            } else {
                limit.bucket.emplace(bytesPerSecond, speedLimitBurst(bytesPerSecond), now);
            }
            limit.rate.store(bytesPerSecond);
        }
        ++limit.generation;
    }
    limit.changed.notify_all();
}

int64_t speedLimit() {
    return shared().rate.load();
}

void throttleReceivedBytes(size_t bytes, const std::atomic<bool>& cancelled) {
    SharedLimit& limit = shared();
    if (limit.rate.load(std::memory_order_relaxed) == 0) return;
    std::unique_lock<std::mutex> lock(limit.mutex);
    if (!limit.bucket) return;
    const int64_t wait = limit.bucket->take(static_cast<int64_t>(bytes), steadyMicros());
    if (wait == 0) return;
    const auto due = std::chrono::steady_clock::now() + std::chrono::microseconds(wait);
    const uint64_t generation = limit.generation;
    // The bytes are paid for already; what is left is waiting until they are due.
    while (!cancelled.load() && limit.generation == generation) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= due) return;
        limit.changed.wait_until(lock, std::min(due, now + kCancelPoll));
    }
}

}  // namespace network
