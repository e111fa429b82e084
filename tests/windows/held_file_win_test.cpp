// Another Windows program holding one of the launcher's files without sharing it for a moment (a
// virus scanner does this once a file is closed), and read-only files left behind: the patient
// rename and removal outwait the hold, clear the read-only attribute, and a finished packet still
// completes. The holder is a program of its own (orv_file_holder), so the sharing rules between
// processes are the ones exercised.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/patient_file_ops.h"
#include "platform/utf16.h"
#include "tests/support/settling_run.h"
#include "tests/support/temp_files.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using testing_support::bodyOf;
using testing_support::readFile;
using testing_support::writeFile;

std::string besideThisProgram(const std::string& name) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::string path = platform::utf16ToUtf8(self);
    return path.substr(0, path.find_last_of('\\')) + "\\" + name;
}

std::wstring wide(const std::string& path) {
    return platform::utf8ToUtf16(path);
}

class HeldByAnotherProgram : public testing_support::SettlingRun {
  protected:
    void TearDown() override {
        waitForHolders();
        SettlingRun::TearDown();
    }
    // Until every holder started has let go and ended.
    void waitForHolders() {
        for (HANDLE holder : holders_) {
            WaitForSingleObject(holder, 10000);
            CloseHandle(holder);
        }
        holders_.clear();
    }

    std::string scratch(const std::string& name) const { return root_.path() + "\\" + name; }

    // Starts the holder on `path` for `span`; true once it holds the file.
    bool holdElsewhere(const std::string& path, milliseconds span) {
        const std::string marker = scratch("holder" + std::to_string(holders_.size()) + ".txt");
        std::string command = "\"" + besideThisProgram("orv_file_holder.exe") + "\" \"" + path +
                              "\" " + std::to_string(span.count()) + " \"" + marker + "\"";
        std::wstring wideCommand = platform::utf8ToUtf16(command);
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        if (!CreateProcessW(nullptr, &wideCommand[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process)) {
            ADD_FAILURE() << "cannot start the holder: " << GetLastError();
            return false;
        }
        CloseHandle(process.hThread);
        holders_.push_back(process.hProcess);
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            const std::string lines = readFile(marker);
            if (lines.find("held\n") != std::string::npos) return true;
            if (lines.find("--end--") != std::string::npos) {
                ADD_FAILURE() << "the holder could not open " << path << ": " << lines;
                return false;
            }
            std::this_thread::sleep_for(milliseconds(10));
        }
        ADD_FAILURE() << "the holder never held " << path;
        return false;
    }

    // True when a plain rename fails right now because the file is held.
    static bool renameRefusedNow(const std::string& from, const std::string& to) {
        return !MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) &&
               GetLastError() == ERROR_SHARING_VIOLATION;
    }

    std::vector<HANDLE> holders_;
};

// (Wine lets a rename replace a target that another program holds, where Windows refuses it with
// the same errors; only the held source shows the wait under wine.)
TEST_F(HeldByAnotherProgram, APatientRenameOutwaitsAHolderOfTheFile) {
    const std::string from = scratch("from.crdownload"), to = scratch("to.pak");
    writeFile(from, "new");
    writeFile(to, "old");
    ASSERT_TRUE(holdElsewhere(from, milliseconds(1000)));
    ASSERT_TRUE(renameRefusedNow(from, to));

    const auto before = Clock::now();
    EXPECT_EQ(platform::renameFilePatiently(from, to), platform::FileOpResult::Done);
    EXPECT_GE(Clock::now() - before, milliseconds(300));  // it did wait
    EXPECT_EQ(readFile(to), "new");
    EXPECT_EQ(GetFileAttributesW(wide(from).c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(HeldByAnotherProgram, AHoldLongerThanTheWaitEndsAsHeld) {
    const std::string path = scratch("held.pak");
    writeFile(path, "x");
    ASSERT_TRUE(holdElsewhere(path, milliseconds(3500)));
    const auto before = Clock::now();
    EXPECT_EQ(platform::removeFilePatiently(path), platform::FileOpResult::Held);
    const auto took = Clock::now() - before;
    EXPECT_GE(took, milliseconds(1900));
    EXPECT_LT(took, milliseconds(3400));
    waitForHolders();
    EXPECT_EQ(readFile(path), "x");
}

TEST_F(HeldByAnotherProgram, ReadOnlyFilesOfTheLauncherAreReplacedAndRemoved) {
    const std::string from = scratch("from.crdownload"), to = scratch("to.pak");
    writeFile(from, "new");
    writeFile(to, "old");
    ASSERT_TRUE(SetFileAttributesW(wide(to).c_str(), FILE_ATTRIBUTE_READONLY));
    const auto before = Clock::now();
    EXPECT_EQ(platform::renameFilePatiently(from, to), platform::FileOpResult::Done);
    EXPECT_LT(Clock::now() - before, milliseconds(1000));  // nothing to wait for
    EXPECT_EQ(readFile(to), "new");

    ASSERT_TRUE(SetFileAttributesW(wide(to).c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(platform::removeFilePatiently(to), platform::FileOpResult::Done);
    EXPECT_EQ(GetFileAttributesW(wide(to).c_str()), INVALID_FILE_ATTRIBUTES);
}

// The whole run: the finished packet's partial file is held for a second when the run renames
// it; the packet completes without a counted attempt, and no turn of the UI thread waits.
TEST_F(HeldByAnotherProgram, AFinishedPacketHeldForAMomentStillCompletes) {
    const std::string body = bodyOf(200000, 5);
    const std::string partial = addCompletePacket(0, "data1.pak", body);
    ASSERT_TRUE(holdElsewhere(partial, milliseconds(1000)));
    ASSERT_TRUE(renameRefusedNow(partial, finalPath("data1.pak")));

    start();
    ASSERT_TRUE(pump([&] { return finished() || !controller_.fatal.empty(); }));

    EXPECT_TRUE(finished());
    EXPECT_TRUE(controller_.fatal.empty());
    EXPECT_TRUE(controller_.warnings.empty());
    EXPECT_TRUE(readFile(finalPath("data1.pak")) == body);
    EXPECT_EQ(GetFileAttributesW(wide(partial).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_LT(longestTurn_, milliseconds(500));  // far below the hold
}

// A read-only final file left behind that differs from the release is replaced by the packet.
TEST_F(HeldByAnotherProgram, AReadOnlyFinalFileLeftBehindIsReplaced) {
    const std::string body = bodyOf(3000, 6);
    addCompletePacket(0, "data1.pak", body);
    writeFile(finalPath("data1.pak"), "left behind");
    ASSERT_TRUE(SetFileAttributesW(wide(finalPath("data1.pak")).c_str(), FILE_ATTRIBUTE_READONLY));

    start();
    ASSERT_TRUE(pump([&] { return finished() || !controller_.fatal.empty(); }));

    EXPECT_TRUE(finished());
    EXPECT_TRUE(controller_.fatal.empty());
    EXPECT_TRUE(readFile(finalPath("data1.pak")) == body);
}

}  // namespace
