#include "ui/main_window.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_PNG_Image.H>

#include "network/download_file.h"
#include "network/speed_limit.h"
#include "platform/text_conversion.h"
#include "platform/window.h"
#include "ui/bm_progress.h"
#include "ui/click_guard.h"
#include "ui/image_button.h"
#include "ui/image_loader.h"
#include "ui/window_shape.h"
#include "update/folder_config.h"
#include "update/speed_limit_setting.h"

namespace {

constexpr int kWindowWidth = 784;
constexpr int kWindowHeight = 249;

// A frameless box showing only the embedded picture; not created when the picture fails.
Fl_Box* makeImageBox(int x, int y, int w, int h, const char* name, int number,
                     Fl_Image** loaded = nullptr) {
    Fl_PNG_Image* image = nullptr;
    if (!loadPngResource(name, number, image, true)) return nullptr;
    auto* box = new Fl_Box(x, y, w, h);
    box->box(FL_NO_BOX);
    box->image(image);
    if (loaded) *loaded = image;
    return box;
}

// A frameless image button; each picture is set only if it loads.
ImageButton* makeImageButton(int x, int y, int w, int h, const char* normalName, int normalId,
                             const char* pressedName, int pressedId) {
    auto* button = new ImageButton(x, y, w, h);
    Fl_PNG_Image* normal = nullptr;
    if (loadPngResource(normalName, normalId, normal, true)) button->setNormalImage(normal);
    Fl_PNG_Image* pressed = nullptr;
    if (loadPngResource(pressedName, pressedId, pressed, true)) button->setPressedImage(pressed);
    return button;
}

// A text box whose label the window draws outside it (right or left of the box).
Fl_Box* makeOutsideLabel(int x, int y, int w, int h, const std::string& utf8Text, Fl_Align align,
                         Fl_Color colour, int size = 14) {
    auto* box = new Fl_Box(x, y, w, h);
    box->box(FL_NO_BOX);
    box->copy_label(utf8Text.c_str());
    box->align(align);
    box->labelcolor(colour);
    box->labelsize(size);
    return box;
}

}  // namespace

MainWindow::MainWindow() {
    // The player's limit from the last run holds from the first download on.
    network::setSpeedLimit(readSpeedLimitSetting());
    window_ = new Fl_Double_Window(kWindowWidth, kWindowHeight, "BrinmoorSaga");
    window_->border(0);
    int screenW = 0, screenH = 0;
    platform::primaryScreenSize(screenW, screenH);
    window_->position((screenW - kWindowWidth) / 2, (screenH - kWindowHeight) / 2);

    makeImageBox(0, 0, kWindowWidth, kWindowHeight, "bg.png", 160, &backgroundImage_);

    auto* close =
        makeImageButton(674, 5, 48, 18, "btn_close_nor.png", 161, "btn_close_pre.png", 162);
    close->callback(onCloseClicked);
    auto* minimise =
        makeImageButton(564, 5, 48, 18, "btn_minimize_nor.png", 163, "btn_minimize_pre.png", 164);
    minimise->callback(onMinimiseClicked);
    // The settings button has no action: the toolkit's default callback does nothing visible.
    makeImageButton(619, 5, 48, 18, "btn_set_nor.png", 165, "btn_set_pre.png", 166);

    pathFieldBox_ = makeImageBox(312, 96, 397, 29, "input_1.png", 169);
    browseButton_ = makeImageButton(678, 104, 22, 15, "open_1.png", 173, "open_2.png", 174);
    browseButton_->callback(onBrowseClicked, this);
    pathLabel_ =
        makeOutsideLabel(-80, 96, 397, 29, ansiToUtf8(downloadFolder()), FL_ALIGN_RIGHT, FL_WHITE);

    startButton_ = makeImageButton(584, 141, 131, 49, "begin_1.png", 158, "begin_2.png", 159);
    startButton_->callback(onStartClicked, this);
    startButton_->hide();
    pauseButton_ = makeImageButton(584, 141, 131, 49, "stop_1.png", 181, "stop_2.png", 182);
    pauseButton_->callback(onPauseClicked, this);
    pauseButton_->hide();
    continueButton_ = makeImageButton(584, 141, 131, 49, "goon_1.png", 167, "goon_2.png", 168);
    continueButton_->callback(onContinueClicked, this);
    continueButton_->hide();
    installButton_ = makeImageButton(584, 141, 131, 49, "install_1.png", 171, "install_2.png", 172);
    installButton_->callback(onInstallClicked, this);
    installButton_->hide();
    window_->redraw();

    versionLabel_ = makeOutsideLabel(-80, 66, 397, 29, "V1.0.0", FL_ALIGN_RIGHT, FL_WHITE, 12);
    versionLabel_->hide();
    sizeLabel_ = makeOutsideLabel(708, 66, 397, 29, "6.67G", FL_ALIGN_LEFT, FL_WHITE, 12);
    sizeLabel_->hide();

    // The launcher's own version, centred in its box.
    auto* ownVersion = new Fl_Box(-60, 202, 397, 29);
    ownVersion->box(FL_NO_BOX);
    ownVersion->copy_label("V1.0.0.6");
    ownVersion->align(FL_ALIGN_CENTER);
    ownVersion->labelcolor(fl_rgb_color(125, 125, 125));

    setVerifyStatus(std::string());
    window_->end();
}

void MainWindow::applyWindowShape() {
    if (!backgroundImage_) return;
    // Only a 4-byte RGBA picture without row padding carries the alpha the shape is cut from.
    if (backgroundImage_->d() != 4 || backgroundImage_->count() < 1 || !backgroundImage_->data() ||
        !backgroundImage_->data()[0])
        return;
    if (backgroundImage_->ld() != 0 && backgroundImage_->ld() != backgroundImage_->w() * 4) return;
    const auto* pixels = reinterpret_cast<const unsigned char*>(backgroundImage_->data()[0]);
    platform::setWindowShape(window_,
                             shapeRuns(pixels, backgroundImage_->w(), backgroundImage_->h()));
}

void MainWindow::hideFolderControls() {
    if (pathFieldBox_) pathFieldBox_->hide();
    if (browseButton_) browseButton_->hide();
    if (pathLabel_) pathLabel_->hide();
    if (versionLabel_) versionLabel_->hide();
    if (sizeLabel_) sizeLabel_->hide();
    window_->redraw();
}

void MainWindow::hideProgressControls() {
    if (progressBar_) progressBar_->hide();
    if (transferGroup_) transferGroup_->hide();
    window_->redraw();
}

void MainWindow::onCloseClicked(Fl_Widget* button, void*) {
    if (!acceptClick()) return;
    // Partial files stay on disk; the next start resumes them.
    network::stopAllDownloads();
    // With no window shown the event loop returns and the process ends.
    if (button && button->window()) button->window()->hide();
}

void MainWindow::onMinimiseClicked(Fl_Widget* button, void*) {
    if (!acceptClick()) return;
    if (button) platform::minimizeWindow(button->window());
}
