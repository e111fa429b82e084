/*
 * Takes the time from a replaceable function or, when none is set, from std::time; one mutex
 * guards the function.
 */
#include "platform/clock.h"

#include <ctime>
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
        // The clock runs under the non-recursive mutex, so it must not call nowSeconds() or
        // setClockForTesting().
        if (clockOverride()) return clockOverride()();
    }
    return static_cast<int64_t>(std::time(nullptr));
}

void setClockForTesting(std::function<int64_t()> clock) {
    std::lock_guard<std::mutex> lock(clockMutex());
    clockOverride() = std::move(clock);
}

}  // namespace platform
