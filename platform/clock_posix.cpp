#include "platform/clock.h"

#include <time.h>

#include <mutex>

namespace platform {
namespace {

std::mutex& clockMutex() {
    static std::mutex mutex;
    return mutex;
}
std::function<int64_t()>& clockOverride() {
    static std::function<int64_t()> clock;
    return clock;
}

}  // namespace

int64_t nowSeconds() {
    {
        std::lock_guard<std::mutex> lock(clockMutex());
        if (clockOverride()) return clockOverride()();
    }
    return static_cast<int64_t>(time(nullptr));
}

void sleepMilliseconds(int milliseconds) {
    if (milliseconds <= 0) return;
    timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0) {
    }
}

void setClockForTesting(std::function<int64_t()> clock) {
    std::lock_guard<std::mutex> lock(clockMutex());
    clockOverride() = std::move(clock);
}

}  // namespace platform
