#include "platform/file_handle.h"

#include <utility>

namespace platform {
namespace {

FileHandleFakes& fakes() {
    static FileHandleFakes value;
    return value;
}

}  // namespace

HandleRefusal openWriteHandle(const std::string& path, HandleOpen mode,
                              std::shared_ptr<FileHandle>* handle) {
    return systemOpenWriteHandle(path, mode, handle);
}

void setFileHandlesForTesting(FileHandleFakes value) {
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

}  // namespace platform
