// Files that hold a secret on Windows, in a folder named as players' are: created new with a
// security descriptor of their own (the process token's user as the owner and the one entry of a
// protected DACL, full control, nothing inherited), never over anything that stands at the path.
// Under wine, which keeps no descriptor of files, only what its Unix permissions carry is seen.
#include <aclapi.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/secret_file.h"
#include "platform/utf16.h"
#include "tests/support/temp_files.h"

namespace {

using testing_support::readFile;
using testing_support::writeFile;

std::vector<unsigned char> tokenUser() {
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> storage(size);
    EXPECT_TRUE(GetTokenInformation(token, TokenUser, storage.data(), size, &size));
    CloseHandle(token);
    return storage;
}

class WinSecretFile : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(platform::makeDirectory(temp.path() + "\\BMGame"));
        folder = temp.path() + "\\BMGame\\石沼传说";
        ASSERT_TRUE(platform::makeDirectory(folder));
    }
    testing_support::TempFolder temp;
    std::string folder;
};

// The security descriptor read back for the file at `path`, with the parts the tests look at.
struct ReadBack {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    explicit ReadBack(const std::string& path) {
        const std::wstring wide = platform::utf8ToUtf16(path);
        EXPECT_EQ(GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT,
                                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                        &owner, nullptr, &dacl, nullptr, &descriptor),
                  static_cast<DWORD>(ERROR_SUCCESS));
        DWORD revision = 0;
        if (descriptor) {
            EXPECT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
        }
    }
    ~ReadBack() { LocalFree(descriptor); }
    ReadBack(const ReadBack&) = delete;
    ReadBack& operator=(const ReadBack&) = delete;

    // The allowing entry `index` of the DACL; null when it is no such entry.
    const ACCESS_ALLOWED_ACE* allowed(DWORD index) const {
        void* entry = nullptr;
        if (!dacl || !GetAce(dacl, index, &entry)) return nullptr;
        const ACE_HEADER* header = static_cast<const ACE_HEADER*>(entry);
        return header->AceType == ACCESS_ALLOWED_ACE_TYPE
                   ? static_cast<const ACCESS_ALLOWED_ACE*>(entry)
                   : nullptr;
    }
    // True when an entry of the DACL names `sid`.
    bool names(PSID sid) const {
        for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
            void* entry = nullptr;
            if (GetAce(dacl, i, &entry) &&
                EqualSid(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart, sid)) {
                return true;
            }
        }
        return false;
    }
};

PSID sidOf(WELL_KNOWN_SID_TYPE type, std::vector<unsigned char>& storage) {
    DWORD size = SECURITY_MAX_SID_SIZE;
    storage.assign(size, 0);
    EXPECT_TRUE(CreateWellKnownSid(type, nullptr, storage.data(), &size));
    return storage.data();
}

bool runningUnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

TEST_F(WinSecretFile, BelongsToTheUserAloneThroughAProtectedDaclOfOneEntry) {
    const std::string path = folder + "\\发布密钥.key";
    ASSERT_EQ(platform::createSecretFile(path, "the key\n"), platform::SecretFileWrite::Written);
    EXPECT_EQ(readFile(path), "the key\n");
    std::vector<unsigned char> user = tokenUser();
    PSID userSid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    std::vector<unsigned char> worldStorage;
    std::vector<unsigned char> systemStorage;
    PSID world = sidOf(WinWorldSid, worldStorage);
    PSID system = sidOf(WinLocalSystemSid, systemStorage);

    ReadBack secret(path);
    ASSERT_NE(secret.dacl, nullptr);
    ASSERT_NE(secret.owner, nullptr);
    EXPECT_TRUE(EqualSid(secret.owner, userSid)) << "the token's user owns it";
    if (runningUnderWine()) {
        // Wine keeps no security descriptor of a file: it makes the file's Unix permissions from
        // the one given at creation and answers one made from those, never protected and always
        // with an entry for SYSTEM. What it shows is that nobody else was let in: the user's
        // entry and SYSTEM's, where a file created the ordinary way beside it lists Everyone.
        ASSERT_TRUE(secret.names(userSid));
        for (DWORD i = 0; i < secret.dacl->AceCount; ++i) {
            const ACCESS_ALLOWED_ACE* entry = secret.allowed(i);
            ASSERT_NE(entry, nullptr) << "entry " << i;
            PSID named = const_cast<DWORD*>(&entry->SidStart);
            EXPECT_TRUE(EqualSid(named, userSid) || EqualSid(named, system)) << "entry " << i;
        }
        const std::string ordinary = folder + "\\普通.txt";
        writeFile(ordinary, "anyone's");
        EXPECT_TRUE(ReadBack(ordinary).names(world)) << "the comparison shows what wine tells";
        EXPECT_FALSE(secret.names(world));
        return;
    }
    EXPECT_TRUE(secret.control & SE_DACL_PROTECTED) << "nothing of the folder is inherited";
    EXPECT_TRUE(secret.control & SE_DACL_PRESENT);
    ASSERT_EQ(secret.dacl->AceCount, 1u);
    const ACCESS_ALLOWED_ACE* entry = secret.allowed(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Header.AceFlags & INHERITED_ACE, 0);
    EXPECT_EQ(entry->Mask & FILE_ALL_ACCESS, static_cast<DWORD>(FILE_ALL_ACCESS));
    EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&entry->SidStart), userSid));
}

TEST_F(WinSecretFile, AnExistingFileIsNeitherReplacedNorWrittenTo) {
    const std::string path = folder + "\\发布密钥.key";
    writeFile(path, "old key");
    EXPECT_EQ(platform::createSecretFile(path, "new key"), platform::SecretFileWrite::Exists);
    EXPECT_EQ(readFile(path), "old key");
    platform::SecretBuffer bytes(64);
    ASSERT_EQ(platform::readSecretFile(path, bytes), platform::SecretFileRead::Read);
    EXPECT_EQ(bytes.view(), "old key");
}

}  // namespace
