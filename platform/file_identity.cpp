#include "platform/file_identity.h"

#include <map>
#include <mutex>
#include <optional>

#include "platform/files.h"
#include "platform/folder_protection.h"

namespace platform {
namespace {

// A trusted folder's real place, once it has been found on disk.
struct TrustedFolder {
    bool resolved = false;
    bool refused = false;
    bool missingWhenTrusted = false;  // the launcher was to make it after the decision
    std::string realPath;
};

std::mutex trustedMutex;
std::map<std::string, TrustedFolder>& trustedFolders() {
    static std::map<std::string, TrustedFolder> folders;
    return folders;
}

std::string withoutTrailingSeparators(std::string folder) {
    while (folder.size() > 1 && (folder.back() == kPathSeparator || folder.back() == '/')) {
        folder.pop_back();
    }
    return folder;
}

// Reads the folder's place when it is there; the caller holds trustedMutex. A folder that was
// not there when it was trusted was decided on as one the launcher makes with its own
// permissions: someone who made it first, in between, may have left it open to others, and then
// nothing in it is trusted.
void resolve(const std::string& folder, TrustedFolder& trusted) {
    if (trusted.resolved) return;
    if (trusted.missingWhenTrusted && folderWriters(folder) == FolderWriters::Others) {
        trusted.refused = true;
    }
    std::string real;
    if (!systemRealPathOfFolder(folder, real)) return;
    trusted.resolved = true;
    trusted.realPath = withoutTrailingSeparators(real);
}

}  // namespace

void trustDownloadFolder(const std::string& folder, FolderTrust trust) {
    if (folder.empty()) return;
    const std::string key = withoutTrailingSeparators(folder);
    std::lock_guard<std::mutex> lock(trustedMutex);
    const bool first = trustedFolders().count(key) == 0;
    TrustedFolder& trusted = trustedFolders()[key];
    if (trust == FolderTrust::Refused) trusted.refused = true;
    resolve(key, trusted);
    if (first && !trusted.resolved) trusted.missingWhenTrusted = true;
}

FileIdentity identifyOpenedFile(const std::string& path, intptr_t nativeHandle) {
    const size_t separator = path.find_last_of(std::string(1, kPathSeparator) + "/");
    if (separator == std::string::npos || separator == 0) return FileIdentity::Own;
    const std::string folder = path.substr(0, separator);
    std::string realFolder;
    bool refused = false;
    {
        std::lock_guard<std::mutex> lock(trustedMutex);
        auto found = trustedFolders().find(folder);
        if (found == trustedFolders().end()) return FileIdentity::Own;
        // The folder holds a file now: it is there to be read, if it was not at the trust.
        resolve(folder, found->second);
        if (!found->second.resolved) return FileIdentity::Unreadable;
        realFolder = found->second.realPath;
        refused = found->second.refused;
    }
    if (refused) return FileIdentity::Outside;
    std::string real;
    switch (systemRealPathOfHandle(nativeHandle, real)) {
        case RealPathAnswer::Known:
            if (!systemPathInside(real, realFolder)) return FileIdentity::Outside;
            break;
        case RealPathAnswer::NotOffered:
            break;
        case RealPathAnswer::Failed:
            return FileIdentity::Unreadable;
    }
    const int64_t links = systemLinkCount(nativeHandle);
    if (links < 0) return FileIdentity::Unreadable;
    return links == 1 ? FileIdentity::Own : FileIdentity::Linked;
}

}  // namespace platform
