#include "platform/folder_protection.h"

#include <windows.h>
// aclapi.h and sddl.h need the definitions of windows.h first.
#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "platform/utf16.h"

namespace platform {
namespace {

// Owned by the Administrators (an owner may always change the permissions); SYSTEM and
// Administrators: full control; Users: read and execute (FILE_GENERIC_READ |
// FILE_GENERIC_EXECUTE); each passed on to the folders and files made inside. "P": protected,
// so nothing of the parent's list is inherited.
const wchar_t kProtectedFolderSddl[] =
    L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
// The same list with the creator as its owner, for a launcher that is not elevated (which may
// not name the Administrators as owner and protects nothing from its own user anyway).
const wchar_t kProtectedFolderSddlUnelevated[] =
    L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

// CreateDirectoryW with the list in `sddl`; false with the system's error otherwise.
bool makeWith(const std::wstring& path, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        return false;
    }
    SECURITY_ATTRIBUTES attributes = {};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor;
    attributes.bInheritHandle = FALSE;
    // Fails when anything stands there already, so an existing folder keeps its permissions.
    const bool made = CreateDirectoryW(path.c_str(), &attributes) != 0;
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    SetLastError(error);
    return made;
}

// The installer service's account, which owns the system's own folders.
const wchar_t kTrustedInstallerSid[] =
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// Rights that let their holder change what the folder holds or who may: write or append (add a
// file, add a folder), remove an entry, remove or rename the folder itself, change its access
// list or its owner, and the generic rights that include them.
constexpr ACCESS_MASK kChangingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD |
                                        DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                        GENERIC_ALL;

// One piece of the process token's information, of any size; empty when it cannot be read.
std::vector<BYTE> tokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
    DWORD size = 0;
    (void)GetTokenInformation(token, kind, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<BYTE> data(size);
    if (!GetTokenInformation(token, kind, data.data(), size, &size)) return {};
    return data;
}

// The token's mandatory integrity level (the label's last relative identifier); false when it
// cannot be read.
bool integrityLevel(HANDLE token, uint32_t& level) {
    const std::vector<BYTE> data = tokenInformation(token, TokenIntegrityLevel);
    if (data.size() < sizeof(TOKEN_MANDATORY_LABEL)) return false;
    const PSID sid = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(data.data())->Label.Sid;
    if (!sid || !IsValidSid(sid) || *GetSidSubAuthorityCount(sid) == 0) return false;
    level = *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1u);
    return true;
}

// The account the launcher runs as, when it counts with the administrators
// (ownAccountTrusted); empty otherwise, and when the token cannot be read.
std::vector<BYTE> readTrustedOwnAccount() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    std::vector<BYTE> account;
    const std::vector<BYTE> user = tokenInformation(token, TokenUser);
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    DWORD size = 0;
    uint32_t ownLevel = 0;
    if (user.size() >= sizeof(TOKEN_USER) &&
        GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size) &&
        integrityLevel(token, ownLevel)) {
        bool known = true;
        uint32_t linkedLevel = 0;
        const bool linked = type != TokenElevationTypeDefault;
        if (linked) {
            TOKEN_LINKED_TOKEN other = {};
            known = GetTokenInformation(token, TokenLinkedToken, &other, sizeof other, &size) != 0;
            if (known) {
                known = integrityLevel(other.LinkedToken, linkedLevel);
                CloseHandle(other.LinkedToken);
            }
        }
        const PSID sid = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
        if (known && sid && IsValidSid(sid) && ownAccountTrusted(linked, ownLevel, linkedLevel)) {
            const BYTE* begin = static_cast<const BYTE*>(sid);
            account.assign(begin, begin + GetLengthSid(sid));
        }
    }
    CloseHandle(token);
    return account;
}

// Read once: the token of a process does not change.
const std::vector<BYTE>& trustedOwnAccount() {
    static const std::vector<BYTE> account = readTrustedOwnAccount();
    return account;
}

