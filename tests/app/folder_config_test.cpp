/*
 * Checks how the chosen download folder is kept in a small JSON file, and which folder is used
 * when that file gives no answer. The fixture points the Windows directory at a new temporary
 * folder, so the paths under test resolve inside it, and removes the tree afterwards. Tests either
 * write raw bytes and ask for the folder, or save a folder and compare the stored bytes. The path
 * joining test at the end needs no fixture.
 */
#include "app/folder_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/text_conversion.h"
#include "app/windows_directory.h"

namespace {

std::string readAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    // A missing file gives an empty string here, the same as an empty file, because a failed
    // insertion throws nothing.
    content << file.rdbuf();
    return content.str();
}

void writeAll(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

class FolderConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/orv-folders-XXXXXX";
        root = mkdtemp(pattern);
        setWindowsDirectoryForTesting(root);
        // mkdir makes one level per call, so the parent comes first. The JSON file is not created,
        // so a test starts without one.
        mkdir((root + "/Brinmoor").c_str(), 0755);
        mkdir((root + "/Brinmoor/DownloadTemp").c_str(), 0755);
        folderFile = root + "/Brinmoor/DownloadTemp/OrvDownPath.json";
    }
    void TearDown() override {
        std::string command = "rm -rf '" + root + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        setWindowsDirectoryForTesting("");
    }

    std::string defaultFolder() const { return root + "/BMGame/" + utf8ToAnsi("石沼传说"); }

    std::string root;
    std::string folderFile;
};

TEST_F(FolderConfigTest, FoldersAreBuiltOnTheDataDirectory) {
    EXPECT_EQ(downloadTempFolder(), root + "/Brinmoor/DownloadTemp/");
    EXPECT_EQ(downloadFileFolder(), root + "/Brinmoor/DownloadFile/");
    EXPECT_EQ(downloadFolder(), defaultFolder());  // no file yet
}

TEST_F(FolderConfigTest, UnusableFilesGiveTheDefaultFolder) {
    struct Case {
        const char* content;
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
        {"{\"downPath\":42}", "42"},
        {"{\"downPath\":true}", "true"},
        {"// kept comment\n{\"downPath\":\"/games/x/\"}\n", "/games/x/"},
        {"{\"downPath\":\"/games\"}\n", "/games"},
        {"{\"downPath\":\"/games\"}\r\n", "/games"},
    };
    for (const Case& c : cases) {
        writeAll(folderFile, c.content);
        // In these rows text, numbers and booleans count as a folder, so 42 becomes "42", while
        // null, arrays, objects and empty text fall back. A trailing slash is kept as written.
        EXPECT_EQ(downloadFolder(), c.expected ? std::string(c.expected) : defaultFolder())
            << c.content;
    }
}

TEST_F(FolderConfigTest, SaveWritesCompactJsonWithCrLf) {
    saveDownloadFolder("D:\\Games");
    std::string bytes = readAll(folderFile);
    EXPECT_EQ(bytes, "{\"downPath\":\"D:\\\\Games\"}\r\n");
    // Two braces, 10 bytes of quoted key, a colon, 11 bytes of quoted value with its doubled
    // backslash, and CR LF make 26.
    EXPECT_EQ(bytes.size(), 26u);
    EXPECT_EQ(downloadFolder(), "D:\\Games");
}

TEST_F(FolderConfigTest, SaveEscapesQuotesAndControlCharacters) {
    saveDownloadFolder("/a\"b\tc\x01");
    EXPECT_EQ(readAll(folderFile), "{\"downPath\":\"/a\\\"b\\tc\\u0001\"}\r\n");
    EXPECT_EQ(downloadFolder(), "/a\"b\tc\x01");
}

TEST_F(FolderConfigTest, ChineseFolderIsStoredAsUtf8AndReadBack) {
    const std::string folder = "/home/玩家/游戏/石沼传说";
    saveDownloadFolder(folder);
    EXPECT_EQ(readAll(folderFile), "{\"downPath\":\"" + folder + "\"}\r\n");
    // Saving takes UTF-8 and reading returns the ANSI form, so the two sides differ by one
    // conversion.
    EXPECT_EQ(downloadFolder(), utf8ToAnsi(folder));
}

TEST_F(FolderConfigTest, EmptySaveLeavesTheFileAlone) {
    saveDownloadFolder("/kept");
    saveDownloadFolder("");
    EXPECT_EQ(readAll(folderFile), "{\"downPath\":\"/kept\"}\r\n");
}

TEST_F(FolderConfigTest, SaveWithoutTheTemporaryFolderWritesNothing) {
    std::string command = "rm -rf '" + root + "/Brinmoor'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The save must not recreate the missing folders, which the stat below confirms.
    saveDownloadFolder("/somewhere");
    EXPECT_EQ(downloadFolder(), defaultFolder());
    struct stat st;
    EXPECT_NE(stat((root + "/Brinmoor").c_str(), &st), 0);
}

TEST(JoinPath, JoinsWithOneSeparator) {
    EXPECT_EQ(joinPath("/games", "a.pak"), "/games/a.pak");
    EXPECT_EQ(joinPath("/games/", "a.pak"), "/games/a.pak");
    // An empty folder adds no separator, since "/a.pak" would point at the root.
    EXPECT_EQ(joinPath("", "a.pak"), "a.pak");
}

}  // namespace
