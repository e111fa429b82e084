// The moving side of MainWindow: pages, button modes, progress, transfer texts, the speed-limit
// note, verification line, paused, reconnecting and finished looks.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_PNG_Image.H>

#include <cstdio>

#include "platform/text_conversion.h"
#include "ui/bm_progress.h"
#include "ui/image_button.h"
#include "ui/image_loader.h"
#include "ui/main_window.h"
#include "ui/status_format.h"

namespace {

// Sets a label from a system code page text; the toolkit keeps its own copy.
void setLabel(Fl_Widget* widget, const std::string& systemText) {
    widget->copy_label(ansiToUtf8(systemText).c_str());
    widget->redraw_label();
    // A shorter text must not leave the old one's end behind, so the whole window repaints
    // (double-buffered, at most a few times a second).
    if (widget->window()) widget->window()->redraw();
}

// A white text of size 14 drawn beside a zero-width box (right: starting 3 pixels right of x,
// left: ending 3 pixels left of x).
Fl_Box* makeStatusLabel(int x, int y, Fl_Align align, const std::string& systemText) {
    auto* box = new Fl_Box(x, y, 0, 15);
    box->box(FL_NO_BOX);
    box->align(align);
    box->labelcolor(FL_WHITE);
    box->labelsize(14);
    box->copy_label(ansiToUtf8(systemText).c_str());
    return box;
}

bool allShown(ImageButton* a, ImageButton* b, ImageButton* c, ImageButton* d) {
    return a && b && c && d;
}

}  // namespace

void MainWindow::setPage(StatusPage page) {
    if (page == statusMode_) return;
    statusMode_ = page;
    if (progressBar_) progressBar_->hide();
    if (transferGroup_) transferGroup_->hide();
    if (page == StatusPage::Downloading) {
        if (!progressBar_) createProgressBar();
        progressBar_->show();
        setProgress(0);
        showTransferPanel();
    }
    window_->redraw();
}

void MainWindow::setButtonMode(ButtonMode mode) {
    if (!allShown(startButton_, pauseButton_, continueButton_, installButton_)) return;
    ImageButton* buttons[4] = {startButton_, pauseButton_, continueButton_, installButton_};
    for (int i = 0; i < 4; ++i) {
        if (static_cast<int>(mode) == i + 1)
            buttons[i]->show();
        else
            buttons[i]->hide();
    }
    // The pause button stands while a run downloads.
    if (mode == ButtonMode::Pause) taskbar_.showLook(TaskbarLook::Running);
    window_->redraw();
}

void MainWindow::setProgress(float percent) {
    if (!progressBar_) return;
    setPercentText(percent);
    progressBar_->setValue(static_cast<int>(percent));
    taskbar_.showProgress(percent);
    // The bar's pictures lie outside its own rectangle.
    window_->redraw();
}

void MainWindow::setPercentText(float percent) {
    if (!transferGroup_) return;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f%%", static_cast<double>(percent));
    setLabel(percentLabel_, text);
}

void MainWindow::createProgressBar() {
    if (progressBar_) return;
    Fl_Group* previous = Fl_Group::current();
    window_->begin();
    progressBar_ = new BM_Progress(-88, 103, 398, 20, "progress_3.png", 180, "progress_2.png", 179,
                                   "progress_1.png", 178);
    progressBar_->setValue(0);
    window_->end();
    Fl_Group::current(previous);
    placeWidgets();
}

void MainWindow::showTransferPanel() {
    if (!transferGroup_) {
        Fl_Group* previous = Fl_Group::current();
        window_->begin();
        transferGroup_ = new Fl_Group(33, 153, 1200, 15);
        transferGroup_->box(FL_NO_BOX);
        downloadedLabel_ = makeStatusLabel(374, 79, FL_ALIGN_LEFT, "0.00kB");
        totalLabel_ = makeStatusLabel(372, 79, FL_ALIGN_RIGHT, "1.00KB");
        percentLabel_ = makeStatusLabel(714, 79, FL_ALIGN_LEFT, "0%");
        speedText_ = utf8ToAnsi("下载速度：0k/s");
        speedLabel_ = makeStatusLabel(292, 153, FL_ALIGN_RIGHT, speedText_);
        remainingLabel_ =
            makeStatusLabel(446, 153, FL_ALIGN_RIGHT, utf8ToAnsi("剩余时间：00:00:00"));
        // The speed figure is the speed-limit control: an invisible button over its text, up to
        // the remaining time.
        speedLimitButton_ = new ImageButton(295, 153, 150, 15);
        speedLimitButton_->callback(onSpeedLimitClicked, this);
        transferGroup_->end();
        window_->end();
        Fl_Group::current(previous);
        placeWidgets();
    }
    transferGroup_->show();
    transferGroup_->redraw();
    window_->redraw();
}

void MainWindow::showDownloaded(int64_t bytes) {
    if (!transferGroup_) return;
    setLabel(downloadedLabel_, formatSize(bytes));
}

void MainWindow::showTotal(int64_t totalBytes, int speed, int remainingSeconds) {
    if (!transferGroup_) return;
    setLabel(totalLabel_, "/" + formatSize(totalBytes));
    showSpeedRemaining(speed, remainingSeconds);
}

