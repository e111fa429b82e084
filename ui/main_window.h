// The launcher's only window: a borderless skin of 784x249 pixels at 100 % with its buttons,
// folder row, progress and status texts, drawn at the display's scale (ui/window_layout.h).
// Construct once, show, applyWindowShape(); applyScale() when the screen's scale changes; states
// change it through the operations below. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/display_scale.h"
#include "ui/scaled_image.h"
#include "ui/taskbar_status.h"
#include "ui/window_layout.h"
#include "update/launcher_view.h"

class Fl_Box;
class Fl_Double_Window;
class Fl_Group;
class Fl_Image;
class Fl_Widget;
class BM_Progress;
class ImageButton;

class MainWindow : public LauncherView {
  public:
    // Builds the whole window (not shown yet) at the primary screen's scale
    // (platform::displayScale); reads the download folder for the path text and puts the kept
    // speed limit in force.
    MainWindow();
    // Builds it at `scale` (tests).
    explicit MainWindow(double scale);

    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    Fl_Double_Window* window() const { return window_; }

    // Cuts the shown window to the background's pixels with alpha above 250 (scaled with the
    // layout).
    void applyWindowShape();
    // Draws the window at `scale` from now on: its size, every widget, the artwork (resized once,
    // smoothly), the texts, the click areas and the shape. With `suggested`, the window goes to
    // that rectangle's top-left corner (the system's place for it at the new scale); otherwise
    // it keeps its centre. The scale already shown changes nothing but the place.
    void applyScale(double scale, const std::optional<platform::ScreenRect>& suggested = {});
    // Where everything lies at the scale shown.
    const WindowLayout& layout() const { return layout_; }
    // Hides the folder field, browse button, path text, version and size labels.
    void hideFolderControls() override;
    // Hides the progress bar and the transfer texts.
    void hideProgressControls() override;

    // Shows a page of the status area; Downloading puts the bar at 0. The page already shown
    // changes nothing.
    void setPage(StatusPage page) override;
    // Shows the mode's button and hides the other three; None (or a value that is no mode)
    // hides all four.
    void setButtonMode(ButtonMode mode) override;
    void setProgress(float percent) override;
    void setPercentText(float percent);
    void createProgressBar();
    void showTransferPanel();
    void showDownloaded(int64_t bytes) override;
    void showTotal(int64_t totalBytes, int speed, int remainingSeconds) override;
    void showSpeedRemaining(int speed, int remainingSeconds) override;
    // Both texts in UTF-8.
    void showRelease(const std::string& version, int64_t totalBytes) override;
    // The version and size labels, both texts in UTF-8.
    void setVersionSize(const std::string& version, const std::string& size);
    // Text in the system code page; empty clears the line.
    void setVerifyStatus(const std::string& text) override;
    void showPausedWithMessage(bool withMessage, const std::string& message) override;
    void showReconnecting() override;
    // Shows the speed-limit text of `bytesPerSecond` in place of the speed figure for a moment
    // (kSpeedLimitNoteSeconds); the figure and the texts that replace it meanwhile come back
    // afterwards. Does nothing before the transfer labels exist.
    void showSpeedLimitNote(int64_t bytesPerSecond);
    // Shown: also takes the progress off the taskbar button and flashes it while the window is
    // behind others, since the release is ready.
    void showFinished(bool shown) override;
    // A failure that ends the launcher: the taskbar button shows the failed look over the
    // progress of a run under way.
    void showFatalFailure() override;
    // The start button's action without the click guard: the automatic start of a new run is
    // no click, and it often comes within two seconds of the click that asked for the run.
    void runStartAction() override;

    // Widgets for tests and the callbacks.
    BM_Progress* progressBar() const { return progressBar_; }
    Fl_Group* transferGroup() const { return transferGroup_; }
    Fl_Box* downloadedLabel() const { return downloadedLabel_; }
    Fl_Box* totalLabel() const { return totalLabel_; }
    Fl_Box* percentLabel() const { return percentLabel_; }
    Fl_Box* speedLabel() const { return speedLabel_; }
    // The click area over the speed figure; null before the transfer labels exist.
    ImageButton* speedLimitButton() const { return speedLimitButton_; }
    // True while showSpeedLimitNote's text stands in the speed label.
    bool speedLimitNoteShown() const { return speedLimitNoteShown_; }
    Fl_Box* remainingLabel() const { return remainingLabel_; }
    Fl_Box* pathFieldBox() const { return pathFieldBox_; }
    ImageButton* browseButton() const { return browseButton_; }
    Fl_Box* pathLabel() const { return pathLabel_; }
    ImageButton* startButton() const { return startButton_; }
    ImageButton* pauseButton() const { return pauseButton_; }
    ImageButton* continueButton() const { return continueButton_; }
    ImageButton* installButton() const { return installButton_; }
    Fl_Box* versionLabel() const { return versionLabel_; }
    Fl_Box* sizeLabel() const { return sizeLabel_; }
    Fl_Box* successBox() const { return successBox_; }
    ImageButton* openFolderButton() const { return openFolderButton_; }
    Fl_Box* verifyLabel() const { return verifyLabel_; }
    // What the taskbar button shows; the window keeps it in step with the status area.
    TaskbarStatus& taskbar() { return taskbar_; }
    // The page shown; none before the first setPage.
    std::optional<StatusPage> statusMode() const { return statusMode_; }

