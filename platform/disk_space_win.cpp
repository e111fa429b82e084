#include "platform/disk_space.h"

#include <windows.h>

#include <string>

namespace platform {
namespace {

bool isDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The path in UTF-16, from the system code page the program's paths are in; empty when it does
// not convert.
std::wstring toWide(const std::string& text) {
    const int length =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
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
    // is where the files will go. The walk is over UTF-16 characters, since the second byte of a
    // double-byte character in the code page can be a backslash.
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
