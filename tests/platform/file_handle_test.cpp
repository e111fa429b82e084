// The handle a packet's partial file is written through: opened only on a regular file of its
// own (no symbolic link in its place, no second name), written and read at explicit offsets.
#include "platform/file_handle.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/temp_files.h"

namespace {

namespace fs = std::filesystem;
using platform::HandleOpen;
using platform::HandleRefusal;
using testing_support::readFile;
using testing_support::TempFolder;
using testing_support::writeFile;

// What stands at the partial file's place before it is opened, and what the open must answer.
TEST(FileHandleTest, OnlyARegularFileWithOneNameIsOpened) {
    enum class Place { Nothing, Regular, SymbolicLink, HardLink, Folder };
    struct Case {
        const char* name;
        Place place;
        HandleOpen mode;
        HandleRefusal refusal;
        const char* after;  // the partial file's bytes afterwards (nullptr: none there)
    };
    const Case cases[] = {
        {"a fresh file", Place::Nothing, HandleOpen::Keep, HandleRefusal::None, ""},
        {"nothing to open", Place::Nothing, HandleOpen::Existing, HandleRefusal::Missing, nullptr},
        {"a partial file kept", Place::Regular, HandleOpen::Keep, HandleRefusal::None, "partial"},
        {"a partial file cut", Place::Regular, HandleOpen::Replace, HandleRefusal::None, ""},
        {"a symbolic link", Place::SymbolicLink, HandleOpen::Keep, HandleRefusal::NotRegular,
         "someone else's"},
        {"a symbolic link, cut", Place::SymbolicLink, HandleOpen::Replace,
         HandleRefusal::NotRegular, "someone else's"},
        {"a hard link", Place::HardLink, HandleOpen::Keep, HandleRefusal::SecondLink,
         "someone else's"},
        {"a hard link, cut", Place::HardLink, HandleOpen::Replace, HandleRefusal::SecondLink,
         "someone else's"},
        {"a folder", Place::Folder, HandleOpen::Keep, HandleRefusal::Failed, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that what one case puts in place cannot stand in the way
        // of the next.
        TempFolder scratch;
        const std::string victim = scratch.file("victim");
        const std::string partial = scratch.file("1.0_p0.a.bin.crdownload");
        writeFile(victim, "someone else's");
        switch (c.place) {
            case Place::Nothing:
                break;
            case Place::Regular:
                writeFile(partial, "partial");
                break;
            case Place::SymbolicLink:
                fs::create_symlink(victim, partial);
                break;
            case Place::HardLink:
                fs::create_hard_link(victim, partial);
                break;
            case Place::Folder:
                fs::create_directory(partial);
                break;
        }
        std::shared_ptr<platform::FileHandle> handle;
        EXPECT_EQ(platform::openWriteHandle(partial, c.mode, &handle), c.refusal);
        // A handle comes back exactly when the open is not refused, so callers may go by either.
        EXPECT_EQ(handle != nullptr, c.refusal == HandleRefusal::None);
        handle.reset();
        // Read back in every case, because a Replace that cut the file before checking it would
        // have emptied the victim through either kind of link.
        EXPECT_EQ(readFile(victim), "someone else's");
        // Has to come first: the folder case has no expected bytes either, and would otherwise
        // land in the last branch, which wants nothing at this place.
        if (c.place == Place::Folder) {
            EXPECT_TRUE(fs::is_directory(partial));
        } else if (c.after) {
            // For both kinds of link this reads the victim's bytes through the partial file's
            // name, hence "someone else's" in those rows.
            EXPECT_EQ(readFile(partial), c.after);
        } else {
            // Existing must not create the file. symlink_status looks at the name itself, so even
            // a dangling link would count as something there.
            EXPECT_FALSE(fs::exists(fs::symlink_status(partial)));
        }
    }
}

TEST(FileHandleTest, WritesAndReadsAtTheirOwnOffsetsAndCuts) {
    TempFolder scratch;
    const std::string path = scratch.file("1.0_p0.a.bin.crdownload");
    std::shared_ptr<platform::FileHandle> file;
    ASSERT_EQ(platform::openWriteHandle(path, HandleOpen::Keep, &file), HandleRefusal::None);
    int error = 0;
    // Out of order, as transfers of separate ranges write: no shared position.
    ASSERT_TRUE(file->writeAt(6, "world", 5, &error));
    // Fills the gap in front of the first write exactly: bytes 0 to 5 here, 6 to 10 from before,
    // so the size is 6 + 5 = 11.
    ASSERT_TRUE(file->writeAt(0, "hello ", 6, &error));
    EXPECT_EQ(file->size(), 11);
    char read[16] = {};
    // Asks for 16 bytes with only 5 left before the end: the result is the count really read, not
    // an error.
    EXPECT_EQ(file->readAt(6, read, sizeof read), 5);
    EXPECT_EQ(std::string(read, 5), "world");
    // Offset 11 is the end of the file, which reads as 0 bytes.
    EXPECT_EQ(file->readAt(11, read, sizeof read), 0);
    EXPECT_TRUE(file->flushData());
    // Keeps bytes 0 to 4, so the space and "world" go and "hello" stays.
    ASSERT_TRUE(file->truncate(5));
    EXPECT_EQ(file->size(), 5);
    file.reset();
    EXPECT_EQ(readFile(path), "hello");
}

TEST(FileHandleTest, TheSeamFailsEveryWriteAsAFullVolumeWould) {
    TempFolder scratch;
    std::shared_ptr<platform::FileHandle> file;
    ASSERT_EQ(platform::openWriteHandle(scratch.file("f"), HandleOpen::Keep, &file),
              HandleRefusal::None);
    // Set after the open, so the fake has to reach a handle that is already in use.
    platform::FileHandleFakes full;
    full.failWritesWith = ENOSPC;
    platform::setFileHandlesForTesting(full);
    int error = 0;
    EXPECT_FALSE(file->writeAt(0, "x", 1, &error));
    // Put back before the remaining checks: the setting is not tied to this handle and would
    // otherwise carry over into later tests.
    platform::setFileHandlesForTesting({});
    EXPECT_EQ(error, ENOSPC);
    // The refused write left nothing behind, not even a longer file.
    EXPECT_EQ(file->size(), 0);
}

}  // namespace
