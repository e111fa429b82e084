/*
 * Sends free-space queries to a test override when one is set, otherwise to the platform's own
 * query.
 */
#include "platform/disk_space.h"

namespace platform {
namespace {

// No lock guards this, so set it while no other thread queries.
FreeSpaceQuery& freeSpaceOverride() {
    static FreeSpaceQuery query;
    return query;
}

}  // namespace

bool freeBytesAvailable(const std::string& folder, int64_t& bytes) {
    if (freeSpaceOverride()) return freeSpaceOverride()(folder, bytes);
    return systemFreeBytesAvailable(folder, bytes);
}

void setFreeSpaceForTesting(FreeSpaceQuery query) {
    freeSpaceOverride() = std::move(query);
}

}  // namespace platform
