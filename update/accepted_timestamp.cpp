#include "update/accepted_timestamp.h"

#include "update/folder_config.h"
#include "update/number_file.h"

namespace {

const char kTimestampFileName[] = "OrvReleaseTimestamp.txt";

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
