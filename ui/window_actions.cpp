// The actions of the main window's buttons: start, pause, continue, install, browse and open
// folder. Each passes the click guard first.
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>

#include <cstdint>
#include <fstream>
#include <optional>

#include "app/launcher_controller.h"
#include "app/start_check.h"
#include "network/download_file.h"
#include "platform/files.h"
#include "platform/folder_chooser.h"
#include "platform/message_box.h"
#include "platform/program_start.h"
#include "platform/text_conversion.h"
#include "ui/click_guard.h"
#include "ui/image_button.h"
#include "ui/main_window.h"
#include "ui/status_format.h"
#include "update/folder_config.h"

namespace {

// True when `path` names a regular file that can be opened for reading; a folder does not count
// (an empty installer name would otherwise "open" the download folder itself).
bool installerFileOpens(const std::string& path) {
    if (!platform::isRegularFile(path)) return false;
    std::ifstream file(path, std::ios::binary);
    return file.is_open();
}

}  // namespace

void MainWindow::runStartAction() {
    onStartClicked(nullptr, this);
}

void MainWindow::onStartClicked(Fl_Widget*, void* data) {
    if (!acceptClick()) return;
    auto* self = static_cast<MainWindow*>(data);
    if (!self || !self->pathLabel_) return;

    const std::string folderUtf8 = self->pathLabel_->label() ? self->pathLabel_->label() : "";
    LauncherController* controller = LauncherController::getInstance();
    LauncherState* state = controller->currentState();
    // Only a state with a download run has a release to make room for.
    std::optional<int64_t> totalBytes = state ? state->downloadTotalBytes() : std::nullopt;
    switch (checkStartAndSaveFolder(folderUtf8, totalBytes)) {
        case StartCheck::Ready:
            controller->setAutoStart(false);
            // May switch and destroy states: nothing of this call is touched afterwards.
            controller->postEvent(kStartEvent);
            return;
        case StartCheck::DiskNotFound:
            showWarning(utf8ToAnsi("找不到该磁盘"));
            return;
        case StartCheck::NotEnoughSpace:
            showWarning(utf8ToAnsi("磁盘剩余空间不足，请确保该磁盘有足够的剩余空间"));
            return;
        case StartCheck::NothingToFetch:
            return;
    }
}

void MainWindow::onPauseClicked(Fl_Widget*, void* data) {
    if (!acceptClick()) return;
    auto* self = static_cast<MainWindow*>(data);
    if (!self) return;
    self->showPausedWithMessage(false, std::string());
    LauncherController::getInstance()->pauseAllDownloads();
}

void MainWindow::onContinueClicked(Fl_Widget*, void* data) {
    if (!acceptClick()) return;
    auto* self = static_cast<MainWindow*>(data);
    if (!self) return;
    if (self->startButton_ && self->pauseButton_ && self->continueButton_ && self->installButton_) {
        self->startButton_->hide();
        self->continueButton_->hide();
        self->installButton_->hide();
        self->pauseButton_->show();
        self->window_->redraw();
    }
    self->showSpeedRemaining(0, 0);
    network::setDownloadsStopped(false);
    LauncherController::getInstance()->postEvent(kStartEvent);
}

void MainWindow::onInstallClicked(Fl_Widget*, void* data) {
    if (!acceptClick()) return;
    auto* self = static_cast<MainWindow*>(data);
    if (!self) return;
    LauncherController* controller = LauncherController::getInstance();
    const std::string path = joinPath(downloadFolder(), controller->installerFileName());
    if (installerFileOpens(path)) {
        network::stopAllDownloads();
        // The path is the program itself, so blanks in the folder cannot split it; whether the
        // installer starts or not, the launcher's work is done.
        platform::startProgram(path);
        platform::exitProcess(0);
    }
    pushMessageBox();
    const platform::MessageBoxAnswer answer =
        platform::showMessageBox(utf8ToAnsi("安装文件不存在，是否重新下载？"), utf8ToAnsi("提示"),
                                 platform::MessageBoxButtons::OkCancel);
    popMessageBox();
    if (answer != platform::MessageBoxAnswer::Ok) return;
    self->showFinished(false);
    controller->setAutoStart(true);
    controller->start();
}

void MainWindow::onBrowseClicked(Fl_Widget*, void* data) {
    if (!acceptClick()) return;
    auto* self = static_cast<MainWindow*>(data);
    if (!self) return;
    std::string folder;
    if (!platform::chooseFolder(utf8ToAnsi("请选择下载文件保存路径："), folder)) return;
    if (folder.empty() || !self->pathLabel_) return;
    // Shown only; the start button's check saves it.
    self->pathLabel_->copy_label(ansiToUtf8(folder).c_str());
    self->window_->redraw();
}

void MainWindow::onOpenFolderClicked(Fl_Widget*, void* data) {
    if (!acceptClick()) return;
    if (!data) return;
    platform::openFolder(downloadFolder());
}
