#include "update/folder_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/text_conversion.h"
#include "tests/support/temp_files.h"
#include "update/windows_directory.h"

namespace {

using testing_support::readFile;
using testing_support::writeFile;

// `path` with every '/' turned into the platform's separator, as the launcher builds folders.
std::string native(std::string path) {
    for (char& c : path) {
        if (c == '/') c = platform::kPathSeparator;
    }
    return path;
}

class FolderConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setWindowsDirectoryForTesting(root);
        std::filesystem::create_directories(root + "/Brinmoor/DownloadTemp");
        folderFile = root + "/Brinmoor/DownloadTemp/OrvDownPath.json";
    }
    void TearDown() override { setWindowsDirectoryForTesting(""); }

    std::string defaultFolder() const { return root + native("/BMGame/") + utf8ToAnsi("石沼传说"); }

    testing_support::TempFolder scratch;
    const std::string root = scratch.path();
    std::string folderFile;
};

TEST_F(FolderConfigTest, FoldersAreBuiltOnTheDataDirectory) {
    EXPECT_EQ(downloadTempFolder(), root + native("/Brinmoor/DownloadTemp/"));
    EXPECT_EQ(downloadFileFolder(), root + native("/Brinmoor/DownloadFile/"));
    EXPECT_EQ(downloadFolder(), defaultFolder());  // no file yet
}

TEST_F(FolderConfigTest, UnusableFilesGiveTheDefaultFolder) {
    struct Case {
        std::string content;
        const char* expected;  // nullptr: the default folder
    } cases[] = {
        {"not json at all", nullptr},
        {"[]", nullptr},
        {"{}", nullptr},
        {"{\"downPath\":\"\"}", nullptr},
        {"{\"downPath\":null}", nullptr},
        {"{\"downPath\":[\"/x\"]}", nullptr},
        {"{\"downPath\":{\"a\":1}}", nullptr},
        {"\"/just/a/string\"", nullptr},
        // Nested past the JSON reader's limit, where it throws: still just an unusable file.
        {"{\"downPath\":" + std::string(5000, '['), nullptr},
        {std::string(5000, '[') + std::string(5000, ']'), nullptr},
        {"{\"downPath\":42}", "42"},
        {"{\"downPath\":true}", "true"},
        {"// kept comment\n{\"downPath\":\"/games/x/\"}\n", "/games/x/"},
        {"{\"downPath\":\"/games\"}\n", "/games"},
        {"{\"downPath\":\"/games\"}\r\n", "/games"},
    };
    for (const Case& c : cases) {
        writeFile(folderFile, c.content);
        EXPECT_EQ(downloadFolder(), c.expected ? std::string(c.expected) : defaultFolder())
            << c.content.substr(0, 40);
    }
}

TEST_F(FolderConfigTest, SaveWritesCompactJsonWithCrLf) {
    saveDownloadFolder("D:\\Games");
    std::string bytes = readFile(folderFile);
    EXPECT_EQ(bytes, "{\"downPath\":\"D:\\\\Games\"}\r\n");
    EXPECT_EQ(bytes.size(), 26u);
    EXPECT_EQ(downloadFolder(), "D:\\Games");
}

TEST_F(FolderConfigTest, SaveEscapesQuotesAndControlCharacters) {
    saveDownloadFolder("/a\"b\tc\x01");
    EXPECT_EQ(readFile(folderFile), "{\"downPath\":\"/a\\\"b\\tc\\u0001\"}\r\n");
    EXPECT_EQ(downloadFolder(), "/a\"b\tc\x01");
}

TEST_F(FolderConfigTest, ChineseFolderIsStoredAsUtf8AndReadBack) {
    const std::string folder = "/home/玩家/游戏/石沼传说";
    saveDownloadFolder(folder);
    EXPECT_EQ(readFile(folderFile), "{\"downPath\":\"" + folder + "\"}\r\n");
    EXPECT_EQ(downloadFolder(), utf8ToAnsi(folder));
}

TEST_F(FolderConfigTest, EmptySaveLeavesTheFileAlone) {
    saveDownloadFolder("/kept");
    saveDownloadFolder("");
    EXPECT_EQ(readFile(folderFile), "{\"downPath\":\"/kept\"}\r\n");
}

TEST_F(FolderConfigTest, SaveWithoutTheTemporaryFolderWritesNothing) {
    std::filesystem::remove_all(root + "/Brinmoor");
    saveDownloadFolder("/somewhere");
    EXPECT_EQ(downloadFolder(), defaultFolder());
    EXPECT_FALSE(std::filesystem::exists(root + "/Brinmoor"));
}

TEST(JoinPath, JoinsWithOneSeparator) {
    EXPECT_EQ(joinPath(native("/games"), "a.pak"), native("/games/a.pak"));
    EXPECT_EQ(joinPath(native("/games/"), "a.pak"), native("/games/a.pak"));
    EXPECT_EQ(joinPath("", "a.pak"), "a.pak");
}

}  // namespace
