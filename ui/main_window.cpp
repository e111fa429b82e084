#include "ui/main_window.h"

// TODO(ui): the real window.
#include <FL/Fl_Double_Window.H>

MainWindow::MainWindow() {
    window_ = new Fl_Double_Window(784, 249, "BrinmoorSaga");
    window_->end();
}

void MainWindow::applyWindowShape() {}
void MainWindow::hideFolderControls() {}
void MainWindow::hideProgressControls() {}
void MainWindow::setPage(int) {}
void MainWindow::setButtonMode(int) {}
void MainWindow::setProgress(float) {}
void MainWindow::setPercentText(float) {}
void MainWindow::createProgressBar() {}
void MainWindow::showTransferPanel() {}
void MainWindow::showDownloaded(int64_t) {}
void MainWindow::showTotal(int64_t, int, int) {}
void MainWindow::showSpeedRemaining(int, int) {}
void MainWindow::setVersionSize(const std::string&, const std::string&) {}
void MainWindow::setVerifyStatus(const std::string&) {}
void MainWindow::showPausedWithMessage(bool, const std::string&) {}
void MainWindow::showReconnecting() {}
void MainWindow::showFinished(bool) {}
void MainWindow::onCloseClicked(Fl_Widget*, void*) {}
void MainWindow::onMinimiseClicked(Fl_Widget*, void*) {}
void MainWindow::onStartClicked(Fl_Widget*, void*) {}
void MainWindow::onPauseClicked(Fl_Widget*, void*) {}
void MainWindow::onContinueClicked(Fl_Widget*, void*) {}
void MainWindow::onInstallClicked(Fl_Widget*, void*) {}
void MainWindow::onBrowseClicked(Fl_Widget*, void*) {}
void MainWindow::onOpenFolderClicked(Fl_Widget*, void*) {}
