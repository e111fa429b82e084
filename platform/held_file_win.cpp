#include "platform/held_file.h"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/file_identity.h"
#include "platform/utf16.h"

namespace platform {
namespace {

// Paths arrive in UTF-8; the wide calls get them in UTF-16.
std::wstring widePath(const std::string& path) {
    return utf8ToUtf16(path);
}

constexpr DWORD kNotPlainFile = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;

}  // namespace

HoldResult HeldFile::hold(const std::string& path, std::unique_ptr<HeldFile>& out) {
    out.reset();
    const std::wstring wide = widePath(path);
    if (wide.empty()) return HoldResult::Missing;
    // Shared for reading only: while it is held no one can open it for writing, rename it or
    // delete it. A reparse point (link, junction) in its place is opened itself, not followed.
    const HANDLE handle =
        CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        switch (GetLastError()) {
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
            case ERROR_INVALID_NAME:
                return HoldResult::Missing;
            case ERROR_SHARING_VIOLATION:
            case ERROR_LOCK_VIOLATION:
                return HoldResult::InUse;
            default: {
                // A folder cannot be opened this way at all.
                const DWORD attributes = GetFileAttributesW(wide.c_str());
                if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kNotPlainFile)) {
                    return HoldResult::NotRegular;
                }
                return HoldResult::Failed;
            }
        }
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & kNotPlainFile) ||
        identifyOpenedFile(path, reinterpret_cast<intptr_t>(handle)) != FileIdentity::Own) {
        CloseHandle(handle);
        return HoldResult::NotRegular;
    }
    const int64_t size =
        (static_cast<int64_t>(info.nFileSizeHigh) << 32) | static_cast<int64_t>(info.nFileSizeLow);
    out.reset(new HeldFile(path, reinterpret_cast<intptr_t>(handle), size));
    return HoldResult::Held;
}

HeldFile::~HeldFile() {
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

int64_t HeldFile::readAt(int64_t offset, unsigned char* buffer, size_t length) {
    if (offset < 0) return -1;
    // The offset goes with the call, so no shared file position is moved.
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    const DWORD want = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, want, &got, &at)) {
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return static_cast<int64_t>(got);
}

bool HeldFile::unchanged() const {
    // No one could open it for writing while it was held.
    return true;
}

bool systemStartHeldProgram(HeldFile& file) {
    const std::wstring program = widePath(file.path());
    if (program.empty()) return false;
    // The program's own path as its first argument, quoted so blanks cannot split it (a Windows
    // path holds no quote).
    std::wstring commandLine = L"\"" + program + L"\"";
    std::vector<wchar_t> mutableLine(commandLine.begin(), commandLine.end());
    mutableLine.push_back(L'\0');
    const std::wstring folder = widePath(file.folder());
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    // The held handle stays open across the call: the system opens the image for reading and
    // executing, which its sharing allows, while a writer still cannot get in. The installer gets
    // the system's default error mode, not the launcher's quiet one for empty drives.
    if (!CreateProcessW(program.c_str(), mutableLine.data(), nullptr, nullptr, FALSE,
                        CREATE_DEFAULT_ERROR_MODE, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

}  // namespace platform
