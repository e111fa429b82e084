/*
 * Sleeps the full time on POSIX, even across signals.
 */
#include "platform/clock.h"

#include <time.h>

namespace platform {

void sleepMilliseconds(int milliseconds) {
    if (milliseconds <= 0) return;
    timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    // An interrupted nanosleep leaves the unslept rest in left.
    while (nanosleep(&left, &left) != 0) {
    }
}

}  // namespace platform
