// The start preconditions as a table: free space against the release plus the margin, a disk
// that cannot be asked, no release, and the folder saved only when the run may start.
#include "app/start_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/disk_space.h"
#include "platform/text_conversion.h"
#include "tests/support/temp_files.h"
#include "update/folder_config.h"
#include "update/windows_directory.h"

namespace {

TEST(StartCheckTest, FreeSpaceAndReleaseDecideAndOnlyReadySavesTheFolder) {
    testing_support::TempFolder scratch;
    setWindowsDirectoryForTesting(scratch.path());
    // The chosen folder is stored in a file under DownloadTemp, and saving does not create that
    // directory.
    std::filesystem::create_directories(scratch.path() + "/Brinmoor/DownloadTemp");
    // The margin is 10 MiB and the limit is inclusive: a release of 1000 bytes needs 10486760
    // free, and 10486759 is one too few.
    const int64_t margin = 10485760;
    struct Case {
        const char* name;
        bool diskFound;
        int64_t available;
        // No value means there is no release, which differs from a release of 0 bytes.
        std::optional<int64_t> total;
        StartCheck expected;
    };
    const Case cases[] = {
        {"room for release and margin", true, 1000 + margin, 1000, StartCheck::Ready},
        {"one byte short", true, 999 + margin, 1000, StartCheck::NotEnoughSpace},
        {"plenty of room", true, int64_t{1} << 40, 1000, StartCheck::Ready},
        {"unknown free space", true, -1, 0, StartCheck::NotEnoughSpace},
        {"disk not found", false, int64_t{1} << 40, 1000, StartCheck::DiskNotFound},
        {"disk not found without release", false, 0, std::nullopt, StartCheck::DiskNotFound},
        {"no release", true, int64_t{1} << 40, std::nullopt, StartCheck::NothingToFetch},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = downloadFolder();
        // A new name per row keeps a folder saved by an earlier row from passing as this row's
        // result.
        const std::string folderUtf8 = scratch.path() + "/chosen" + std::to_string(index++);
        // The fake holds a reference to this row, so it is removed before the next one. When it
        // returns false, the byte count must not matter.
        platform::setFreeSpaceForTesting([&c](const std::string&, int64_t& bytes) {
            bytes = c.available;
            return c.diskFound;
        });
        EXPECT_EQ(checkStartAndSaveFolder(folderUtf8, c.total), c.expected);
        platform::setFreeSpaceForTesting(nullptr);
        if (c.expected == StartCheck::Ready) {
            // The setting reads back as ANSI but was passed in as UTF-8, so it is converted before
            // comparing. The other branch compares two ANSI values directly.
            EXPECT_EQ(ansiToUtf8(downloadFolder()), folderUtf8);
        } else {
            EXPECT_EQ(downloadFolder(), before);
        }
    }
    setWindowsDirectoryForTesting("");
}

}  // namespace
