// The file calls that write, cut, rename or size the launcher's files never follow a symbolic
// link standing in the file's place; a link among the folders (a download folder that is itself
// a link) is followed as before.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "tests/support/temp_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::TempFolder;
using testing_support::writeFile;

// Starts each test with a regular file and a symbolic link to it under a partial file's name. A
// call that wrongly follows the link therefore shows up as a change to the target.
class FileLinksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        writeFile(target_, "someone else's file");
        fs::create_symlink(target_, link_);
    }
    // The link is still there and its target untouched.
    void expectUntouched() {
        // is_symlink judges the name itself while readFile goes through it, so together they
        // notice both a replaced link and a changed target.
        EXPECT_TRUE(fs::is_symlink(link_));
        EXPECT_EQ(readFile(target_), "someone else's file");
    }

    // Must stay the first member: members are initialised in the order of declaration, and the two
    // paths below are built from it.
    TempFolder scratch_;
    const std::string target_ = scratch_.file("target");
    const std::string link_ = scratch_.file("1.0_p0.a.bin.crdownload");
};

TEST_F(FileLinksTest, OpeningForAppendOrReplaceRefusesALink) {
    EXPECT_EQ(platform::openRegularFile(link_, platform::FileOpen::ReadAppend), nullptr);
    // Checked after each call rather than once at the end, so a failure tells which open mode did
    // the damage.
    expectUntouched();
    EXPECT_EQ(platform::openRegularFile(link_, platform::FileOpen::Replace), nullptr);
    expectUntouched();
}

TEST_F(FileLinksTest, CuttingRenamingAndSizingRefuseALink) {
    EXPECT_FALSE(platform::truncateFile(link_, 0));
    expectUntouched();
    EXPECT_FALSE(platform::renameFile(link_, scratch_.file("a.bin")));
    expectUntouched();
    // Neither the target nor the link itself may turn up under the new name.
    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch_.file("a.bin"))));
    // Following the link would give 19, the length of the target's text.
    EXPECT_EQ(platform::fileSize(link_), -1);
    EXPECT_FALSE(platform::isRegularFile(link_));
}

TEST_F(FileLinksTest, ALinkAsRenameTargetIsReplacedItself) {
    writeFile(scratch_.file("partial"), "packet bytes");
    ASSERT_TRUE(platform::renameFile(scratch_.file("partial"), link_));
    // Here the link stands at the destination, not the source: the rename replaces that name, so
    // the packet's bytes must not end up in the old target.
    EXPECT_FALSE(fs::is_symlink(link_));
    EXPECT_EQ(readFile(link_), "packet bytes");
    EXPECT_EQ(readFile(target_), "someone else's file");
}

TEST_F(FileLinksTest, RemoveLinkInPlaceRemovesOnlyALink) {
    writeFile(scratch_.file("regular"), "mine");
    // False means that no link was removed, which covers a regular file as well as a name where
    // nothing stands.
    EXPECT_FALSE(platform::removeLinkInPlace(scratch_.file("regular")));
    EXPECT_EQ(readFile(scratch_.file("regular")), "mine");
    EXPECT_FALSE(platform::removeLinkInPlace(scratch_.file("missing")));

    EXPECT_TRUE(platform::removeLinkInPlace(link_));
    EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
    EXPECT_EQ(readFile(target_), "someone else's file");
    // A dangling link and a link to a folder go the same way.
    fs::create_symlink(scratch_.file("nowhere"), scratch_.file("dangling"));
    // A check that followed the link would find nothing behind it and take the name for missing.
    EXPECT_TRUE(platform::removeLinkInPlace(scratch_.file("dangling")));
    fs::create_directory(scratch_.file("dir"));
    fs::create_directory_symlink(scratch_.file("dir"), scratch_.file("dir-link"));
    EXPECT_TRUE(platform::removeLinkInPlace(scratch_.file("dir-link")));
    // Only the link goes; the folder it led to stays.
    EXPECT_TRUE(fs::is_directory(scratch_.file("dir")));
}

TEST_F(FileLinksTest, RegularFilesOpenAsBeforeAlsoInAFolderThatIsALink) {
    fs::create_directory(scratch_.file("real-folder"));
    fs::create_directory_symlink(scratch_.file("real-folder"), scratch_.file("chosen-folder"));
    const std::string path = scratch_.file("chosen-folder") + "/file";

    // Nothing stands at this path yet, so Replace also has to create the file.
    std::FILE* file = platform::openRegularFile(path, platform::FileOpen::Replace);
    ASSERT_NE(file, nullptr);
    std::fputs("abc", file);
    std::fclose(file);
    // Keeps the "abc" already there and writes behind it, which gives "abcdef" and a size of 6.
    file = platform::openRegularFile(path, platform::FileOpen::ReadAppend);
    ASSERT_NE(file, nullptr);
    std::fputs("def", file);
    std::fclose(file);
    EXPECT_EQ(readFile(scratch_.file("real-folder") + "/file"), "abcdef");
    EXPECT_EQ(platform::fileSize(path), 6);

    // Replace starts from an empty file.
    file = platform::openRegularFile(path, platform::FileOpen::Replace);
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_EQ(platform::fileSize(path), 0);
    // Cutting a file that is already empty still counts as success.
    EXPECT_TRUE(platform::truncateFile(path, 0));
    EXPECT_TRUE(platform::renameFile(path, scratch_.file("chosen-folder") + "/renamed"));
    // Looked up through the real folder, which shows that the rename went through the folder link
    // and left a regular file there.
    EXPECT_TRUE(platform::isRegularFile(scratch_.file("real-folder") + "/renamed"));
}

}  // namespace
