#include "update/accepted_timestamp.h"

#include <algorithm>

#include "release_floor_builtin.h"
#include "update/folder_config.h"
#include "update/number_file.h"

namespace {

const char kTimestampFileName[] = "OrvReleaseTimestamp.txt";

std::optional<int64_t>& floorOverride() {
    static std::optional<int64_t> floor;
    return floor;
}

}  // namespace

std::string acceptedTimestampPath() {
    return downloadTempFolder() + kTimestampFileName;
}

int64_t readAcceptedTimestamp() {
    int64_t value = 0;
    return readNumberFile(acceptedTimestampPath(), &value) ? value : 0;
}

bool storeAcceptedTimestamp(int64_t timestamp) {
    return writeNumberFile(acceptedTimestampPath(), timestamp);
}

int64_t builtInReleaseFloor() {
    return floorOverride() ? *floorOverride() : static_cast<int64_t>(ORV_RELEASE_MIN_TIMESTAMP);
}

void setBuiltInReleaseFloorForTesting(std::optional<int64_t> floor) {
    floorOverride() = floor;
}

int64_t releaseFloor(int64_t keptTimestamp) {
    return std::max({readAcceptedTimestamp(), keptTimestamp, builtInReleaseFloor()});
}

ReleaseStanding judgeRelease(int64_t timestamp, std::optional<int64_t> expires, int64_t floor,
                             int64_t now) {
    // The same release again is fine; an older one is a replay.
    if (timestamp < floor) return ReleaseStanding::Older;
    // A mirror that stopped following the publisher serves a release that has run out.
    if (expires && now > *expires) return ReleaseStanding::Expired;
    return ReleaseStanding::Acceptable;
}
