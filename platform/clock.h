// Wall clock in whole seconds and a plain sleep.
// Production reads the system clock; tests replace it with setClockForTesting.
// clock.cpp holds the clock and its test seam for every platform; sleepMilliseconds is each
// platform's own (clock_posix.cpp, clock_win.cpp).
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// Current calendar time in whole seconds since 1970.
int64_t nowSeconds();

// Blocks the calling thread for the given number of milliseconds.
void sleepMilliseconds(int milliseconds);

// Test seam: nowSeconds() returns what `clock` returns; an empty function restores the system
// clock.
void setClockForTesting(std::function<int64_t()> clock);

}  // namespace platform
