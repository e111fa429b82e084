#include "platform/file_handle.h"

#include <windows.h>

#include <cerrno>

#include "platform/utf16.h"

namespace platform {
namespace {

HANDLE nativeOf(intptr_t native) {
    return reinterpret_cast<HANDLE>(native);
}

// The errno value the download layer reports for a failed write.
int errnoOf(DWORD error) {
    switch (error) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        default:
            return EIO;
    }
}

OVERLAPPED at(int64_t offset) {
    OVERLAPPED position = {};
    position.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xffffffffu);
    position.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    return position;
}

// Largest piece handed to one WriteFile or ReadFile (their counts are 32-bit).
constexpr size_t kMostPerCall = 1u << 30;

}  // namespace

FileHandle::~FileHandle() {
    fakeBeforeClose();
    CloseHandle(nativeOf(native_));
}

bool FileHandle::writeAt(int64_t offset, const void* data, size_t length, int* error) {
    if (const int failure = fakeWriteFailure()) {
        if (error) *error = failure;
        return length == 0;
    }
    const auto* bytes = static_cast<const char*>(data);
    while (length > 0) {
        // The offset rides in the OVERLAPPED record: no shared file position between threads.
        OVERLAPPED position = at(offset);
        DWORD written = 0;
        const DWORD want = static_cast<DWORD>(length < kMostPerCall ? length : kMostPerCall);
        if (!WriteFile(nativeOf(native_), bytes, want, &written, &position) || written == 0) {
            if (error) *error = errnoOf(GetLastError());
            return false;
        }
        bytes += written;
        length -= written;
        offset += written;
    }
    return true;
}

int64_t FileHandle::readAt(int64_t offset, void* data, size_t length) {
    OVERLAPPED position = at(offset);
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(length < kMostPerCall ? length : kMostPerCall);
    if (!ReadFile(nativeOf(native_), data, want, &got, &position)) {
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return static_cast<int64_t>(got);
}

bool FileHandle::truncate(int64_t size) {
    if (size < 0) return false;
    // Through the file's information, not its position: other threads write at their own
    // offsets meanwhile.
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = size;
    return SetFileInformationByHandle(nativeOf(native_), FileEndOfFileInfo, &end, sizeof end) != 0;
}

int64_t FileHandle::size() const {
    LARGE_INTEGER bytes;
    if (!GetFileSizeEx(nativeOf(native_), &bytes)) return -1;
    return static_cast<int64_t>(bytes.QuadPart);
}

bool FileHandle::flushData() {
    bool answer = false;
    if (fakeFlush(&answer)) return answer;
    return FlushFileBuffers(nativeOf(native_)) != 0;
}

HandleRefusal systemOpenWriteHandle(const std::string& path, HandleOpen mode,
                                    std::shared_ptr<FileHandle>* handle) {
    handle->reset();
    if (path.empty()) return HandleRefusal::Failed;
    // Others may read the file meanwhile (a virus scanner), but not write into it, rename it or
    // remove it: no FILE_SHARE_WRITE, no FILE_SHARE_DELETE. A reparse point in its place is
    // opened itself, never followed, and refused below.
    const HANDLE file = CreateFileW(utf8ToUtf16(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ, nullptr,
                                    mode == HandleOpen::Existing ? OPEN_EXISTING : OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
            return HandleRefusal::SharedWrite;
        }
        if (mode == HandleOpen::Existing &&
            (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) {
            return HandleRefusal::Missing;
        }
        return HandleRefusal::Failed;
    }
    BY_HANDLE_FILE_INFORMATION info;
    HandleRefusal refusal = HandleRefusal::None;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info)) {
        refusal = HandleRefusal::NotRegular;
    } else if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
        refusal = HandleRefusal::NotRegular;
    } else if (info.nNumberOfLinks != 1) {
        // A second name of the same bytes: writes would land in someone else's file too.
        refusal = HandleRefusal::SecondLink;
    }
    if (refusal != HandleRefusal::None) {
        CloseHandle(file);
        return refusal;
    }
    auto made = std::make_shared<FileHandle>(reinterpret_cast<intptr_t>(file));
    // Cut only once it is known to be a regular file of its own.
    if (mode == HandleOpen::Replace && !made->truncate(0)) return HandleRefusal::Failed;
    *handle = std::move(made);
    return HandleRefusal::None;
}

}  // namespace platform
