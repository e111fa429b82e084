/*
 * Builds a DLL's full path from a folder and a bare name, and holds two process-wide test
 * settings.
 */
#include "platform/system_library.h"

namespace platform {

namespace {

bool hidden = false;

// A local static is constructed on first use, so it is ready even when another file's static
// initializer sets it.
std::string& replacedSystemFolder() {
    static std::string folder;
    return folder;
}

}  // namespace

std::string systemLibraryPath(const std::string& systemFolder, const std::string& dllName) {
    // A separator or colon could point outside the folder.
    if (systemFolder.empty() || dllName.empty() || dllName == "." || dllName == ".." ||
        dllName.find_first_of("\\/:") != std::string::npos) {
        return std::string();
    }
    const char last = systemFolder.back();
    return systemFolder + (last == '\\' || last == '/' ? "" : "\\") + dllName;
}

void hideDefaultDllDirectoriesForTesting() {
    hidden = true;
}

bool defaultDllDirectoriesHiddenForTesting() {
    return hidden;
}

void replaceSystemFolderForTesting(const std::string& folder) {
    replacedSystemFolder() = folder;
}

const std::string& systemFolderReplacedForTesting() {
    return replacedSystemFolder();
}

}  // namespace platform