void MainWindow::showSpeedRemaining(int speed, int remainingSeconds) {
    if (!transferGroup_) return;
    if (speed < 0) speed = 0;
    if (remainingSeconds < 0) remainingSeconds = 0;
    if (speed != shownSpeed_) {
        shownSpeed_ = speed;
        setSpeedText(utf8ToAnsi("下载速度：") + formatSize(speed) + "/S");
    }
    if (remainingSeconds == shownRemaining_) return;
    shownRemaining_ = remainingSeconds;
    setLabel(remainingLabel_, utf8ToAnsi("剩余时间：") + formatRemainingTime(remainingSeconds));
    speedLabel_->show();
    remainingLabel_->show();
    window_->redraw();
}

void MainWindow::setVersionSize(const std::string& version, const std::string& size) {
    versionLabel_->copy_label(version.c_str());
    sizeLabel_->copy_label(size.c_str());
    versionLabel_->show();
    sizeLabel_->show();
    window_->redraw();
}

void MainWindow::showRelease(const std::string& version, int64_t totalBytes) {
    setVersionSize(version, ansiToUtf8(formatSize(totalBytes)));
}

void MainWindow::setVerifyStatus(const std::string& text) {
    if (!verifyLabel_) {
        Fl_Group* previous = Fl_Group::current();
        window_->begin();
        verifyLabel_ = makeStatusLabel(312, 183, FL_ALIGN_RIGHT, std::string());
        window_->end();
        Fl_Group::current(previous);
    }
    setLabel(verifyLabel_, text.empty() ? std::string() : utf8ToAnsi("正在校验文件...") + text);
}

void MainWindow::showPausedWithMessage(bool withMessage, const std::string& message) {
    if (allShown(startButton_, pauseButton_, continueButton_, installButton_)) {
        startButton_->hide();
        pauseButton_->hide();
        installButton_->hide();
        continueButton_->show();
        window_->redraw();
    }
    // Only reachable on the download page; guard anyway so a stray call cannot crash.
    if (speedLabel_) setSpeedText(utf8ToAnsi("暂停中"));
    if (remainingLabel_) remainingLabel_->hide();
    window_->redraw();
    // Before the box, which holds the UI thread in its own loop until it is closed.
    taskbar_.showLook(withMessage ? TaskbarLook::Failed : TaskbarLook::Paused);
    if (withMessage) showWarning(message);
}

void MainWindow::showReconnecting() {
    if (speedLabel_) setSpeedText(utf8ToAnsi("正在重新连接..."));
    if (remainingLabel_) remainingLabel_->hide();
    window_->redraw();
}

void MainWindow::showFinished(bool shown) {
    Fl_Group* previous = Fl_Group::current();
    window_->begin();
    const bool created = !successBox_ || !openFolderButton_;
    if (!successBox_) {
        Fl_PNG_Image* picture = nullptr;
        if (loadPngResource("Succeed.png", 183, picture, true)) {
            successImage_ = ScaledPicture(picture);
            successBox_ = new Fl_Box(212, 86, 397, 29);
            successBox_->box(FL_NO_BOX);
            successBox_->align(FL_ALIGN_CENTER);
            successBox_->image(picture);
        }
    }
    if (!openFolderButton_) {
        openFolderButton_ = new ImageButton(332, 150, 70, 15);
        Fl_PNG_Image* normal = nullptr;
        if (loadPngResource("open-file_1.png", 175, normal, true))
            openFolderButton_->setNormalImage(normal);
        Fl_PNG_Image* pressed = nullptr;
        if (loadPngResource("open-file_2.png", 176, pressed, true))
            openFolderButton_->setPressedImage(pressed);
        openFolderButton_->callback(onOpenFolderClicked, this);
    }
    window_->end();
    Fl_Group::current(previous);
    // New widgets are built at the 100 % design: put them at the window's scale.
    if (created) placeWidgets();
    if (shown) {
        if (successBox_) successBox_->show();
        openFolderButton_->show();
        taskbar_.showReady();
    } else {
        if (successBox_) successBox_->hide();
        openFolderButton_->hide();
    }
    window_->redraw();
}

void MainWindow::showFatalFailure() {
    taskbar_.showFailure();
}

void MainWindow::setSpeedText(const std::string& systemText) {
    speedText_ = systemText;
    if (!speedLimitNoteShown_) setLabel(speedLabel_, speedText_);
}

void MainWindow::showSpeedLimitNote(int64_t bytesPerSecond) {
    if (!speedLabel_) return;
    // Same label, so the note has the figure's font, size and colour.
    setLabel(speedLabel_, formatSpeedLimit(bytesPerSecond));
    speedLimitNoteShown_ = true;
    Fl::remove_timeout(endSpeedLimitNote, this);
    Fl::add_timeout(kSpeedLimitNoteSeconds, endSpeedLimitNote, this);
}

void MainWindow::endSpeedLimitNote(void* data) {
    auto* self = static_cast<MainWindow*>(data);
    self->speedLimitNoteShown_ = false;
    if (self->speedLabel_) setLabel(self->speedLabel_, self->speedText_);
}
