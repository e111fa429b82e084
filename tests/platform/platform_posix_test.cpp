/*
 * Runs the platform layer's POSIX side against the real system: files in a temporary folder, free
 * space, started programs, the process list and a directory taken from the environment. The file
 * tests share a fixture that owns the folder and offers helpers to fill it and to wait for a file
 * in it. Waiting is needed because a started program runs on its own; the tests know it ran by the
 * marker file it leaves. Within a test the order of calls matters, as later checks build on files
 * that earlier ones moved or removed. Failures are expected as plain return values such as false,
 * -1 or a null stream.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/directories.h"
#include "platform/disk_space.h"
#include "platform/files.h"
#include "platform/process_list.h"
#include "platform/program_start.h"
#include "tests/support/temp_files.h"

namespace {

class TempDir : public ::testing::Test {
  protected:
    void touch(const std::string& name, const std::string& content = "x") {
        testing_support::writeFile(root + "/" + name, content);
    }
    // Polls up to 200 times with 10 ms between, so it gives up after about two seconds. It sees
    // that the file exists, not that its writer has finished.
    bool waitForFile(const std::string& path) {
        for (int i = 0; i < 200; ++i) {
            if (platform::pathExists(path)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Must stay declared before `root`: members are initialised in the order of declaration, and
    // `root` is read from this one.
    testing_support::TempFolder scratch;
    const std::string root = scratch.path();
};

TEST_F(TempDir, ListFilesMatchesRegularFilesDirectlyInTheFolder) {
    touch("1.0_p0.a.pak.crdownload");
    touch("1.0_p1.b.pak.crdownload");
    touch("a.pak");
    // The star does not match a leading dot, as in a shell, so this name is left out although its
    // ending fits.
    touch(".hidden.crdownload");
    // A folder whose own name fits the pattern, with a fitting file inside: neither may be listed.
    ASSERT_TRUE(platform::makeDirectory(root + "/sub.crdownload"));
    std::ofstream(root + "/sub.crdownload/inner.crdownload") << "x";

    std::vector<std::string> names = platform::listFiles(root, "*.crdownload");
    // A folder is listed in no particular order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"1.0_p0.a.pak.crdownload", "1.0_p1.b.pak.crdownload"}));
    EXPECT_TRUE(platform::listFiles(root + "/missing", "*").empty());
}

TEST_F(TempDir, FileOperations) {
    touch("a", "12345");
    EXPECT_EQ(platform::fileSize(root + "/a"), 5);
    EXPECT_EQ(platform::fileSize(root + "/missing"), -1);
    EXPECT_EQ(platform::fileSize(""), -1);
    EXPECT_TRUE(platform::canReadWrite(root + "/a"));
    EXPECT_FALSE(platform::canReadWrite(root + "/missing"));
    touch("b", "old");
    EXPECT_TRUE(platform::renameFile(root + "/a", root + "/b"));  // replaces the target
    // The old `b` held 3 bytes; 5 shows that the content of `a` took its place.
    EXPECT_EQ(platform::fileSize(root + "/b"), 5);
    EXPECT_FALSE(platform::renameFile(root + "/a", root + "/c"));
    EXPECT_TRUE(platform::removeFile(root + "/b"));
    EXPECT_FALSE(platform::removeFile(root + "/b"));
    EXPECT_TRUE(platform::makeDirectory(root + "/d"));
    // True means that the call made the folder, so one that already exists gives false.
    EXPECT_FALSE(platform::makeDirectory(root + "/d"));
}

TEST_F(TempDir, RegularFileAndTruncation) {
    touch("file", "0123456789");
    ASSERT_TRUE(platform::makeDirectory(root + "/dir"));
    EXPECT_TRUE(platform::isRegularFile(root + "/file"));
    EXPECT_FALSE(platform::isRegularFile(root + "/dir"));
    EXPECT_FALSE(platform::isRegularFile(root + "/missing"));
    EXPECT_TRUE(platform::truncateFile(root + "/file", 4));
    EXPECT_EQ(testing_support::readFile(root + "/file"), "0123");
    EXPECT_FALSE(platform::truncateFile(root + "/file", -1));
    EXPECT_FALSE(platform::truncateFile(root + "/missing", 0));
}

// An existing file opens for writing anywhere without being cut, a missing one is not made, and
// what was written through another stream is flushed through this one.
TEST_F(TempDir, AnExistingFileOpensUncutAndItsDataIsFlushed) {
    touch("file", "0123456789");
    // Update must not cut the file either, or the digits around the two new bytes would be lost.
    std::FILE* other = platform::openRegularFile(root + "/file", platform::FileOpen::Update);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(platform::seekFile(other, 2));
    std::fputs("ab", other);
    // Closing hands the buffered bytes to the system. Flushing through the second stream could not
    // reach bytes still held in this one.
    std::fclose(other);
    std::FILE* file = platform::openRegularFile(root + "/file", platform::FileOpen::Existing);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(platform::flushFileData(file));
    std::fclose(file);
    // Writing "ab" at offset 2 replaced the digits 2 and 3 and left the length at 10.
    EXPECT_EQ(testing_support::readFile(root + "/file"), "01ab456789");
    EXPECT_EQ(platform::openRegularFile(root + "/missing", platform::FileOpen::Existing), nullptr);
    EXPECT_FALSE(platform::pathExists(root + "/missing"));
}

TEST_F(TempDir, FreeSpaceOfAFolderNotYetCreatedIsThatOfItsVolume) {
    int64_t existing = -1, future = -1;
    ASSERT_TRUE(platform::freeBytesAvailable(root, existing));
    // Three levels are missing, so the answer has to come from a folder above them. The two
    // figures are not compared, because other programs may use the disk between the calls.
    ASSERT_TRUE(platform::freeBytesAvailable(root + "/not/yet/there", future));
    EXPECT_GT(existing, 0);
    EXPECT_GT(future, 0);
    // Any value the calls would not produce by chance; it shows that a failed query leaves the
    // result alone.
    int64_t untouched = 7;
    EXPECT_FALSE(platform::freeBytesAvailable("relative/folder", untouched));
    EXPECT_FALSE(platform::freeBytesAvailable("", untouched));
    EXPECT_EQ(untouched, 7);
}

TEST_F(TempDir, StartProgramRunsThePathItselfWithoutAShell) {
    // A folder name with blanks and shell syntax must not split or inject anything.
    std::string dir = root + "/my games; touch injected $(touch injected)";
    ASSERT_TRUE(platform::makeDirectory(dir));
    std::string script = dir + "/setup.sh";
    // The script finds its folder through $0, so `ran` appears in the right place only if the path
    // arrived whole. The temporary stream closes at the end of this statement; Linux refuses to
    // execute a file that is still open for writing.
    std::ofstream(script) << "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n";
    chmod(script.c_str(), 0644);  // no execute bit: startProgram grants it to the owner

    EXPECT_TRUE(platform::startProgram(script));
    // A true result means started, not finished, hence the wait. It also gives an injected command
    // time to show before the next check.
    EXPECT_TRUE(waitForFile(dir + "/ran"));
    EXPECT_FALSE(platform::pathExists("injected"));
    EXPECT_FALSE(platform::startProgram(root + "/missing-program"));
    EXPECT_FALSE(platform::startProgram(""));
}

TEST(ProgramStart, AnyInstallerNameIsStartedDirectly) {
    // The launcher starts the file itself, whatever its name says.
    for (const char* name : {"setup.sh", "setup", "setup.exe", "SETUP.BAT", "install.run"}) {
        EXPECT_TRUE(platform::isDirectlyStartableName(name)) << name;
    }
}

TEST_F(TempDir, StartCommandLineSplitsOnBlanks) {
    std::string marker = root + "/marker";
    // The line is split on blanks, so this works only while the temporary folder's path has none.
    EXPECT_TRUE(platform::startCommandLine("touch " + marker, platform::ShowMode::Maximized));
    EXPECT_TRUE(waitForFile(marker));
    // Without a blank the whole text is the program's name, and no such program exists.
    EXPECT_FALSE(platform::startCommandLine("?Port=8056?IP=", platform::ShowMode::Maximized));
    EXPECT_FALSE(platform::startCommandLine("", platform::ShowMode::Normal));
}

TEST(ProcessList, ContainsThisProcess) {
    std::vector<std::string> names;
    ASSERT_TRUE(platform::listProcessExeNames(names));
    // The list holds bare names while the executable's path has its folders. Both checks need the
    // test binary to be called platform_tests.
    EXPECT_NE(std::find(names.begin(), names.end(), "platform_tests"), names.end());
    EXPECT_NE(platform::executablePath().find("/platform_tests"), std::string::npos);
}

TEST(Directories, DataDirectoryFollowsXdgDataHome) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    // Copied at once, because setenv may invalidate the pointer that getenv returned.
    std::string previous = saved ? saved : "";
    setenv("XDG_DATA_HOME", "/srv/data/", 1);
    // The trailing slash is dropped, so callers can append "/name".
    EXPECT_EQ(platform::systemDataDirectory(), "/srv/data");
    // A relative value does not count, and the answer falls back to .local/share under HOME.
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    setenv("HOME", "/home/player", 1);
    EXPECT_EQ(platform::systemDataDirectory(), "/home/player/.local/share");
    if (saved) {
        setenv("XDG_DATA_HOME", previous.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
}

}  // namespace
