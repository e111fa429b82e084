// Test processes that start their private X servers at the same moment each get a server of
// their own. The child processes are this test binary again, in its child mode.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/skip_unless_ci.h"
#include "tests/support/temp_files.h"
#include "ui_test_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char kReportVariable[] = "ORV_PRIVATE_DISPLAY_REPORT";

// Polls `done` every 20 ms until it holds or `seconds` pass.
template <typename Done>
bool waitFor(Done done, int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Child side, run when the report variable is set (before any test, and instead of them): takes
// its private display, writes its name to <report>, and holds the server until <report>.release
// exists, so all children hold their servers at the same time.
int runChild(const std::string& report) {
    if (!uitest::haveDisplay() || !std::getenv("DISPLAY")) return 1;
    {
        std::ofstream out(report + ".tmp");
        out << std::getenv("DISPLAY") << "\n";
    }
    std::error_code error;
    fs::rename(report + ".tmp", report, error);
    if (error) return 1;
    return waitFor([&] { return fs::exists(report + ".release"); }, 60) ? 0 : 1;
}

// std::exit runs the static destructors, which stop the child's server.
const bool kChildDone = [] {
    const char* report = std::getenv(kReportVariable);
    if (report) std::exit(runChild(report));
    return false;
}();

TEST(PrivateDisplay, TestProcessesStartingTogetherGetServersOfTheirOwn) {
    const char* shared = std::getenv("DISPLAY");
    if (!shared || !*shared) {
        ORV_SKIP_UNLESS_CI("needs DISPLAY");
    }
    testing_support::TempFolder scratch;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    constexpr int kChildren = 4;
    std::vector<std::string> reports;
    std::vector<FILE*> children;
    for (int i = 0; i < kChildren; ++i) {
        reports.push_back(scratch.path() + "/child" + std::to_string(i));
        const std::string command = std::string(kReportVariable) + "='" + reports.back() + "' '" +
                                    self + "' >/dev/null 2>&1";
        children.push_back(popen(command.c_str(), "w"));
        ASSERT_NE(children.back(), nullptr);
    }
    const bool reported = waitFor(
        [&] {
            for (const std::string& report : reports)
                if (!fs::exists(report)) return false;
            return true;
        },
        60);
    std::set<std::string> displays;
    for (const std::string& report : reports) {
        std::string display;
        std::ifstream(report) >> display;
        EXPECT_NE(display, "") << report;
        EXPECT_NE(display, shared) << "a child fell back to the shared display";
        displays.insert(display);
        std::ofstream(report + ".release").put('\n');
    }
    int failedChildren = 0;
    for (FILE* child : children) failedChildren += pclose(child) != 0;
    ASSERT_TRUE(reported) << "not every child reported its display";
    EXPECT_EQ(displays.size(), static_cast<size_t>(kChildren)) << "children shared a server";
    EXPECT_EQ(failedChildren, 0);
}

}  // namespace
