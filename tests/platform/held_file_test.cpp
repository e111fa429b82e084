// A program file held from its check to its start: what hold() accepts, reading the held file,
// noticing writes to it, and starting the held file rather than whatever its path names later.
#include "platform/held_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::TempFolder;
using testing_support::writeFile;

std::string readAll(platform::HeldFile& file) {
    std::string bytes;
    std::vector<unsigned char> buffer(7);  // small, so the reads go on from their offsets
    for (;;) {
        const int64_t got =
            file.readAt(static_cast<int64_t>(bytes.size()), buffer.data(), buffer.size());
        if (got <= 0) break;
        bytes.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(got));
    }
    return bytes;
}

// Polls for the whole content of `path` (ending in a newline) for up to 10 s.
std::string waitForLine(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
        text = readFile(path);
        if (!text.empty() && text.back() == '\n') return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return text;
}

TEST(HeldFileTest, WhatCanBeHeld) {
    TempFolder scratch;
    const std::string root = scratch.path();
    writeFile(root + "/file", "content of the file");
    fs::create_symlink(root + "/file", root + "/link");
    fs::create_directory(root + "/folder");
    ASSERT_EQ(mkfifo((root + "/pipe").c_str(), 0600), 0);
    // A link among the folders is followed: a download folder may itself be a link.
    fs::create_directory_symlink(root, root + "/folder-link");

    struct Case {
        std::string path;
        platform::HoldResult expected;
    };
    const Case cases[] = {
        {root + "/file", platform::HoldResult::Held},
        {root + "/folder-link/file", platform::HoldResult::Held},
        {root + "/missing", platform::HoldResult::Missing},
        {root + "/missing-folder/file", platform::HoldResult::Missing},
        {"", platform::HoldResult::Missing},
        {root + "/link", platform::HoldResult::NotRegular},
        {root + "/folder", platform::HoldResult::NotRegular},
        {root + "/pipe", platform::HoldResult::NotRegular},  // and the open does not wait
    };
    for (const Case& c : cases) {
        std::unique_ptr<platform::HeldFile> held;
        EXPECT_EQ(platform::HeldFile::hold(c.path, held), c.expected) << c.path;
        EXPECT_EQ(held != nullptr, c.expected == platform::HoldResult::Held) << c.path;
    }
}

TEST(HeldFileTest, ReadsTheHeldFileFromAnyOffset) {
    TempFolder scratch;
    const std::string path = scratch.file("setup.sh");
    const std::string content = "0123456789abcdefghijklmnopqrstuvwxyz";
    writeFile(path, content);
    std::unique_ptr<platform::HeldFile> held;
    ASSERT_EQ(platform::HeldFile::hold(path, held), platform::HoldResult::Held);

    EXPECT_EQ(held->size(), static_cast<int64_t>(content.size()));
    EXPECT_EQ(held->path(), path);
    EXPECT_EQ(held->folder(), scratch.path());
    EXPECT_EQ(readAll(*held), content);
    unsigned char buffer[4];
    EXPECT_EQ(held->readAt(10, buffer, 4), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "abcd");
    EXPECT_EQ(held->readAt(static_cast<int64_t>(content.size()), buffer, 4), 0);
    EXPECT_EQ(held->readAt(-1, buffer, 4), -1);
    EXPECT_TRUE(held->unchanged());
}

TEST(HeldFileTest, AWriteToTheHeldFileIsNoticed) {
    TempFolder scratch;
    const std::string path = scratch.file("setup.sh");
    writeFile(path, "genuine");
    std::unique_ptr<platform::HeldFile> held;
    ASSERT_EQ(platform::HeldFile::hold(path, held), platform::HoldResult::Held);
    ASSERT_TRUE(held->unchanged());

    // Same length, written in place: only the change time tells.
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    std::fputs("forgery", file);
    std::fclose(file);

    EXPECT_FALSE(held->unchanged());
}

// The file at the path is replaced after it was held (as another local user could do in a
// shared download folder): the start runs the held file, in its own folder, never the newcomer.
TEST(HeldFileTest, TheStartRunsTheHeldFileInItsFolderNotItsReplacement) {
    TempFolder scratch;
    const std::string folder = scratch.path();
    const std::string path = folder + "/setup.sh";
    // Each script writes who it is and where it runs into a marker in its current directory.
    writeFile(path, "#!/bin/sh\necho \"genuine $(pwd)\" > marker.tmp && mv marker.tmp marker\n");
    std::unique_ptr<platform::HeldFile> held;
    ASSERT_EQ(platform::HeldFile::hold(path, held), platform::HoldResult::Held);
    writeFile(folder + "/other",
              "#!/bin/sh\necho \"forged $(pwd)\" > marker.tmp && mv marker.tmp marker\n");
    chmod((folder + "/other").c_str(), 0755);
    fs::rename(folder + "/other", path);

    ASSERT_TRUE(platform::startHeldProgram(*held));

    EXPECT_EQ(waitForLine(folder + "/marker"), "genuine " + folder + "\n");
    // The execute bit was set on the held file, which was not executable.
    struct stat st;
    ASSERT_EQ(fstat(static_cast<int>(held->nativeHandle()), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
}

}  // namespace
