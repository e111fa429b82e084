// main() of the POSIX program: runs the launcher and ends the process with its result.
#include "platform/entry_point.h"

#include <malloc.h>

#include "platform/program_start.h"

int main() {
#ifdef M_ARENA_MAX
    // One heap for every thread. By default the C library gives each thread that allocates a heap
    // of its own (up to eight per core); the launcher's transfer, hashing, journal and file
    // threads each kept about 0.4 MiB resident in theirs after the allocations were freed, and
    // kept it after the threads ended. Their allocations are few and mostly made once per
    // transfer, so sharing one heap costs no measurable time.
    (void)mallopt(M_ARENA_MAX, 1);
#endif
    platform::exitProcess(platform::launcherMain());
}
