#include "update/folder_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/code_page.h"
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

TEST_F(FolderConfigTest, FilesOfEveryVersionAreRead) {
    // A folder is read back as the same characters whichever version wrote the file: UTF-8 bytes
    // (this version and those before it), \u escapes (any JSON writer), or the ANSI code page of
    // early versions (GBK on Chinese Windows), which is no valid UTF-8.
    struct Case {
        const char* name;
        std::string value;  // as it stands in the file, between the quotes
        std::string utf8;
    } cases[] = {
        {"utf-8", "D:\\\\游戏\\\\石沼传说", "D:\\游戏\\石沼传说"},
        {"escaped", "D:\\\\\\u6e38\\u620f\\\\\\u77f3\\u6cbc\\u4f20\\u8bf4", "D:\\游戏\\石沼传说"},
        {"escaped beyond the basic plane", "D:\\\\\\ud83c\\udfae", "D:\\\xf0\x9f\x8e\xae"},
    };
    for (const Case& c : cases) {
        writeFile(folderFile, "{\"downPath\":\"" + c.value + "\"}\r\n");
        EXPECT_EQ(ansiToUtf8(downloadFolder()), c.utf8) << c.name;
    }
}

TEST_F(FolderConfigTest, AFolderInTheAnsiCodePageOfEarlyVersionsIsReadInIt) {
    // The same folder in the legacy code page of the system the test runs on.
    struct Case {
        const char* codePage;
        std::string stored;
        std::string utf8;
    } cases[] = {
        {"GBK", "D:\\\xd3\xce\xcf\xb7\\\xd5\x5c", "D:\\游戏\\誠"},
        {"Big5", "D:\\\xb9\x43\xc0\xb8\\\xb3\x5c", "D:\\遊戲\\許"},
        {"1252",
         "D:\\Caf\xe9 \xdc"
         "ber",
         "D:\\Café Über"},
    };
    bool tested = false;
    for (const Case& c : cases) {
        if (platform::codePageToUtf8(c.stored) != c.utf8) continue;  // another code page
        tested = true;
        std::string escaped;  // the backslashes doubled, as JSON wants them
        for (char ch : c.stored) escaped += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
        writeFile(folderFile, "{\"downPath\":\"" + escaped + "\"}\r\n");
        EXPECT_EQ(ansiToUtf8(downloadFolder()), c.utf8) << c.codePage;
        // Files are joined on characters: the folder's last byte 0x5C is no separator.
        EXPECT_EQ(ansiToUtf8(joinPath(downloadFolder(), "a.pak")),
                  c.utf8 + platform::kPathSeparator + "a.pak")
            << c.codePage;
    }
    if (!tested) {
        // A UTF-8 system: early versions stored the bytes as they are, and they are read so.
        const std::string stored = "/games/\xd3\xce\xcf\xb7";
        writeFile(folderFile, "{\"downPath\":\"" + stored + "\"}\r\n");
        EXPECT_EQ(downloadFolder(), stored);
    }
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

TEST(JoinPath, JoinsOnCharactersNotBytes) {
    // Folders ending in characters whose GBK or Big5 form ends in the byte of a backslash (誠,
    // 許), in the program's own text.
    for (const char* folder : {"/games/誠", "/games/許功蓋", "/games/石沼传说"}) {
        EXPECT_EQ(ansiToUtf8(joinPath(utf8ToAnsi(native(folder)), "a.pak")),
                  native(std::string(folder) + "/a.pak"))
            << folder;
    }
}

// Where the release goes for a chosen folder: the folder itself unless others may change it, then
// the game's subfolder, which is refused when it stands there already and others may change it.
// The default folder follows the same rule: someone may have made it before the launcher did.
TEST(DecideDownloadFolder, TheGameSubfolderWhereOthersMayWrite) {
    using platform::FolderWriters;
    const FolderWriters M = FolderWriters::Missing, A = FolderWriters::AdministratorsOnly,
                        O = FolderWriters::Others;
    for (const std::string& chosen :
         {native("/data/games"), native("/windows/BMGame/") + utf8ToAnsi("石沼传说")}) {
        const std::string sub = joinPath(chosen, "石沼传说");
        struct Row {
            FolderWriters chosenWriters;
            FolderWriters subfolderWriters;
            DownloadFolderDecision expected;
        };
        const Row rows[] = {
            {M, M, {chosen, false}},  // made by the launcher, protected
            {A, M, {chosen, false}},
            {A, O, {chosen, false}},  // the subfolder is not used at all
            {O, M, {sub, false}},     // made by the launcher, protected
            {O, A, {sub, false}},     // made by an earlier run
            {O, O, {sub, true}},      // someone else's folder of that name: nothing in it
        };
        for (const Row& row : rows) {
            EXPECT_EQ(decideDownloadFolder(chosen, row.chosenWriters, row.subfolderWriters,
                                           "石沼传说"),
                      row.expected)
                << chosen << " " << static_cast<int>(row.chosenWriters) << " "
                << static_cast<int>(row.subfolderWriters);
        }
    }
    // A drive's root keeps one separator.
    EXPECT_EQ(decideDownloadFolder(native("/"), O, M, "石沼传说").folder, native("/石沼传说"));
    EXPECT_EQ(decideDownloadFolder("", O, M, "石沼传说").folder, "");
}

TEST_F(FolderConfigTest, TheGameFolderNameIsTheDefaultFoldersLastPart) {
    EXPECT_EQ(joinPath(joinPath(root, "BMGame"), gameFolderName()), defaultFolder());
}

}  // namespace
