// Where the release goes on Windows, end to end: the folder's owner and access list as the system
// reads them, the decision, and the opens in the folder. The default folder (…\BMGame\石沼传说)
// the launcher made stays the download folder; one that someone else made open to others before
// the launcher, like any chosen folder open to others, gets the game's subfolder; and a folder that
// was not there when it was decided on, but open to others by the time the launcher comes to make
// it, has nothing written into it.
// Under wine every folder is owned by the user, whom the launcher trusts there (both halves of its
// token run at one level), and a list granting Everyone full control becomes mode 0777, read back
// as Everyone with write access: the same rows hold under wine and on Windows.
#include <gtest/gtest.h>
#include <windows.h>
// sddl.h needs the definitions of windows.h first.
#include <sddl.h>

#include <cstdio>
#include <string>

#include "network/download_file.h"
#include "platform/files.h"
#include "platform/folder_protection.h"
#include "platform/utf16.h"
#include "tests/support/temp_files.h"
#include "update/folder_config.h"
#include "update/windows_directory.h"

namespace {

// Makes `folder` (and its parents) as another program would, then gives Everyone full control of
// it, as a folder someone else made for the launcher to find.
void makeOpenToEveryone(const std::string& folder) {
    network::makeParentDirectories(folder + "\\file");
    ASSERT_TRUE(platform::pathExists(folder));
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"D:(A;OICI;FA;;;WD)", SDDL_REVISION_1, &descriptor, nullptr));
    const bool set = SetFileSecurityW(platform::utf8ToUtf16(folder).c_str(),
                                      DACL_SECURITY_INFORMATION, descriptor) != 0;
    LocalFree(descriptor);
    ASSERT_TRUE(set);
    ASSERT_EQ(platform::folderWriters(folder), platform::FolderWriters::Others);
}

// True when the launcher may write `name` in `folder`, as the download run opens its files.
bool writes(const std::string& folder, const std::string& name) {
    const std::string file = joinPath(folder, name);
    network::makeParentDirectories(file);
    std::FILE* stream = platform::openRegularFile(file, platform::FileOpen::Replace);
    if (!stream) return false;
    std::fputs("packet", stream);
    std::fclose(stream);
    return true;
}

class WinDownloadFolderChoice : public ::testing::Test {
  protected:
    void SetUp() override {
        setWindowsDirectoryForTesting(root_.path());
        network::makeParentDirectories(root_.path() + "\\Brinmoor\\DownloadTemp\\file");
    }
    void TearDown() override { setWindowsDirectoryForTesting(""); }

    testing_support::TempFolder root_;
    const std::string bmgame_ = root_.path() + "\\BMGame";
    const std::string default_ = bmgame_ + "\\" + gameFolderName();
};

TEST_F(WinDownloadFolderChoice, TheDefaultFolderTheLauncherMadeStaysTheDownloadFolder) {
    network::makeParentDirectories(default_ + "\\file");
    EXPECT_EQ(platform::folderWriters(default_), platform::FolderWriters::AdministratorsOnly);
    EXPECT_EQ(downloadFolder(), default_);
    EXPECT_TRUE(writes(downloadFolder(), "setup.exe"));
}

TEST_F(WinDownloadFolderChoice, ADefaultFolderSomeoneElseLeftOpenGetsTheGameSubfolder) {
    makeOpenToEveryone(default_);
    const std::string sub = default_ + "\\" + gameFolderName();
    EXPECT_EQ(downloadFolder(), sub);
    EXPECT_EQ(chosenDownloadFolder(), default_);
    EXPECT_TRUE(writes(downloadFolder(), "setup.exe"));
    EXPECT_EQ(platform::folderWriters(sub), platform::FolderWriters::AdministratorsOnly);
}

TEST_F(WinDownloadFolderChoice, AChosenFolderOpenToOthersGetsTheGameSubfolderUnlessThatIsOpenToo) {
    const std::string chosen = root_.path() + "\\游戏";
    makeOpenToEveryone(chosen);
    saveDownloadFolder(chosen);
    EXPECT_EQ(downloadFolder(), chosen + "\\" + gameFolderName());
    EXPECT_TRUE(writes(downloadFolder(), "setup.exe"));

    // Its game folder made open to others beforehand: nothing is written into it.
    const std::string other = root_.path() + "\\别的游戏";
    makeOpenToEveryone(other);
    makeOpenToEveryone(other + "\\" + gameFolderName());
    EXPECT_EQ(downloadFolderFor(other), other + "\\" + gameFolderName());
    EXPECT_FALSE(writes(downloadFolderFor(other), "setup.exe"));
}

TEST_F(WinDownloadFolderChoice, AFolderMadeOpenBetweenTheDecisionAndItsMakingIsRefused) {
    const std::string chosen = root_.path() + "\\新游戏";
    ASSERT_EQ(platform::folderWriters(chosen), platform::FolderWriters::Missing);
    EXPECT_EQ(downloadFolderFor(chosen), chosen);  // to be made by the launcher
    makeOpenToEveryone(chosen);                     // someone else was first
    EXPECT_FALSE(writes(chosen, "setup.exe"));
    EXPECT_FALSE(platform::pathExists(chosen + "\\setup.exe") &&
                 platform::fileSize(chosen + "\\setup.exe") > 0);

    // One the launcher made itself after the same decision is written as usual.
    const std::string made = root_.path() + "\\新游戏二";
    EXPECT_EQ(downloadFolderFor(made), made);
    EXPECT_TRUE(writes(made, "setup.exe"));
}

}  // namespace
