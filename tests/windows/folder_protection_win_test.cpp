// The download folder an elevated launcher trusts, on Windows, in the default folder's shape
// (…\BMGame\石沼传说): the folders the launcher makes carry an explicit, protected access list;
// a hard-linked final or partial file there is refused by every call that writes, cuts, renames,
// removes or starts it, and nothing reaches the other name; a folder on the way that leads
// elsewhere since the folder was trusted is refused likewise.
// Wine keeps no access lists on files (it shows one made from the Unix mode bits, owned by the
// user), cannot make junctions, mount points or directory links (FSCTL_SET_REPARSE_POINT is not
// supported, CreateSymbolicLinkW makes nothing), and renames a Unix link's target rather than the
// link: under wine the list is checked as far as wine keeps it, and the linked folder is a Unix
// symbolic link made beforehand by tests/windows/linked_parent.sh, which wine follows.
#include <gtest/gtest.h>
#include <windows.h>
// aclapi.h and sddl.h need the definitions of windows.h first.
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "network/download_file.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/folder_protection.h"
#include "platform/held_file.h"
#include "platform/patient_file_ops.h"
#include "platform/utf16.h"
#include "tests/support/temp_files.h"

namespace {

using testing_support::readFile;
using testing_support::writeFile;

const char kTheirs[] = "someone else's file";

bool underWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

std::wstring wide(const std::string& path) {
    return platform::utf8ToUtf16(path);
}

// The owner and access list of the folder, as SDDL text, with the list's control flags.
struct ReadBack {
    std::string sddl;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    std::vector<std::string> entries;  // each entry: type, flags, mask, account
    std::string owner;
};

std::string sidText(PSID sid) {
    LPWSTR text = nullptr;
    if (!sid || !ConvertSidToStringSidW(sid, &text)) return "(none)";
    const std::string result = platform::utf16ToUtf8(text);
    LocalFree(text);
    return result;
}

ReadBack readBack(const std::string& folder) {
    ReadBack result;
    const HANDLE handle = CreateFileW(wide(folder).c_str(), READ_CONTROL,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return result;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &descriptor) == ERROR_SUCCESS) {
        LPWSTR text = nullptr;
        if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
                descriptor, SDDL_REVISION_1,
                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr)) {
            result.sddl = platform::utf16ToUtf8(text);
            LocalFree(text);
        }
        DWORD revision = 0;
        (void)GetSecurityDescriptorControl(descriptor, &result.control, &revision);
        result.owner = sidText(owner);
        for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
            void* entry = nullptr;
            if (!GetAce(dacl, i, &entry)) continue;
            const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
            char line[64];
            std::snprintf(line, sizeof line, "%u %u 0x%lx ", allowed->Header.AceType,
                          allowed->Header.AceFlags, static_cast<unsigned long>(allowed->Mask));
            result.entries.push_back(line +
                                     sidText(const_cast<DWORD*>(&allowed->SidStart)));
        }
        LocalFree(descriptor);
    }
    CloseHandle(handle);
    return result;
}

class WinDownloadFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folders on the way are made as the launcher makes them.
        network::makeParentDirectories(game_ + "\\file");
        ASSERT_TRUE(platform::pathExists(game_));
    }
    std::string path(const std::string& name) const { return root_.path() + "\\" + name; }

    testing_support::TempFolder root_;
    const std::string bmgame_ = path("BMGame");
    const std::string game_ = path("BMGame\\石沼传说");
};

