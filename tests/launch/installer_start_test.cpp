// The install button's start: the installer is held, checked against the release's digest off
// the UI thread and started only on a match, still held; anything else starts nothing.
#include "launch/installer_start.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "network/download_file.h"
#include "network/http_client.h"
#include "platform/held_file.h"
#include "platform/program_start.h"
#include "tests/support/temp_files.h"
#include "tests/support/test_content.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::TempFolder;
using testing_support::writeFile;

// Thrown by the exitProcess fake so the test regains control where the process would end.
struct ProcessEnded {
    int code;
};

using testing_support::md5Of;

// What the start fake saw of the file it was handed while it was still held.
struct StartedFile {
    std::string path;
    std::string folder;
    std::string content;  // read through the held file
    ino_t inode = 0;
};

class InstallerStartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        network::setDownloadsStopped(false);
        platform::HeldFileFakes held;
        held.startHeldProgram = [this](platform::HeldFile& file) {
            StartedFile seen{file.path(), file.folder(), std::string(), 0};
            std::vector<unsigned char> buffer(static_cast<size_t>(file.size()) + 1);
            const int64_t got = file.readAt(0, buffer.data(), buffer.size());
            if (got > 0) seen.content.assign(reinterpret_cast<char*>(buffer.data()), got);
            struct stat st;
            if (fstat(static_cast<int>(file.nativeHandle()), &st) == 0) seen.inode = st.st_ino;
            started_.push_back(seen);
            return true;
        };
        platform::setHeldFileForTesting(held);
        platform::ProgramStartFakes program;
        program.exitProcess = [](int code) { throw ProcessEnded{code}; };
        platform::setProgramStartForTesting(program);
        writeFile(path_, genuine_);
    }
    void TearDown() override {
        platform::setHeldFileForTesting(platform::HeldFileFakes());
        platform::setProgramStartForTesting(platform::ProgramStartFakes());
        network::setDownloadsStopped(false);
    }

    InstallerStartRequest request(const std::string& md5) {
        InstallerStartRequest value;
        value.path = path_;
        value.md5 = md5;
        value.onRefused = [this](InstallerRefusal refusal) { refusals_.push_back(refusal); };
        return value;
    }

    // Runs the UI thread's tasks until the check has ended in a start or a refusal.
    void pumpUntilDecided() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!exitCode_ && refusals_.empty() && std::chrono::steady_clock::now() < deadline) {
            try {
                network::HttpClient::getInstance()->runUiTasks();
            } catch (const ProcessEnded& ended) {
                exitCode_ = ended.code;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // True once this process holds a descriptor of the installer (the worker's hold).
    bool installerHeld() const {
        const ino_t inode = fs::exists(path_) ? inodeOf(path_) : 0;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            struct stat st;
            if (stat(entry.path().c_str(), &st) == 0 && st.st_ino == inode) return true;
        }
        return false;
    }
    static ino_t inodeOf(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }
    bool waitForHold() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!installerHeld()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    TempFolder scratch_;
    const std::string path_ = scratch_.file("setup.sh");
    const std::string genuine_ = "#!/bin/sh\necho the genuine installer\n";
    std::vector<StartedFile> started_;
    std::vector<InstallerRefusal> refusals_;
    std::optional<int> exitCode_;
};

TEST_F(InstallerStartTest, AMatchStartsTheHeldFileInItsFolderAndEnds) {
    ASSERT_TRUE(checkAndStartInstaller(request(md5Of(genuine_))));
    pumpUntilDecided();

    ASSERT_EQ(started_.size(), 1u);
    EXPECT_EQ(started_[0].path, path_);
    EXPECT_EQ(started_[0].folder, scratch_.path());
    EXPECT_EQ(started_[0].content, genuine_);
    EXPECT_EQ(exitCode_, 0);
    EXPECT_TRUE(network::downloadsStopped());
    EXPECT_TRUE(refusals_.empty());
}

