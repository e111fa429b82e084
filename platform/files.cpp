/*
 * Sends opens and flushes to the test seam's replacement when one is set, otherwise to the system
 * call.
 */
#include "platform/files.h"

#include <utility>

namespace platform {
namespace {

FilesFakes& fakes() {
    static FilesFakes value;
    return value;
}

}  // namespace

std::FILE* openRegularFile(const std::string& path, FileOpen mode) {
    if (fakes().openRegularFile) return fakes().openRegularFile(path, mode);
    return systemOpenRegularFile(path, mode);
}

bool flushFileData(std::FILE* file) {
    if (fakes().flushFileData) return fakes().flushFileData(file);
    return systemFlushFileData(file);
}

void watchFileCall(const std::string& path) {
    if (fakes().watch) fakes().watch(path);
}

void setFilesForTesting(FilesFakes value) {
    // The whole set is replaced, so a member left empty in the new value returns to its real call.
    fakes() = std::move(value);
}

}  // namespace platform