    // Toolkit callbacks. Each passes the click guard first.
    static void onCloseClicked(Fl_Widget* button, void* data);
    static void onMinimiseClicked(Fl_Widget* button, void* data);
    // `data` is the MainWindow.
    static void onStartClicked(Fl_Widget* button, void* data);
    static void onPauseClicked(Fl_Widget* button, void* data);
    static void onContinueClicked(Fl_Widget* button, void* data);
    static void onInstallClicked(Fl_Widget* button, void* data);
    static void onBrowseClicked(Fl_Widget* button, void* data);
    static void onOpenFolderClicked(Fl_Widget* button, void* data);
    // A click on the speed figure: the next limit of the cycle is put in force, kept for the next
    // start and shown for a moment. `data` is the MainWindow. Ignored while a message box is
    // open; quick clicks in a row each step on (no two-second rule).
    static void onSpeedLimitClicked(Fl_Widget* button, void* data);

    // How long the speed-limit text stands in place of the speed figure.
    static constexpr double kSpeedLimitNoteSeconds = 2.0;

  private:
    // Sets the speed label's own text (system code page); while the speed-limit note is shown
    // the text is kept and shown once the note ends.
    void setSpeedText(const std::string& systemText);
    // Timeout of the speed-limit note (`data` is the MainWindow): the speed text comes back.
    static void endSpeedLimitNote(void* data);
    // What the start button does once its click has passed the guard.
    void startRun();
    // Shows where the release goes for the chosen folder `chosen` (system encoding).
    void showChosenFolder(const std::string& chosen);
    // Puts every widget that exists where the layout says, with its pictures and font sizes.
    void placeWidgets();

    Fl_Double_Window* window_ = nullptr;
    BM_Progress* progressBar_ = nullptr;
    std::optional<StatusPage> statusMode_;
    WindowLayout layout_;
    Fl_Box* backgroundBox_ = nullptr;
    ScaledPicture backgroundImage_;
    ScaledPicture pathFieldImage_;
    ScaledPicture successImage_;
    ImageButton* closeButton_ = nullptr;
    ImageButton* minimiseButton_ = nullptr;
    ImageButton* settingsButton_ = nullptr;
    Fl_Box* ownVersionLabel_ = nullptr;
    Fl_Group* transferGroup_ = nullptr;
    Fl_Box* downloadedLabel_ = nullptr;
    Fl_Box* totalLabel_ = nullptr;
    Fl_Box* percentLabel_ = nullptr;
    Fl_Box* speedLabel_ = nullptr;
    Fl_Box* remainingLabel_ = nullptr;
    ImageButton* speedLimitButton_ = nullptr;
    std::string speedText_;  // what the speed label shows when no note stands there
    bool speedLimitNoteShown_ = false;
    Fl_Box* pathFieldBox_ = nullptr;
    ImageButton* browseButton_ = nullptr;
    Fl_Box* pathLabel_ = nullptr;
    // The folder the player chose (UTF-8) and the folder the label shows for it (the release's
    // real place, a subfolder where others may write the chosen one): the start saves the chosen
    // one while the label still shows its place, and the label's text otherwise.
    std::string chosenFolderUtf8_;
    std::string shownFolderUtf8_;
    ImageButton* startButton_ = nullptr;
    ImageButton* pauseButton_ = nullptr;
    ImageButton* continueButton_ = nullptr;
    ImageButton* installButton_ = nullptr;
    Fl_Box* versionLabel_ = nullptr;
    Fl_Box* sizeLabel_ = nullptr;
    Fl_Box* successBox_ = nullptr;
    ImageButton* openFolderButton_ = nullptr;
    Fl_Box* verifyLabel_ = nullptr;
    int shownSpeed_ = 0;
    int shownRemaining_ = 0;
    TaskbarStatus taskbar_;
};
