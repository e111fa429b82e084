// The small number files beside the folder file: what a read takes for a number, and a write
// that replaces the file whole or leaves the old one.
#include "update/number_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "tests/support/temp_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::writeFile;

TEST(NumberFileTest, WhatAReadTakesForANumber) {
    struct Case {
        const char* name;
        std::string text;
        bool read;
        int64_t value;
    };
    const Case cases[] = {
        {"digits and LF", "1797417779\n", true, 1797417779},
        {"digits and CR LF", "2097152\r\n", true, 2097152},
        {"digits alone", "0", true, 0},
        {"eighteen digits", "999999999999999999\n", true, 999999999999999999},
        {"nineteen digits", "1000000000000000000\n", false, 0},
        {"empty", "", false, 0},
        {"a sign", "-5\n", false, 0},
        {"a space", "5 \n", false, 0},
        {"text after the line", "5\nx", false, 0},
        {"longer than 32 bytes", "5" + std::string(32, '\n'), false, 0},
    };
    testing_support::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file("number.txt");
        writeFile(path, c.text);
        int64_t value = -7;
        EXPECT_EQ(readNumberFile(path, &value), c.read);
        EXPECT_EQ(value, c.read ? c.value : -7);
    }
    int64_t value = -7;
    EXPECT_FALSE(readNumberFile(folder.file("missing.txt"), &value));
}

TEST(NumberFileTest, AWriteReplacesTheFileWholeOrLeavesTheOldOne) {
    testing_support::TempFolder folder;
    const std::string sep(1, platform::kPathSeparator);
    const std::string path = folder.path() + sep + "sub" + sep + "number.txt";
    ASSERT_TRUE(writeNumberFile(path, 1048576));  // the folder is made
    EXPECT_EQ(readFile(path), "1048576\n");
    ASSERT_TRUE(writeNumberFile(path, 5));
    EXPECT_EQ(readFile(path), "5\n");
    EXPECT_FALSE(fs::exists(path + ".tmp"));

    EXPECT_FALSE(writeNumberFile(path, -1));
    EXPECT_EQ(readFile(path), "5\n");
    // The temporary file's place is taken by a folder: nothing can be written.
    fs::create_directories(path + ".tmp");
    EXPECT_FALSE(writeNumberFile(path, 6));
    EXPECT_EQ(readFile(path), "5\n");
}

}  // namespace
