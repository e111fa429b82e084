#include "platform/held_file.h"

#include <utility>

#include "platform/files.h"

namespace platform {
namespace {

HeldFileFakes& fakes() {
    static HeldFileFakes value;
    return value;
}

}  // namespace

HeldFile::HeldFile(std::string path, intptr_t handle, int64_t size)
    : path_(std::move(path)), handle_(handle), size_(size) {}

std::string HeldFile::folder() const {
    // Either separator ends a folder: Windows accepts both in one path.
    const size_t last = path_.find_last_of(kPathSeparator == '/' ? "/" : "\\/");
    if (last == std::string::npos) return std::string();
    // The root keeps its separator ("/", "C:\").
    if (last == 0 || (last == 2 && path_[1] == ':')) return path_.substr(0, last + 1);
    return path_.substr(0, last);
}

bool startHeldProgram(HeldFile& file) {
    if (fakes().startHeldProgram) return fakes().startHeldProgram(file);
    return systemStartHeldProgram(file);
}

void setHeldFileForTesting(HeldFileFakes value) {
    fakes() = std::move(value);
}

}  // namespace platform
