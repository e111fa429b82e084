#include "platform/disk_space.h"

#include <windows.h>

#include <string>

#include "platform/utf16.h"

namespace platform {
namespace {

bool isDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The path in UTF-16; the program's paths are UTF-8.
std::wstring toWide(const std::string& text) {
    return utf8ToUtf16(text);
}

bool isFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool systemFreeBytesAvailable(const std::string& folder, int64_t& bytes) {
    // Only a folder on a drive ("D:\..." or "D:/...") is absolute here.
    if (folder.size() < 3 || !isDriveLetter(folder[0]) || folder[1] != ':' ||
        (folder[2] != '\\' && folder[2] != '/')) {
        return false;
    }
    // The nearest existing folder, not the drive root: a volume mounted in a folder of the drive
    // is where the files will go. The walk is over UTF-16 characters.
    std::wstring probe = toWide(folder);
    if (probe.size() < 3) return false;
    for (wchar_t& c : probe) {
        if (c == L'/') c = L'\\';
    }
    while (probe.size() > 3 && !isFolder(probe)) {
        const size_t cut = probe.find_last_of(L'\\');
        probe.resize(cut <= 2 ? 3 : cut);
    }
    // The query wants a folder with a trailing backslash.
    if (probe.back() != L'\\') probe += L'\\';
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(probe.c_str(), &available, nullptr, nullptr)) return false;
    bytes = static_cast<int64_t>(available.QuadPart);
    return true;
}

}  // namespace platform
