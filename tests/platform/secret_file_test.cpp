// Files that hold a secret on POSIX: created new with mode 0600 whatever the umask, never
// through a link, and read back whole.
#include "platform/secret_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/scoped_umask.h"
#include "tests/support/temp_files.h"

namespace {

using testing_support::readFile;
using testing_support::TempFolder;
using testing_support::writeFile;

using Umask = testing_support::ScopedUmask;

TEST(SecretFile, IsCreatedForItsOwnerAloneWhateverTheUmask) {
    TempFolder folder;
    // No bits masked, the common mask, and one for the owner alone. A file created with 0666 would
    // come out as 0666, 0644 and 0600, so the first two would reveal a mode left to the umask.
    for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        // to_string writes the mask in decimal, so the files are key0, key18 and key63. They must
        // differ, because an existing file is refused.
        const std::string path = folder.file("key" + std::to_string(mask));
        {
            Umask scoped(mask);
            ASSERT_EQ(platform::createSecretFile(path, "the key\n"),
                      platform::SecretFileWrite::Written);
        }
        struct stat info {};
        // lstat does not follow links, so a link at the path could not pass for a regular file.
        ASSERT_EQ(lstat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        // 07777 takes in the set-id and sticky bits too, which must be off as well.
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_EQ(readFile(path), "the key\n");
    }
}

TEST(SecretFile, RefusesWhateverStandsAtThePathAndChangesNothing) {
    TempFolder folder;
    const std::string victim = folder.file("victim");
    writeFile(victim, "someone else's");
    ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
    struct Case {
        const char* what;
        std::string target;  // a link to this; empty: a plain file
    };
    const Case cases[] = {
        {"an existing file", ""},
        {"a link to a file", victim},
        {"a link that leads nowhere", folder.file("nothing-here")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.file(std::string("key-") + c.what);
        if (c.target.empty()) {
            writeFile(path, "old key");
        } else {
            ASSERT_EQ(symlink(c.target.c_str(), path.c_str()), 0);
        }
        Umask scoped(0);
        // The dangling link counts as existing too. A check that followed it would find nothing
        // there and go on to create its target.
        EXPECT_EQ(platform::createSecretFile(path, "new key"), platform::SecretFileWrite::Exists);
        struct stat info {};
        ASSERT_EQ(lstat(path.c_str(), &info), 0);
        EXPECT_EQ(S_ISLNK(info.st_mode), !c.target.empty()) << "the link itself stays";
        if (c.target.empty()) {
            EXPECT_EQ(readFile(path), "old key");
        }
    }
    // Writing through the link would have left "new key" here, and setting the mode through it
    // would have turned 0644 into 0600.
    EXPECT_EQ(readFile(victim), "someone else's");
    struct stat info {};
    ASSERT_EQ(stat(victim.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    // access follows links, so the target is asked for by its own path.
    EXPECT_NE(access(folder.file("nothing-here").c_str(), F_OK), 0)
        << "nothing was created where the dangling link leads";
}

TEST(SecretFile, ReadsTheWholeFileWithinTheBufferOnly) {
    TempFolder folder;
    const std::string path = folder.file("key");
    writeFile(path, "0123456789");
    struct Case {
        size_t capacity;
        platform::SecretFileRead expected;
        const char* bytes;
    };
    // The file has 10 bytes: a buffer of exactly 10 must do, and one of 9 must be refused as a
    // whole.
    const Case cases[] = {
        {64, platform::SecretFileRead::Read, "0123456789"},
        {10, platform::SecretFileRead::Read, "0123456789"},
        {9, platform::SecretFileRead::TooLarge, ""},
    };
    for (const Case& c : cases) {
        platform::SecretBuffer buffer(c.capacity);
        // Old content must be replaced, not added to: with a capacity of 10, three bytes left in
        // place would leave no room for the file. In the too large case the buffer ends up empty,
        // with neither the old bytes nor part of the new ones.
        ASSERT_TRUE(buffer.append("old"));
        EXPECT_EQ(platform::readSecretFile(path, buffer), c.expected) << c.capacity;
        EXPECT_EQ(buffer.view(), c.bytes) << c.capacity;
    }
    platform::SecretBuffer buffer(16);
    EXPECT_EQ(platform::readSecretFile(folder.file("missing"), buffer),
              platform::SecretFileRead::Missing);
}

}  // namespace