TEST_F(WinDownloadFolder, FoldersTheLauncherMakesCarryTheProtectedList) {
    const std::string inheritable = std::to_string(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    for (const std::string& folder : {bmgame_, game_}) {
        SCOPED_TRACE(folder);
        const ReadBack back = readBack(folder);
        ASSERT_FALSE(back.sddl.empty());
        if (underWine()) {
            // Wine shows a list made from the Unix mode bits, owned by the user: it can show no
            // more than that nobody but the owner and the system may write there.
            for (const std::string& entry : back.entries) {
                if (entry.find("S-1-1-0") != std::string::npos) {
                    EXPECT_NE(entry.find(" 0x1200a9 "), std::string::npos) << back.sddl;
                }
            }
            continue;
        }
        EXPECT_TRUE(back.control & SE_DACL_PROTECTED) << back.sddl;
        EXPECT_EQ(back.owner, "S-1-5-32-544");
        const std::vector<std::string> expected = {
            "0 " + inheritable + " 0x1f01ff S-1-5-18",
            "0 " + inheritable + " 0x1f01ff S-1-5-32-544",
            "0 " + inheritable + " 0x1200a9 S-1-5-32-545",
        };
        // Nothing inherited: no entry carries INHERITED_ACE.
        EXPECT_EQ(back.entries, expected) << back.sddl;
        EXPECT_EQ(platform::folderWriters(folder), platform::FolderWriters::AdministratorsOnly);
    }
}

TEST_F(WinDownloadFolder, AFolderThatStandsThereKeepsItsPermissions) {
    const std::string before = readBack(root_.path()).sddl;
    EXPECT_FALSE(platform::makeProtectedDirectory(root_.path()));
    EXPECT_FALSE(platform::makeProtectedDirectory(game_));
    EXPECT_EQ(readBack(root_.path()).sddl, before);
    // The player's folder made before the launcher's own inside it: kept as it is.
    network::makeParentDirectories(path("BMGame\\石沼传说\\sub\\file"));
    EXPECT_EQ(readBack(root_.path()).sddl, before);
}

TEST_F(WinDownloadFolder, WhoMayWriteAFolderIsReadConservatively) {
    EXPECT_EQ(platform::folderWriters(path("missing")), platform::FolderWriters::Missing);
    writeFile(path("a file"), "x");
    EXPECT_EQ(platform::folderWriters(path("a file")), platform::FolderWriters::Others);
    // Under wine every folder is owned by the user, with the user's full control; the launcher
    // trusts its own account there, as both halves of its token run at one level.
    EXPECT_EQ(platform::folderWriters(game_), platform::FolderWriters::AdministratorsOnly);
    // Everyone may change it: under wine the list becomes mode 0777 and reads back as such.
    PSECURITY_DESCRIPTOR open = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;OICI;FA;;;WD)",
                                                                     SDDL_REVISION_1, &open,
                                                                     nullptr));
    const bool set =
        SetFileSecurityW(wide(game_).c_str(), DACL_SECURITY_INFORMATION, open) != 0;
    LocalFree(open);
    ASSERT_TRUE(set);
    EXPECT_EQ(platform::folderWriters(game_), platform::FolderWriters::Others);
}

// One call of the launcher on `file` in `folder`; true when it acted on the file.
struct Call {
    const char* name;
    std::function<bool(const std::string& folder, const std::string& file)> act;
};

bool opens(const std::string& file, platform::FileOpen mode) {
    std::FILE* stream = platform::openRegularFile(file, mode);
    if (!stream) return false;
    std::fputs("launcher bytes", stream);
    std::fclose(stream);
    return true;
}

const std::vector<Call>& calls() {
    static const std::vector<Call> all = {
        {"append", [](const std::string&,
                      const std::string& f) { return opens(f, platform::FileOpen::ReadAppend); }},
        {"replace", [](const std::string&,
                       const std::string& f) { return opens(f, platform::FileOpen::Replace); }},
        {"update", [](const std::string&,
                      const std::string& f) { return opens(f, platform::FileOpen::Update); }},
        {"existing", [](const std::string&,
                        const std::string& f) { return opens(f, platform::FileOpen::Existing); }},
        {"cut", [](const std::string&, const std::string& f) { return platform::truncateFile(f, 0); }},
        {"rename",
         [](const std::string& folder, const std::string& f) {
             return platform::renameFilePatiently(f, folder + "\\moved.exe") ==
                    platform::FileOpResult::Done;
         }},
        {"remove",
         [](const std::string&, const std::string& f) {
             return platform::removeFilePatiently(f) == platform::FileOpResult::Done;
         }},
        {"hold to start",
         [](const std::string&, const std::string& f) {
             std::unique_ptr<platform::HeldFile> held;
             return platform::HeldFile::hold(f, held) == platform::HoldResult::Held;
         }},
    };
    return all;
}

