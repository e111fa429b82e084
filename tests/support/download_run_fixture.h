// The set-up shared by the tests of the whole download run with the real controller, the toolkit
// loop and the test publisher server (download_state_test.cpp, delivery_run_test.cpp): a
// temporary Windows directory with the default download folder under it (BMGame/石沼传说, the one
// a player who chose none downloads into), packets of version 1.0 served at /files/<name> and
// announced to the controller, message boxes recorded in UTF-8, and a pump of the UI thread's
// work with a deadline. Paths are the program's path texts (UTF-8 on Windows): hand them to
// std::filesystem and the file streams through platform::nativePath, never as narrow paths,
// which the Windows runtime reads in the ANSI code page.
//
//   class MyRunTest : public testing_support::DownloadRunFixture {};
//   TEST_F(MyRunTest, Arrives) {
//       addPacket(0, "a.bin", bodyOf(3000, 1));
//       start();
//       ASSERT_TRUE(pumpUntil([&] { return launched(); }));
//   }
#pragma once

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/launcher_controller.h"
#include "download/download_state.h"
#include "launch/launch_game_state.h"
#include "network/download_file.h"
#include "network/http_client.h"
#include "platform/code_page.h"
#include "platform/file_path.h"
#include "platform/message_box.h"
#include "platform/text_conversion.h"
#include "tests/support/temp_files.h"
#include "tests/support/test_content.h"
#include "tests/support/test_server.h"
#include "ui/click_guard.h"
#include "update/folder_config.h"
#include "update/windows_directory.h"

namespace testing_support {

class DownloadRunFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // A window an earlier test left shown (a fatal dialog that came up after its clean-up)
        // would be found by this test's checks of the shown windows.
        EXPECT_EQ(closeShownWindows(), 0u) << "a window of an earlier test was still shown";
        // The product adopts the locale at start-up; texts and paths are converted through it.
        platform::initCodePage();
        controller_->resetForTesting();
        resetClickGuardForTesting();
        setWindowsDirectoryForTesting(root_.path());
        std::filesystem::create_directories(platform::nativePath(downloadTempFolder()));
        // As on a player's first start: no folder is saved, so the launcher offers its default,
        // and the start button saves the folder it shows before the run reads it back.
        folder_ = downloadFolder();
        saveDownloadFolder(ansiToUtf8(folder_));
        ASSERT_EQ(downloadFolder(), folder_);
        std::filesystem::create_directories(platform::nativePath(folder_));
        network::setDownloadsStopped(false);
        platform::setMessageBoxHandlerForTesting(
            [this](const std::string& text, const std::string&, platform::MessageBoxButtons) {
                // Message boxes get their text in the system code page (936 on the Windows
                // test runs); the expectations are UTF-8.
                warnings_.push_back(platform::systemToUtf8(text));
                return platform::MessageBoxAnswer::Ok;
            });
        controller_->setManifestVersion("1.0");
        controller_->setInstallerFileName("setup.exe");
    }

    void TearDown() override {
        // Let nothing of this test's transfers reach the next test.
        controller_->setMainWindow(nullptr);
        pumpFor(std::chrono::milliseconds(100));
        network::stopAllDownloads();
        controller_->resetForTesting();
        network::setDownloadsStopped(false);
        platform::setMessageBoxHandlerForTesting(nullptr);
        // A run that gave a packet up shows the fatal dialog, which the toolkit owns until the
        // process ends; every other window of a test is the test's own and gone by now.
        closeShownWindows();
    }

    // Hides every window the toolkit still lists as shown and deletes the fatal dialogs among
    // them (titled "提示", made with new and owned by nobody else); any other window is a
    // test's fault and fails it. Returns how many windows were shown. The list is copied first:
    // hiding a window takes it out of the toolkit's list.
    size_t closeShownWindows() {
        std::vector<Fl_Window*> shown;
        for (Fl_Window* window = Fl::first_window(); window; window = Fl::next_window(window)) {
            shown.push_back(window);
        }
        for (Fl_Window* window : shown) {
            const bool dialog = window->label() && std::string(window->label()) == "提示";
            if (!dialog) {
                ADD_FAILURE() << "a window is still shown: "
                              << (window->label() ? window->label() : "(untitled)");
            }
            window->hide();
            if (dialog) delete window;
        }
        return shown.size();
    }

    // A packet of `body` served at /files/<name>, with its MD5; not announced yet.
    PacketPtr servedPacket(const std::string& name, const std::string& body) {
        server_.serve("/files/" + name, body);
        auto packet = std::make_shared<UpdatePacketInfo>();
        packet->size = static_cast<int64_t>(body.size());
        packet->remaining = packet->size;
        packet->addr = server_.url("/files/" + name);
        packet->md5 = md5Of(body);
        packet->name = name;
        return packet;
    }
    // Announces `packet` as packet `index` of version 1.0.
    void announce(int index, const PacketPtr& packet) {
        controller_->addPendingPacket(pendingKey(index, packet->name), packet);
    }
    // Serves `body` at /files/<name> and announces it as packet `index`.
    PacketPtr addPacket(int index, const std::string& name, const std::string& body) {
        PacketPtr packet = servedPacket(name, body);
        announce(index, packet);
        return packet;
    }

    static std::string pendingKey(int index, const std::string& name) {
        return "1.0_p" + std::to_string(index) + "." + name + ".crdownload";
    }
    std::string partialPath(int index, const std::string& name) const {
        return joinPath(folder_, pendingKey(index, name));
    }
    std::string finalPath(const std::string& name) const { return joinPath(folder_, name); }
    // The pause message for a download folder that cannot be written, naming it, in UTF-8 as
    // warnings_ holds it.
    std::string writeFailedMessage() const {
        return "无法写入下载目录，请检查该目录是否可写：" + ansiToUtf8(folder_);
    }

    void enterState() { controller_->changeState(std::make_unique<DownloadState>(controller_)); }
    // Enters the download state and clicks start.
    void start() {
        enterState();
        controller_->postEvent(kStartEvent);
    }
    DownloadState* downloadState() const {
        return dynamic_cast<DownloadState*>(controller_->currentState());
    }
    bool launched() const {
        return dynamic_cast<LaunchGameState*>(controller_->currentState()) != nullptr;
    }

    // Runs the UI thread's work until `done` holds or `limit` passes; returns `done()`.
    bool pumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            Fl::wait(0.02);
            network::HttpClient::getInstance()->runUiTasks();
        }
        return done();
    }
    void pumpFor(std::chrono::milliseconds span) {
        pumpUntil([] { return false; }, span);
    }

    LauncherController* controller_ = LauncherController::getInstance();
    TempFolder root_;
    std::string folder_;
    TestServer server_;
    std::vector<std::string> warnings_;  // UTF-8
};

}  // namespace testing_support
