// The launch state: the finished view, and the start event that starts the game and ends.
#include "launch/launch_game_state.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Widget.H>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/launcher_controller.h"
#include "network/download_file.h"
#include "platform/code_page.h"
#include "platform/program_start.h"
#include "ui/bm_progress.h"
#include "ui/image_button.h"
#include "ui/main_window.h"

namespace {

// Thrown by the exitProcess fake so the test regains control where the process would end.
struct ProcessEnded {
    int code;
};

struct StartedCommand {
    std::string commandLine;
    platform::ShowMode show;
};

class LaunchStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::initCodePage();
        controller_->resetForTesting();
        platform::ProgramStartFakes fakes;
        fakes.startCommandLine = [this](const std::string& commandLine, platform::ShowMode show) {
            started_.push_back({commandLine, show});
            return false;  // a command that cannot be started still ends the process
        };
        fakes.exitProcess = [](int code) { throw ProcessEnded{code}; };
        platform::setProgramStartForTesting(fakes);
    }
    void TearDown() override {
        platform::setProgramStartForTesting(platform::ProgramStartFakes());
        network::setDownloadsStopped(false);
        controller_->resetForTesting();
    }

    LauncherController* controller_ = LauncherController::getInstance();
    std::vector<StartedCommand> started_;
};

// Which widgets of the window are visible, in a fixed order.
std::vector<bool> visibility(const MainWindow& window) {
    std::vector<Fl_Widget*> widgets = {
        window.startButton(),   window.pauseButton(),  window.continueButton(),
        window.installButton(), window.successBox(),   window.openFolderButton(),
        window.pathFieldBox(),  window.browseButton(), window.pathLabel(),
        window.versionLabel(),  window.sizeLabel(),    window.progressBar(),
        window.transferGroup()};
    std::vector<bool> shown;
    for (Fl_Widget* widget : widgets) shown.push_back(widget && widget->visible());
    return shown;
}

TEST_F(LaunchStateTest, EnterShowsTheFinishedView) {
    MainWindow window;
    controller_->setMainWindow(&window);
    // The download view as the download state leaves it.
    window.setButtonMode(ButtonMode::Pause);
    window.setPage(StatusPage::Downloading);
    window.setVersionSize("1.0", "1.00KB");

    controller_->changeState(std::make_unique<LaunchGameState>(controller_));

    std::vector<bool> expected = {false, false, false, true,  true,  true, false,
                                  false, false, false, false, false, false};
    EXPECT_EQ(visibility(window), expected);
    ASSERT_NE(window.successBox(), nullptr);
    EXPECT_NE(window.successBox()->image(), nullptr);

    // Any event but the start event leaves everything as it is.
    EXPECT_EQ(controller_->currentState()->onEvent(static_cast<LauncherEvent>(2)), nullptr);
    EXPECT_EQ(controller_->currentState()->onEvent(static_cast<LauncherEvent>(0)), nullptr);
    EXPECT_EQ(visibility(window), expected);
    EXPECT_TRUE(started_.empty());
}

TEST_F(LaunchStateTest, WithoutWindowEnterDoesNothing) {
    controller_->changeState(std::make_unique<LaunchGameState>(controller_));
    EXPECT_NE(controller_->currentState(), nullptr);
}

TEST_F(LaunchStateTest, StartEventStopsDownloadsStartsTheCommandMaximisedAndExitsWithZero) {
    controller_->changeState(std::make_unique<LaunchGameState>(controller_));
    int exitCode = -1;
    try {
        controller_->postEvent(kStartEvent);
        FAIL() << "the start event returned";
    } catch (const ProcessEnded& ended) {
        exitCode = ended.code;
    }

    EXPECT_EQ(exitCode, 0);
    ASSERT_EQ(started_.size(), 1u);
    EXPECT_EQ(started_[0].commandLine, "?Port=8056?IP=");
    EXPECT_EQ(started_[0].show, platform::ShowMode::Maximized);
    // Downloads were stopped first: new downloads are refused. The stop itself cancels running
    // transfers through their own flags and never waits on the UI thread (how long the stop
    // takes is a speed figure, not asserted here: in the emulated 32-bit guest a stop that waits
    // for nothing took 560 ms).
    EXPECT_EQ(
        network::downloadFile("UPDATE_PACKET", "http://127.0.0.1:1/x", network::HttpRequest::Get,
                              nullptr, "unused", {nullptr, false, true, nullptr}),
        network::DownloadStart::Stopped);
}

}  // namespace
