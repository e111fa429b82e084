/*
 * Keeps one string that both setters overwrite and the getter hands out by reference.
 */
#include "update/windows_directory.h"

#include "platform/directories.h"

namespace {

std::string& recorded() {
    // Built on first use, so even a caller during static initialisation finds it ready.
    static std::string directory;
    return directory;
}

}  // namespace

const std::string& windowsDirectory() {
    return recorded();
}

void recordWindowsDirectory() {
    recorded() = platform::systemDataDirectory();
}

void setWindowsDirectoryForTesting(const std::string& directory) {
    recorded() = directory;
}
