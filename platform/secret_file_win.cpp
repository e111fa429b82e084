#include "platform/secret_file.h"

#include <windows.h>

#include <sodium.h>

#include <vector>

#include "platform/utf16.h"

namespace platform {

namespace {

// The user of the process token as a SID, in `storage`. Null when it cannot be read.
PSID tokenUser(std::vector<unsigned char>& storage) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    bool ok = size >= sizeof(TOKEN_USER);
    if (ok) {
        storage.assign(size, 0);
        ok = GetTokenInformation(token, TokenUser, storage.data(), size, &size) != 0;
    }
    CloseHandle(token);
    if (!ok) return nullptr;
    PSID sid = reinterpret_cast<TOKEN_USER*>(storage.data())->User.Sid;
    return IsValidSid(sid) ? sid : nullptr;
}

// A security descriptor that gives the token's user alone full control: that user is the owner
// and the one entry of a protected DACL, so no entry of the folder is inherited. Its parts live
// in the vectors, which must outlive its use.
bool userOnlyDescriptor(SECURITY_DESCRIPTOR& descriptor, std::vector<unsigned char>& sidStorage,
                        std::vector<unsigned char>& aclStorage) {
    PSID sid = tokenUser(sidStorage);
    if (!sid) return false;
    const DWORD aclSize = static_cast<DWORD>(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) -
                                             sizeof(DWORD) + GetLengthSid(sid));
    aclStorage.assign(aclSize, 0);
    PACL acl = reinterpret_cast<PACL>(aclStorage.data());
    return InitializeAcl(acl, aclSize, ACL_REVISION) &&
           AddAccessAllowedAceEx(acl, ACL_REVISION, 0, FILE_ALL_ACCESS, sid) &&
           InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorOwner(&descriptor, sid, FALSE) &&
           SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) &&
           SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
}

bool writeAll(HANDLE file, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(
            bytes.size() - done < 0x10000000 ? bytes.size() - done : 0x10000000);
        DWORD wrote = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &wrote, nullptr) || wrote == 0) {
            return false;
        }
        done += wrote;
    }
    return true;
}

}  // namespace

SecretFileWrite createSecretFile(const std::string& path, std::string_view bytes) {
    if (path.empty()) return SecretFileWrite::Failed;
    SECURITY_DESCRIPTOR descriptor;
    std::vector<unsigned char> sidStorage;
    std::vector<unsigned char> aclStorage;
    if (!userOnlyDescriptor(descriptor, sidStorage, aclStorage)) return SecretFileWrite::Failed;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
    const std::wstring wide = utf8ToUtf16(path);
    // CREATE_NEW fails on any name that exists; FILE_FLAG_OPEN_REPARSE_POINT makes a link in the
    // file's place such a name itself rather than a way to its target.
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS
                   ? SecretFileWrite::Exists
                   : SecretFileWrite::Failed;
    }
    bool ok = writeAll(file, bytes) && FlushFileBuffers(file);
    if (!CloseHandle(file)) ok = false;
    if (ok) return SecretFileWrite::Written;
    DeleteFileW(wide.c_str());
    return SecretFileWrite::Failed;
}

SecretFileRead readSecretFile(const std::string& path, SecretBuffer& bytes) {
    bytes.clear();
    if (path.empty()) return SecretFileRead::Missing;
    HANDLE file = CreateFileW(utf8ToUtf16(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return SecretFileRead::Missing;
    SecretFileRead result = SecretFileRead::Read;
    for (;;) {
        const size_t before = bytes.size();
        if (before == bytes.capacity()) {
            // Full: one more byte tells a file of exactly the capacity from a longer one.
            char probe = 0;
            DWORD got = 0;
            if (!ReadFile(file, &probe, 1, &got, nullptr)) {
                result = SecretFileRead::Failed;
            } else if (got != 0) {
                result = SecretFileRead::TooLarge;
            }
            sodium_memzero(&probe, sizeof probe);
            break;
        }
        const size_t room = bytes.capacity() - before;
        DWORD got = 0;
        if (!ReadFile(file, bytes.data() + before,
                      static_cast<DWORD>(room < 0x10000000 ? room : 0x10000000), &got, nullptr)) {
            result = SecretFileRead::Failed;
            break;
        }
        if (got == 0) break;
        if (!bytes.resize(before + got)) {
            result = SecretFileRead::Failed;
            break;
        }
    }
    CloseHandle(file);
    if (result != SecretFileRead::Read) bytes.clear();
    return result;
}

}  // namespace platform
