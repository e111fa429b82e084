#include "platform/file_handle.h"

#include <mutex>
#include <utility>

namespace platform {
namespace {

FileHandleFakes& fakes() {
    static FileHandleFakes value;
    return value;
}

// Guards the seam's beforeClose: handles close on any thread, also on threads a test left
// running when it sets the seam back.
std::mutex& closeFakeMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

HandleRefusal openWriteHandle(const std::string& path, HandleOpen mode,
                              std::shared_ptr<FileHandle>* handle) {
    return systemOpenWriteHandle(path, mode, handle);
}

void setFileHandlesForTesting(FileHandleFakes value) {
    std::lock_guard<std::mutex> lock(closeFakeMutex());
    fakes() = std::move(value);
}

int fakeWriteFailure() {
    return fakes().failWritesWith;
}

bool fakeFlush(bool* answer) {
    if (!fakes().flushData) return false;
    *answer = fakes().flushData();
    return true;
}

void fakeBeforeClose() {
    std::function<void()> told;
    {
        std::lock_guard<std::mutex> lock(closeFakeMutex());
        told = fakes().beforeClose;
    }
    if (told) told();
}

}  // namespace platform
