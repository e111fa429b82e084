// The fixture of the main-window tests: a fresh window under a temporary data folder, with a
// fake clock, message boxes answered by the test, and the platform seams restored afterwards.
#pragma once

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_PNG_Image.H>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/launcher_controller.h"
#include "download/download_state.h"
#include "network/download_file.h"
#include "network/speed_limit.h"
#include "platform/clock.h"
#include "platform/disk_space.h"
#include "platform/folder_chooser.h"
#include "platform/fonts.h"
#include "platform/held_file.h"
#include "platform/message_box.h"
#include "platform/program_start.h"
#include "tests/support/skip_unless_ci.h"
#include "tests/support/temp_files.h"
#include "ui/bm_progress.h"
#include "ui/click_guard.h"
#include "ui/image_button.h"
#include "ui/image_loader.h"
#include "ui/main_window.h"
#include "ui_test_support.h"
#include "update/folder_config.h"
#include "update/windows_directory.h"

namespace uitest {

struct ExitCalled {
    int code;
};

struct ShownBox {
    std::string text;
    std::string caption;
    platform::MessageBoxButtons buttons;
};

// Windows stay allocated for the whole run: the product never destroys its window either.
inline std::vector<MainWindow*>& keptWindows() {
    static std::vector<MainWindow*> windows;
    return windows;
}

class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!uitest::haveDisplay()) {
            ORV_SKIP_UNLESS_CI("needs DISPLAY");
        }
        setWindowsDirectoryForTesting(home.path());
        resetClickGuardForTesting();
        platform::setClockForTesting([this] { return now; });
        platform::setMessageBoxHandlerForTesting([this](const std::string& text,
                                                        const std::string& caption,
                                                        platform::MessageBoxButtons buttons) {
            boxes.push_back({text, caption, buttons});
            return answer;
        });
        platform::selectDefaultFont();
        controller = LauncherController::getInstance();
        controller->resetForTesting();
        window = new MainWindow();
        keptWindows().push_back(window);
        controller->setMainWindow(window);
    }

    void TearDown() override {
        if (!uitest::haveDisplay()) return;
        controller->resetForTesting();
        if (window->window()->shown()) window->window()->hide();
        uitest::pump(20);
        platform::setClockForTesting(nullptr);
        platform::setMessageBoxHandlerForTesting(nullptr);
        platform::setFreeSpaceForTesting(nullptr);
        platform::setFolderChooserForTesting(nullptr);
        platform::setProgramStartForTesting(platform::ProgramStartFakes());
        platform::setHeldFileForTesting(platform::HeldFileFakes());
        network::setDownloadsStopped(false);
        network::setSpeedLimit(0);
        resetClickGuardForTesting();
    }

    // Each click comes two clock seconds after the previous one, so the guard lets it pass.
    void nextClick() { now += 2; }

    void showWindow() {
        window->window()->show();
        window->applyWindowShape();
        uitest::pump(300);
    }

    testing_support::TempFolder home;
    int64_t now = 1000;
    std::vector<ShownBox> boxes;
    platform::MessageBoxAnswer answer = platform::MessageBoxAnswer::Cancel;
    LauncherController* controller = nullptr;
    MainWindow* window = nullptr;
};

inline std::string label(Fl_Widget* widget) {
    return widget && widget->label() ? widget->label() : "";
}

// A download state with no packets: totalBytes is 0, and the start event finishes at once.
inline void enterEmptyDownloadState(LauncherController* controller) {
    controller->changeState(std::make_unique<DownloadState>(controller));
}

}  // namespace uitest
