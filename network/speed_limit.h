// The speed limit that every file download of the process shares: received bytes are paid into
// one token bucket, and a transfer whose bytes overdraw it waits on its own thread until they are
// due, so that all connections together stay under the limit.
//
// Use: the player's choice goes to setSpeedLimit (any thread; 0, the default, is no limit); the
// body sink of each file download calls throttleReceivedBytes with every piece it receives.
// TokenBucket is the arithmetic alone, on times its caller reads, for tests with a fake clock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace network {

// A token bucket: tokens arrive at `bytesPerSecond` up to `burstBytes`; taking more than the
// bucket holds leaves it in debt, and the taker waits until the debt is paid. Times are
// microseconds on one monotonic clock of the caller's. Not thread-safe: one owner, or a lock.
class TokenBucket {
  public:
    // Starts full. `bytesPerSecond` above 0; `burstBytes` at least 0.
    TokenBucket(int64_t bytesPerSecond, int64_t burstBytes, int64_t nowMicros);

    // Takes `bytes` at `nowMicros` and returns how many microseconds the taker must wait before
    // it uses them (0: at once). Takers that come while the bucket is in debt queue behind it:
    // each one's wait includes the debt of those before it. A time earlier than the last one
    // counts as the last one.
    [[nodiscard]] int64_t take(int64_t bytes, int64_t nowMicros);

    // Changes rate and burst from `nowMicros` on: the time before it fills at the old rate, a
    // fuller bucket is cut to the new burst, and a debt stays to be paid at the new rate.
    void setRate(int64_t bytesPerSecond, int64_t burstBytes, int64_t nowMicros);

    // Tokens held at `nowMicros` (negative: a debt). For tests and diagnostics.
    [[nodiscard]] double tokens(int64_t nowMicros);

  private:
    void refill(int64_t nowMicros);

    int64_t rate_;
    int64_t burst_;
    double tokens_;
    int64_t last_;
};

// The burst the shared limit allows at `bytesPerSecond`: a tenth of a second's worth, at least
// 16 KiB, so a limited transfer neither stalls between pieces nor runs ahead of the limit.
[[nodiscard]] int64_t speedLimitBurst(int64_t bytesPerSecond);

// Sets the limit that all file downloads share, in bytes per second; 0 or less lifts it. Any
// thread. Transfers waiting under the old limit are woken and carry on under the new one.
void setSpeedLimit(int64_t bytesPerSecond);

// The limit in force (0: none). Any thread.
[[nodiscard]] int64_t speedLimit();

// Counts `bytes` just received by a file download against the shared limit and, while they
// overdraw it, waits on the calling thread until they are due. Returns at once without a limit;
// returns early within 50 ms once `cancelled` is true, and at once when the limit changes.
// Transfer threads only, never the UI thread; takes no lock of the caller's.
void throttleReceivedBytes(size_t bytes, const std::atomic<bool>& cancelled);

}  // namespace network