TEST_F(WinDownloadFolder, AHardLinkedFinalOrPartialFileIsRefusedAndNothingReachesTheOtherName) {
    platform::trustDownloadFolder(game_);
    for (const char* name : {"setup.exe", "1.0_p0.setup.exe.crdownload"}) {
        for (const Call& call : calls()) {
            SCOPED_TRACE(std::string(name) + ": " + call.name);
            const std::string theirs = path(std::string("theirs ") + call.name + name);
            writeFile(theirs, kTheirs);
            const std::string file = game_ + "\\" + name;
            ASSERT_TRUE(CreateHardLinkW(wide(file).c_str(), wide(theirs).c_str(), nullptr));

            EXPECT_FALSE(call.act(game_, file));
            EXPECT_EQ(readFile(theirs), kTheirs);
            EXPECT_TRUE(platform::isRegularFile(file));
            EXPECT_FALSE(platform::pathExists(game_ + "\\moved.exe"));
            ASSERT_TRUE(DeleteFileW(wide(file).c_str()));  // the test's own clean-up
        }
    }
    // The launcher's own file with one name is taken.
    const std::string own = game_ + "\\setup.exe";
    for (const Call& call : calls()) {
        SCOPED_TRACE(std::string("own: ") + call.name);
        writeFile(own, "packet");
        EXPECT_TRUE(call.act(game_, own));
        DeleteFileW(wide(own).c_str());
        DeleteFileW(wide(game_ + "\\moved.exe").c_str());
    }
}

// Run by tests/windows/linked_parent.sh, which names a folder holding "stage\BMGame", a Unix link
// to "..\elsewhere", and "elsewhere\石沼传说\setup.exe": the trusted folder's "BMGame" is moved
// away and "stage" put in place of its parent, so that the same path leads into "elsewhere".
TEST(WinLinkedParent, AFolderOnTheWayThatLeadsElsewhereIsRefused) {
    const char* stage = std::getenv("ORV_LINKED_PARENT_STAGE");
    if (!stage || !*stage) GTEST_SKIP() << "run by tests/windows/linked_parent.sh";
    const std::string base = stage;
    const std::string game = base + "\\game\\BMGame\\石沼传说";
    const std::string theirs = base + "\\elsewhere\\石沼传说\\setup.exe";
    ASSERT_EQ(readFile(theirs), kTheirs);
    for (const Call& call : calls()) {
        SCOPED_TRACE(call.name);
        network::makeParentDirectories(game + "\\file");
        platform::trustDownloadFolder(game);
        writeFile(game + "\\setup.exe", "packet");
        // Before the swap the launcher's own file is taken.
        std::unique_ptr<platform::HeldFile> held;
        ASSERT_EQ(platform::HeldFile::hold(game + "\\setup.exe", held), platform::HoldResult::Held);
        held.reset();
        ASSERT_TRUE(MoveFileW(wide(base + "\\game").c_str(), wide(base + "\\game.old").c_str()));
        ASSERT_TRUE(MoveFileW(wide(base + "\\stage").c_str(), wide(base + "\\game").c_str()));
        ASSERT_EQ(readFile(game + "\\setup.exe"), kTheirs);  // the path leads elsewhere now

        EXPECT_FALSE(call.act(game, game + "\\setup.exe"));
        EXPECT_EQ(readFile(theirs), kTheirs);
        EXPECT_FALSE(platform::pathExists(base + "\\elsewhere\\石沼传说\\moved.exe"));

        // Back as it was for the next call.
        ASSERT_TRUE(MoveFileW(wide(base + "\\game").c_str(), wide(base + "\\stage").c_str()));
        ASSERT_TRUE(MoveFileW(wide(base + "\\game.old").c_str(), wide(base + "\\game").c_str()));
    }
}

}  // namespace