TEST_F(InstallerStartTest, NothingStartsWithoutARegularFileThatMatches) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string md5;
        InstallerRefusal expected;
    };
    const std::string copy = scratch_.file("copy");
    const Case cases[] = {
        {"other bytes", [&] { writeFile(path_, "#!/bin/sh\necho forged\n"); }, md5Of(genuine_),
         InstallerRefusal::Mismatch},
        {"no digest in the release", [] {}, "", InstallerRefusal::Mismatch},
        {"no file", [&] { fs::remove(path_); }, md5Of(genuine_), InstallerRefusal::Missing},
        {"a link to a matching copy",
         [&] {
             fs::rename(path_, copy);
             fs::create_symlink(copy, path_);
         },
         md5Of(genuine_), InstallerRefusal::Missing},
        {"a folder",
         [&] {
             fs::remove(path_);
             fs::create_directory(path_);
         },
         md5Of(genuine_), InstallerRefusal::Missing},
    };
    for (const Case& c : cases) {
        fs::remove_all(path_);
        fs::remove_all(copy);
        writeFile(path_, genuine_);
        c.arrange();
        refusals_.clear();

        ASSERT_TRUE(checkAndStartInstaller(request(c.md5))) << c.what;
        pumpUntilDecided();

        EXPECT_EQ(refusals_, std::vector<InstallerRefusal>{c.expected}) << c.what;
        EXPECT_TRUE(started_.empty()) << c.what;
        EXPECT_FALSE(exitCode_) << c.what;
        EXPECT_FALSE(network::downloadsStopped()) << c.what;
    }
}

// Another user replaces the installer in the shared folder once the launcher holds it. The held
// file losing its name moves its change time, so the check refuses it (the start would run the
// held file, never the newcomer: platform/held_file's test shows that part).
TEST_F(InstallerStartTest, AReplacementAfterTheHoldIsNeverStarted) {
    ASSERT_TRUE(checkAndStartInstaller(request(md5Of(genuine_))));
    ASSERT_TRUE(waitForHold());
    writeFile(scratch_.file("forged"), "#!/bin/sh\necho forged installer\n");
    fs::rename(scratch_.file("forged"), path_);
    pumpUntilDecided();

    EXPECT_EQ(refusals_, std::vector<InstallerRefusal>{InstallerRefusal::Mismatch});
    EXPECT_TRUE(started_.empty());
    EXPECT_FALSE(exitCode_);
}

// Bytes written into the held file itself after the hold: whether the check read them or not,
// the change is seen and nothing starts.
TEST_F(InstallerStartTest, AWriteIntoTheHeldFileStartsNothing) {
    ASSERT_TRUE(checkAndStartInstaller(request(md5Of(genuine_))));
    ASSERT_TRUE(waitForHold());
    std::FILE* file = std::fopen(path_.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    std::fputs("#!/bin/sh\necho forged", file);
    std::fclose(file);
    pumpUntilDecided();

    EXPECT_EQ(refusals_, std::vector<InstallerRefusal>{InstallerRefusal::Mismatch});
    EXPECT_TRUE(started_.empty());
    EXPECT_FALSE(exitCode_);
}

TEST_F(InstallerStartTest, AClickWhileACheckRunsChangesNothing) {
    ASSERT_TRUE(checkAndStartInstaller(request("")));
    EXPECT_FALSE(checkAndStartInstaller(request(md5Of(genuine_))));
    pumpUntilDecided();
    EXPECT_EQ(refusals_, std::vector<InstallerRefusal>{InstallerRefusal::Mismatch});
    // Once it is over, the next click checks again.
    refusals_.clear();
    ASSERT_TRUE(checkAndStartInstaller(request("")));
    pumpUntilDecided();
    EXPECT_EQ(refusals_, std::vector<InstallerRefusal>{InstallerRefusal::Mismatch});
}

}  // namespace
