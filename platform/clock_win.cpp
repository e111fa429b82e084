/*
 * Sleeps through Win32 Sleep; without the guard, -1 would become INFINITE as a DWORD.
 */
#include "platform/clock.h"

#include <windows.h>

namespace platform {

void sleepMilliseconds(int milliseconds) {
    if (milliseconds <= 0) return;
    Sleep(static_cast<DWORD>(milliseconds));
}

}  // namespace platform
