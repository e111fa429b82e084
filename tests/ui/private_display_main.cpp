// Test main of the screenshot tests: starts a private Xvfb (1920x1080, 24 bit) and points
// DISPLAY at it, so that windows of tests running at the same time cannot appear in a grab.
// Without DISPLAY the tests skip themselves; if the private server fails, the given one is used.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/code_page.h"

namespace {

class PrivateXvfb {
  public:
    bool start() {
        for (int n = 150; n < 200; ++n) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            if (std::filesystem::exists(lock)) continue;
            // A socket without a lock file is left over from a server that is gone; the server
            // would replace it too, but waiting for the socket below must not see the old one.
            std::error_code ignored;
            std::filesystem::remove(socket, ignored);
            if (std::filesystem::exists(socket)) continue;
            const std::string pidFile =
                (std::filesystem::temp_directory_path() / ("orv_ui_xvfb_" + std::to_string(n)))
                    .string();
            const std::string command = "Xvfb :" + std::to_string(n) +
                                        " -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 & "
                                        "echo $! > '" +
                                        pidFile + "'";
            if (std::system(command.c_str()) != 0) return false;
            std::ifstream(pidFile) >> pid_;
            std::filesystem::remove(pidFile);
            for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (std::filesystem::exists(socket)) {
                setenv("DISPLAY", (":" + std::to_string(n)).c_str(), 1);
                return true;
            }
            stop();  // another server took the number meanwhile; try the next one
        }
        return false;
    }
    void stop() {
        if (pid_ <= 0) return;
        std::system(("kill " + std::to_string(pid_) + " 2>/dev/null").c_str());
        pid_ = 0;
    }

  private:
    long pid_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    platform::initCodePage();
    PrivateXvfb server;
    const char* display = std::getenv("DISPLAY");
    // Listing the tests needs no server.
    if (display && *display && !GTEST_FLAG_GET(list_tests)) {
        if (!server.start()) std::fprintf(stderr, "private Xvfb failed; using %s\n", display);
    }
    const int result = RUN_ALL_TESTS();
    server.stop();
    return result;
}