// The accounts that may change a folder without it counting: the system, the administrators and
// the installer service, the creator placeholders, which the files an elevated launcher makes
// give to the administrators, and the launcher's own account where ownAccountTrusted holds.
bool isTrustedSid(PSID sid) {
    if (!sid || !IsValidSid(sid)) return false;
    const std::vector<BYTE>& own = trustedOwnAccount();
    if (!own.empty() && EqualSid(sid, const_cast<BYTE*>(own.data()))) return true;
    if (IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
        IsWellKnownSid(sid, WinCreatorOwnerSid) || IsWellKnownSid(sid, WinCreatorGroupSid) ||
        IsWellKnownSid(sid, WinCreatorOwnerRightsSid)) {
        return true;
    }
    PSID installer = nullptr;
    if (!ConvertStringSidToSidW(kTrustedInstallerSid, &installer)) return false;
    const bool same = EqualSid(sid, installer) != FALSE;
    LocalFree(installer);
    return same;
}

// True when an entry of `dacl` lets an account other than the trusted ones change the folder.
// Entries that apply only to what is made inside count as well: those files would carry them.
// Allowing entries of a kind not read here count, whatever they grant.
bool othersMayChange(PACL dacl) {
    if (!dacl) return true;  // no list at all: everyone may do everything
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        void* entry = nullptr;
        if (!GetAce(dacl, index, &entry)) return true;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        switch (header->AceType) {
            case ACCESS_DENIED_ACE_TYPE:
            case ACCESS_DENIED_CALLBACK_ACE_TYPE:
            case ACCESS_DENIED_OBJECT_ACE_TYPE:
            case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
            case SYSTEM_AUDIT_ACE_TYPE:
            case SYSTEM_ALARM_ACE_TYPE:
            case SYSTEM_MANDATORY_LABEL_ACE_TYPE:
                continue;
            case ACCESS_ALLOWED_ACE_TYPE: {
                const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
                if ((allowed->Mask & kChangingRights) == 0) continue;
                if (isTrustedSid(const_cast<DWORD*>(&allowed->SidStart))) continue;
                return true;
            }
            default:
                return true;
        }
    }
    return false;
}

}  // namespace

bool makeProtectedDirectory(const std::string& path) {
    const std::wstring wide = utf8ToUtf16(path);
    if (wide.empty()) return false;
    if (makeWith(wide, kProtectedFolderSddl)) return true;
    return GetLastError() == ERROR_INVALID_OWNER && makeWith(wide, kProtectedFolderSddlUnelevated);
}

FolderWriters folderWriters(const std::string& path) {
    const std::wstring wide = utf8ToUtf16(path);
    if (wide.empty()) return FolderWriters::Missing;
    // The folder itself, not what a junction or link in its place leads to.
    const HANDLE handle = CreateFileW(
        wide.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Nothing there, or nothing that could be there (a name no folder can have, a drive or
        // share that is not there): the launcher makes it or fails to. Any other refusal counts
        // as a folder someone else may change.
        switch (GetLastError()) {
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
            case ERROR_INVALID_NAME:
            case ERROR_BAD_PATHNAME:
            case ERROR_INVALID_DRIVE:
            case ERROR_BAD_NETPATH:
            case ERROR_BAD_NET_NAME:
                return FolderWriters::Missing;
            default:
                return FolderWriters::Others;
        }
    }
    FolderWriters writers = FolderWriters::Others;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        PSID owner = nullptr;
        PACL dacl = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (GetSecurityInfo(handle, SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                            nullptr, &dacl, nullptr, &descriptor) == ERROR_SUCCESS) {
            if (isTrustedSid(owner) && !othersMayChange(dacl)) {
                writers = FolderWriters::AdministratorsOnly;
            }
            LocalFree(descriptor);
        }
    }
    CloseHandle(handle);
    return writers;
}

}  // namespace platform
