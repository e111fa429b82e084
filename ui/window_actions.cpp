// The actions of the main window's buttons: start, pause, continue, install, browse and open
// folder, each behind the click guard, and the speed-limit control on the speed figure.
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>

#include <cstdint>
#include <optional>
#include <utility>

#include "app/launcher_controller.h"
#include "app/start_check.h"
#include "launch/installer_start.h"
#include "network/download_file.h"
#include "network/speed_limit.h"
#include "platform/folder_chooser.h"
#include "platform/message_box.h"
#include "platform/program_start.h"
#include "platform/text_conversion.h"
#include "ui/click_guard.h"
#include "ui/image_button.h"
#include "ui/main_window.h"
#include "ui/status_format.h"
#include "update/folder_config.h"
#include "update/speed_limit_setting.h"

namespace {

// Asks `question` (OK and Cancel); on OK the finished view goes and a new update check starts,
// whose download state starts by itself and fetches the installer again (a file that does not
// match is deleted by its check first).
void offerDownloadAgain(MainWindow* window, const char* question) {
    pushMessageBox();
    const platform::MessageBoxAnswer answer = platform::showMessageBox(
        utf8ToAnsi(question), utf8ToAnsi("提示"), platform::MessageBoxButtons::OkCancel);
    popMessageBox();
    if (answer != platform::MessageBoxAnswer::Ok) return;
    LauncherController* controller = LauncherController::getInstance();
    window->showFinished(false);
    controller->setAutoStart(true);
    controller->start();
}

// What the install button does when the installer was not started.
void onInstallerRefused(MainWindow* window, InstallerRefusal refusal) {
    switch (refusal) {
        case InstallerRefusal::Missing:
            offerDownloadAgain(window, "安装文件不存在，是否重新下载？");
            return;
        case InstallerRefusal::Mismatch:
            offerDownloadAgain(window, "安装文件校验失败，是否重新下载？");
            return;
        case InstallerRefusal::InUse:
            showWarning(utf8ToAnsi("安装文件正被其他程序使用，请稍后再试"));
            return;
    }
}

}  // namespace

void MainWindow::runStartAction() {
    startRun();
}

void MainWindow::onStartClicked(Fl_Widget*, void* data) {
    if (!acceptClick()) return;
    auto* self = static_cast<MainWindow*>(data);
    if (self) self->startRun();
}

void MainWindow::startRun() {
    if (!pathLabel_) return;

    const std::string shown = pathLabel_->label() ? pathLabel_->label() : "";
    // The folder file keeps the folder the player chose, so that older launchers still find it.
    const std::string folderUtf8 = shown == shownFolderUtf8_ ? chosenFolderUtf8_ : shown;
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
    self->taskbar_.showLook(TaskbarLook::Running);
    self->showSpeedRemaining(0, 0);
    network::setDownloadsStopped(false);
    LauncherController::getInstance()->postEvent(kStartEvent);
}

void MainWindow::onInstallClicked(Fl_Widget*, void* data) {
    if (!acceptClick()) return;
    auto* self = static_cast<MainWindow*>(data);
    if (!self) return;
    LauncherController* controller = LauncherController::getInstance();
    InstallerStartRequest request;
    request.path = joinPath(downloadFolder(), controller->installerFileName());
    request.md5 = controller->installerMd5();
    request.view = self;
    request.onRefused = [self](InstallerRefusal refusal) { onInstallerRefused(self, refusal); };
    // Held and checked off the UI thread; a match starts it and ends the process, a refusal
    // comes back to onInstallerRefused. A click while a check runs changes nothing.
    (void)checkAndStartInstaller(std::move(request));
}

void MainWindow::onBrowseClicked(Fl_Widget*, void* data) {
    if (!acceptClick()) return;
    auto* self = static_cast<MainWindow*>(data);
    if (!self) return;
    std::string folder;
    if (!platform::chooseFolder(utf8ToAnsi("请选择下载文件保存路径："), folder)) return;
    if (folder.empty() || !self->pathLabel_) return;
    // Shown only; the start button's check saves it.
    self->showChosenFolder(folder);
    self->window_->redraw();
}

void MainWindow::showChosenFolder(const std::string& chosen) {
    if (!pathLabel_) return;
    chosenFolderUtf8_ = ansiToUtf8(chosen);
    shownFolderUtf8_ = ansiToUtf8(downloadFolderFor(chosen));
    pathLabel_->copy_label(shownFolderUtf8_.c_str());
}

void MainWindow::onOpenFolderClicked(Fl_Widget*, void* data) {
    if (!acceptClick()) return;
    if (!data) return;
    platform::openFolder(downloadFolder());
}

void MainWindow::onSpeedLimitClicked(Fl_Widget*, void* data) {
    // Reaching 500 KB/s takes four clicks in a row, so the two-second rule does not apply here;
    // an open message box still stops every control.
    if (messageBoxOpen()) return;
    auto* window = static_cast<MainWindow*>(data);
    if (!window) return;
    const int64_t next = nextSpeedLimitChoice(network::speedLimit());
    network::setSpeedLimit(next);
    // A choice that cannot be kept still holds until the launcher ends.
    (void)storeSpeedLimitSetting(next);
    window->showSpeedLimitNote(next);
}
