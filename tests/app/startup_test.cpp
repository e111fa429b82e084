/*
 * Checks the detection of a second running instance against real processes, and the name reported
 * for the running executable. The fixture copies a harmless program under a unique name, starts it
 * and waits until the process table shows it. Afterwards it kills the copies before their folder
 * goes away.
 */
#include "app/startup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_files.h"

extern char** environ;

namespace {

// Copies of a harmless program under a name of our own, so the process table shows real
// processes with that executable file name.
class ProcessCopies : public ::testing::Test {
  protected:
    void TearDown() override {
        for (pid_t pid : children) {
            // Killing alone would leave a zombie entry in the process table until the parent waits
            // for it.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // Starts a copy of `sleep` named `fileName` inside `folder` (created under root).
    void startCopy(const std::string& folder, const std::string& fileName) {
        std::string dir = scratch.file(folder);
        std::string path = dir + "/" + fileName;
        std::filesystem::create_directories(dir);
        std::filesystem::copy_file("/bin/sleep", path);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("30"), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
        // Recorded before the wait below, so TearDown also ends a copy that never showed up in
        // time.
        children.push_back(pid);
        // The exe link appears once the child has exec'd.
        for (int i = 0; i < 100; ++i) {
            char link[4096];
            std::string proc = "/proc/" + std::to_string(pid) + "/exe";
            ssize_t n = readlink(proc.c_str(), link, sizeof link - 1);
            // readlink adds no terminator, so the text is built from the returned length. The loop
            // waits about one second in total, 100 times 10 ms.
            if (n > 0 && std::string(link, n).find(fileName) != std::string::npos) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FAIL() << "copy did not start";
    }

    testing_support::TempFolder scratch;
    // The process id keeps test runs going on at the same time from counting each other's copies.
    const std::string name = "OrvInstanceProbe" + std::to_string(getpid());
    std::vector<pid_t> children;
};

TEST_F(ProcessCopies, OneCopyIsNotASecondInstance) {
    startCopy("a", name);
    // A launcher asking about itself is already one match, so it takes two to report another
    // instance.
    EXPECT_FALSE(isAlreadyRunning(name));
}

TEST_F(ProcessCopies, TwoCopiesFromAnyFolderAndAnyCaseAreRunning) {
    startCopy("a", name);
    startCopy("b", name);
    EXPECT_TRUE(isAlreadyRunning(name));
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(isAlreadyRunning(upper));
}

TEST_F(ProcessCopies, AnotherFileNameIsAnotherProgram) {
    startCopy("a", name);
    // The longer name begins with the shorter one, so a prefix match would wrongly count it.
    startCopy("b", name + "x");
    EXPECT_FALSE(isAlreadyRunning(name));
}

TEST(Startup, ExeFileNameIsTheLastPathPiece) {
    // This is the test program's own file name, so renaming that build target breaks the check.
    EXPECT_EQ(getExeFileName(), "app_tests");
}

}  // namespace
