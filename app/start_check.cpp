/*
 * Checks the disk first, then the size, and saves the folder only after both pass.
 */
#include "app/start_check.h"

#include "platform/disk_space.h"
#include "platform/text_conversion.h"
#include "update/folder_config.h"

namespace {

// Room kept free beyond the whole release.
constexpr uint64_t kFreeSpaceMargin = 10485760;

}  // namespace

StartCheck checkStartAndSaveFolder(const std::string& folderUtf8,
                                   std::optional<int64_t> totalBytes) {
    int64_t available = 0;
    if (!platform::freeBytesAvailable(utf8ToAnsi(folderUtf8), available)) {
        return StartCheck::DiskNotFound;
    }
    if (!totalBytes) return StartCheck::NothingToFetch;
    const uint64_t needed = static_cast<uint64_t>(*totalBytes) + kFreeSpaceMargin;
    // The sign is tested before the cast, which would turn a negative value into a huge one. With
    // 5000000 bytes to fetch, exactly 15485760 free is enough.
    if (available < 0 || static_cast<uint64_t>(available) < needed) {
        return StartCheck::NotEnoughSpace;
    }
    saveDownloadFolder(folderUtf8);
    return StartCheck::Ready;
}
