#include "platform/system_library.h"

namespace platform {

namespace {

bool hidden = false;

}  // namespace

std::string systemLibraryPath(const std::string& systemFolder, const std::string& dllName) {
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

}  // namespace platform
