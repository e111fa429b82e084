// Files that hold a secret on Windows, in a folder named as players' are: created new with a
// security descriptor of their own (the process token's user as the owner and the one entry of a
// protected DACL, full control, nothing inherited), never over anything that stands at the path.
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

TEST_F(WinSecretFile, BelongsToTheUserAloneThroughAProtectedDaclOfOneEntry) {
    const std::string path = folder + "\\发布密钥.key";
    ASSERT_EQ(platform::createSecretFile(path, "the key\n"), platform::SecretFileWrite::Written);
    EXPECT_EQ(readFile(path), "the key\n");

    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring wide = platform::utf8ToUtf16(path);
    ASSERT_EQ(GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT,
                                    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                    nullptr, &dacl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    std::vector<unsigned char> user = tokenUser();
    PSID userSid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;

    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing of the folder is inherited";
    EXPECT_TRUE(control & SE_DACL_PRESENT);
    ASSERT_NE(owner, nullptr);
    EXPECT_TRUE(EqualSid(owner, userSid)) << "the token's user owns it";
    ASSERT_NE(dacl, nullptr);
    ASSERT_EQ(dacl->AceCount, 1u);
    void* entry = nullptr;
    ASSERT_TRUE(GetAce(dacl, 0, &entry));
    const ACE_HEADER* header = static_cast<const ACE_HEADER*>(entry);
    ASSERT_EQ(header->AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(header->AceFlags & INHERITED_ACE, 0);
    const ACCESS_ALLOWED_ACE* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    EXPECT_EQ(allowed->Mask & FILE_ALL_ACCESS, static_cast<DWORD>(FILE_ALL_ACCESS));
    EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&allowed->SidStart), userSid));
    LocalFree(descriptor);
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
