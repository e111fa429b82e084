// A transfer's lease on a file: it writes only inside its range, less the spans whose bytes are
// in place already, and starts the file over only when its owner gave it that right. The files
// lie in a folder named as the default download folder is.
#include "network/file_lease.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_handle.h"
#include "platform/files.h"
#include "tests/support/temp_files.h"

namespace {

using network::FileLease;
using testing_support::readFile;
using testing_support::writeFile;

// Each test gets a fresh 100-byte file of dots and one shared write handle to it. The leases write
// through the handle while the checks read the file back by path, so they compare what reached the
// file, not what a lease reports.
class FileLeaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string bmgame = scratch_.path() + platform::kPathSeparator + "BMGame";
        ASSERT_TRUE(platform::makeDirectory(bmgame));
        ASSERT_TRUE(platform::makeDirectory(bmgame + platform::kPathSeparator + "石沼传说"));
        path_ = bmgame + platform::kPathSeparator + "石沼传说" + platform::kPathSeparator +
                "1.0_p0.a.bin.crdownload";
        // The file is filled before it is opened, and Keep must leave those bytes alone: the tests
        // count on 100 dots at the start.
        writeFile(path_, std::string(100, '.'));
        ASSERT_EQ(platform::openWriteHandle(path_, platform::HandleOpen::Keep, &file_),
                  platform::HandleRefusal::None);
    }

    testing_support::TempFolder scratch_;
    std::string path_;
    // Declared after scratch_, so the fixture lets go of its handle before the folder object is
    // destroyed.
    std::shared_ptr<platform::FileHandle> file_;
};

TEST_F(FileLeaseTest, AWriteOutsideTheMaskIsRefusedWithNothingWritten) {
    // Bytes 20..79, less 40..49 (a verified piece on the run's way).
    FileLease lease(file_, 20, 80, {{40, 49}});
    struct Case {
        const char* name;
        int64_t offset;
        size_t length;
        bool written;
    };
    const Case cases[] = {
        {"its first bytes", 20, 20, true},
        {"its last bytes", 50, 30, true},
        {"one byte before it", 19, 2, false},
        {"one byte past its end", 79, 2, false},
        {"into the kept span", 35, 6, false},
        {"across the kept span", 39, 12, false},
        {"wholly past it", 100, 5, false},
    };
    // The cases share one file and earlier writes stay in it, so each compares with the content
    // just before its own write. A refusal is all or nothing: 35 with length 6 covers 35..40 and
    // is refused for byte 40 alone, with 35..39 left as they were.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = readFile(path_);
        const std::string bytes(c.length, 'x');
        int error = 0;
        EXPECT_EQ(lease.write(c.offset, reinterpret_cast<const unsigned char*>(bytes.data()),
                              bytes.size(), &error),
                  c.written);
        std::string expected = before;
        if (c.written) {
            expected.replace(static_cast<size_t>(c.offset), c.length, bytes);
        } else {
            EXPECT_EQ(error, network::kOutsideLease);
        }
        EXPECT_EQ(readFile(path_), expected);
    }
}

TEST_F(FileLeaseTest, OnlyALeaseWithTheOwnersRightStartsTheFileOver) {
    FileLease ranged(file_, 20, 80);
    EXPECT_FALSE(ranged.startOver());
    EXPECT_EQ(readFile(path_), std::string(100, '.'));

    int cuts = 0;
    // The callback is the owner's right to start over, and it does the cutting itself; ranged has
    // none, so its startOver fails and leaves the file alone.
    FileLease whole(file_, 100, 200, {}, [&] {
        ++cuts;
        return file_->truncate(0);
    });
    int error = 0;
    const unsigned char page[] = "<html>";
    EXPECT_FALSE(whole.write(0, page, 6, &error));  // the partial file's bytes are not its own
    EXPECT_EQ(readFile(path_), std::string(100, '.'));
    ASSERT_TRUE(whole.startOver());
    EXPECT_EQ(cuts, 1);
    // Starting over moves the lease's start from 100 to 0, so the same write that was refused
    // above now succeeds.
    EXPECT_EQ(whole.first(), 0);
    // Six bytes leave out the literal's closing null.
    EXPECT_TRUE(whole.write(0, page, 6, &error));
    EXPECT_EQ(readFile(path_), "<html>");
}

TEST_F(FileLeaseTest, AReleasedLeaseWritesAndReadsNothing) {
    FileLease lease(file_, 0, 100);
    // The fixture still holds the handle, so the refusals below come from the lease and not from a
    // closed file.
    lease.release();
    int error = 0;
    const unsigned char byte = 'x';
    EXPECT_FALSE(lease.write(0, &byte, 1, &error));
    unsigned char read = 0;
    EXPECT_EQ(lease.read(0, &read, 1), -1);
    EXPECT_EQ(readFile(path_), std::string(100, '.'));
}

}  // namespace
