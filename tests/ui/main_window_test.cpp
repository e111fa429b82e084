// The main window under Xvfb: layout, status texts, button actions and screenshots of the four
// views with pixel checks.
#include "ui/main_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_PNG_Image.H>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../download/temp_folder.h"
#include "app/folder_config.h"
#include "app/launcher_controller.h"
#include "app/windows_directory.h"
#include "download/download_state.h"
#include "network/download_file.h"
#include "platform/clock.h"
#include "platform/disk_space.h"
#include "platform/folder_chooser.h"
#include "platform/fonts.h"
#include "platform/message_box.h"
#include "platform/program_start.h"
#include "ui/bm_progress.h"
#include "ui/click_guard.h"
#include "ui/image_button.h"
#include "ui/image_loader.h"
#include "ui_test_support.h"

namespace {

using uitest::Pixels;
using uitest::Rgb;

struct ExitCalled {
    int code;
};

struct ShownBox {
    std::string text;
    std::string caption;
    platform::MessageBoxButtons buttons;
};

// Windows stay allocated for the whole run: the product never destroys its window either.
std::vector<MainWindow*>& keptWindows() {
    static std::vector<MainWindow*> windows;
    return windows;
}

class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!uitest::haveDisplay()) GTEST_SKIP() << "needs DISPLAY";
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
        network::setDownloadsStopped(false);
        resetClickGuardForTesting();
    }

    // Each click comes two clock seconds after the previous one, so the guard lets it pass.
    void nextClick() { now += 2; }

    void showWindow() {
        window->window()->show();
        window->applyWindowShape();
        uitest::pump(300);
    }

    TempFolder home;
    int64_t now = 1000;
    std::vector<ShownBox> boxes;
    platform::MessageBoxAnswer answer = platform::MessageBoxAnswer::Cancel;
    LauncherController* controller = nullptr;
    MainWindow* window = nullptr;
};

std::string label(Fl_Widget* widget) {
    return widget && widget->label() ? widget->label() : "";
}

TEST_F(MainWindowTest, ConstructionLayoutAndVisibility) {
    Fl_Double_Window* w = window->window();
    EXPECT_EQ(w->w(), 784);
    EXPECT_EQ(w->h(), 249);
    EXPECT_STREQ(w->label(), "BrinmoorSaga");
    EXPECT_FALSE(w->border());
    int sx = 0, sy = 0, sw = 0, sh = 0;
    Fl::screen_xywh(sx, sy, sw, sh, 0);
    EXPECT_EQ(w->x(), (sw - 784) / 2);
    EXPECT_EQ(w->y(), (sh - 249) / 2);

    EXPECT_TRUE(window->pathFieldBox()->visible());
    EXPECT_TRUE(window->browseButton()->visible());
    EXPECT_TRUE(window->pathLabel()->visible());
    // The default folder carries Chinese characters; the label shows them as UTF-8.
    EXPECT_EQ(label(window->pathLabel()), downloadFolder());
    EXPECT_NE(label(window->pathLabel()).find("石沼传说"), std::string::npos);
    EXPECT_EQ(window->pathLabel()->align(), FL_ALIGN_RIGHT);
    for (ImageButton* b : {window->startButton(), window->pauseButton(), window->continueButton(),
                           window->installButton()}) {
        ASSERT_NE(b, nullptr);
        EXPECT_FALSE(b->visible());
        EXPECT_NE(b->normalImage(), nullptr);
        EXPECT_NE(b->pressedImage(), nullptr);
        EXPECT_NE(b->normalImage(), b->pressedImage());
        EXPECT_EQ(b->image(), b->normalImage());
    }
    EXPECT_FALSE(window->versionLabel()->visible());
    EXPECT_FALSE(window->sizeLabel()->visible());
    ASSERT_NE(window->verifyLabel(), nullptr);
    EXPECT_EQ(label(window->verifyLabel()), "");
    EXPECT_EQ(window->progressBar(), nullptr);
    EXPECT_EQ(window->transferGroup(), nullptr);
    // Visible children: background, three title buttons, field, browse, path text, own
    // version, and the (empty) verification line.
    int visible = 0;
    bool ownVersion = false;
    for (int i = 0; i < w->children(); ++i) {
        if (w->child(i)->visible()) ++visible;
        if (label(w->child(i)) == "V1.0.0.6") ownVersion = w->child(i)->visible();
    }
    EXPECT_EQ(visible, 9);
    EXPECT_TRUE(ownVersion);
}

TEST_F(MainWindowTest, StatusTextsChangeOnlyWithTheirValues) {
    window->setPercentText(40.0f);  // no transfer labels yet: nothing happens
    EXPECT_EQ(window->transferGroup(), nullptr);
    window->setPage(2);
    ASSERT_NE(window->transferGroup(), nullptr);
    ASSERT_NE(window->progressBar(), nullptr);
    BM_Progress* bar = window->progressBar();
    window->setPage(2);  // unchanged page: nothing more is created
    EXPECT_EQ(window->progressBar(), bar);
    EXPECT_EQ(window->statusMode(), 2);
    EXPECT_EQ(label(window->downloadedLabel()), "0.00kB");
    EXPECT_EQ(label(window->totalLabel()), "1.00KB");
    // setPage sets the bar to 0 before the labels exist, so the creation text stays.
    EXPECT_EQ(label(window->percentLabel()), "0%");

    // Right after creation (0, 0) changes nothing: the creation texts stay.
    window->showSpeedRemaining(0, 0);
    EXPECT_EQ(label(window->speedLabel()), "下载速度：0k/s");
    EXPECT_EQ(label(window->remainingLabel()), "剩余时间：00:00:00");

    window->showTotal(1610612736, 1572864, 3725);
    EXPECT_EQ(label(window->totalLabel()), "/1.50GB");
    EXPECT_EQ(label(window->speedLabel()), "下载速度：1.50MB/S");
    EXPECT_EQ(label(window->remainingLabel()), "剩余时间：01:02:05");
    window->showDownloaded(1536);
    EXPECT_EQ(label(window->downloadedLabel()), "1.50KB");
    window->setProgress(12.345f);
    EXPECT_EQ(label(window->percentLabel()), "12.35%");
    EXPECT_EQ(bar->value(), 12);
    window->setProgress(100.0f);
    EXPECT_EQ(label(window->percentLabel()), "100.00%");

    // Paused: the remaining time stays hidden until a different value arrives.
    window->setButtonMode(2);
    window->showPausedWithMessage(false, "");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(label(window->speedLabel()), "暂停中");
    EXPECT_FALSE(window->remainingLabel()->visible());
    EXPECT_TRUE(window->continueButton()->visible());
    EXPECT_FALSE(window->pauseButton()->visible());
    window->showSpeedRemaining(2048, 3725);
    EXPECT_EQ(label(window->speedLabel()), "下载速度：2.00KB/S");
    EXPECT_FALSE(window->remainingLabel()->visible());
    window->showSpeedRemaining(2048, 86400);
    EXPECT_EQ(label(window->remainingLabel()), "剩余时间：1天");
    EXPECT_TRUE(window->remainingLabel()->visible());
    window->showSpeedRemaining(-1, -7);
    EXPECT_EQ(label(window->speedLabel()), "下载速度：0KB/S");
    EXPECT_EQ(label(window->remainingLabel()), "剩余时间：00:00:00");

    window->showReconnecting();
    EXPECT_EQ(label(window->speedLabel()), "正在重新连接...");
    EXPECT_FALSE(window->remainingLabel()->visible());

    window->showPausedWithMessage(true, "网络连接出错");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "网络连接出错");
    EXPECT_EQ(boxes[0].caption, "提示");
    EXPECT_EQ(boxes[0].buttons, platform::MessageBoxButtons::Ok);

    window->setVerifyStatus("/tmp/a.bin");
    EXPECT_EQ(label(window->verifyLabel()), "正在校验文件.../tmp/a.bin");
    window->setVerifyStatus("");
    EXPECT_EQ(label(window->verifyLabel()), "");

    window->setVersionSize("V2.3.4", "1.50GB");
    EXPECT_EQ(label(window->versionLabel()), "V2.3.4");
    EXPECT_EQ(label(window->sizeLabel()), "1.50GB");
    EXPECT_TRUE(window->versionLabel()->visible());

    window->setPage(0);
    EXPECT_FALSE(window->progressBar()->visible());
    EXPECT_FALSE(window->transferGroup()->visible());
}

TEST_F(MainWindowTest, ButtonModesShowAtMostOneLargeButton) {
    ImageButton* buttons[4] = {window->startButton(), window->pauseButton(),
                               window->continueButton(), window->installButton()};
    for (int mode : {1, 2, 3, 4, 0, 7}) {
        window->setButtonMode(mode);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(buttons[i]->visible() != 0, mode == i + 1) << mode;
    }
}

// A download state with no packets: totalBytes is 0, and the start event finishes at once.
void enterEmptyDownloadState(LauncherController* controller) {
    controller->changeState(new DownloadState(controller));
}

TEST_F(MainWindowTest, StartChecksTheFreeSpaceOfTheFolder) {
    enterEmptyDownloadState(controller);
    EXPECT_TRUE(window->startButton()->visible());
    std::filesystem::create_directories(downloadTempFolder());
    const std::string chosen = home.path() + "/游戏";
    window->pathLabel()->copy_label(chosen.c_str());

    std::string asked;
    int64_t free = 10485759;  // one byte short of the release (0) plus 10 MiB
    platform::setFreeSpaceForTesting([&](const std::string& folder, int64_t& bytes) {
        asked = folder;
        if (free < 0) return false;
        bytes = free;
        return true;
    });
    MainWindow::onStartClicked(nullptr, window);
    EXPECT_EQ(asked, chosen);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.back().text, "磁盘剩余空间不足，请确保该磁盘有足够的剩余空间");
    EXPECT_EQ(boxes.back().caption, "提示");
    EXPECT_NE(downloadFolder(), chosen);

    nextClick();
    free = -1;  // the volume cannot be queried
    MainWindow::onStartClicked(nullptr, window);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes.back().text, "找不到该磁盘");

    // Exactly enough: the folder is saved and the start event reaches the state, which (with
    // nothing to fetch) hands over to the finished view.
    nextClick();
    free = 10485760;
    controller->setAutoStart(true);
    MainWindow::onStartClicked(nullptr, window);
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(downloadFolder(), chosen);
    EXPECT_FALSE(controller->autoStart());
    EXPECT_FALSE(window->pathLabel()->visible());
    EXPECT_TRUE(window->installButton()->visible());
    ASSERT_NE(window->openFolderButton(), nullptr);
    EXPECT_TRUE(window->openFolderButton()->visible());
}

TEST_F(MainWindowTest, ClicksWithinTwoSecondsOrDuringAMessageBoxAreIgnored) {
    enterEmptyDownloadState(controller);
    int queries = 0;
    platform::setFreeSpaceForTesting([&](const std::string&, int64_t& bytes) {
        ++queries;
        bytes = 0;
        return true;
    });
    MainWindow::onStartClicked(nullptr, window);
    EXPECT_EQ(queries, 1);
    now += 1;  // the next clock second
    MainWindow::onStartClicked(nullptr, window);
    EXPECT_EQ(queries, 1);
    now += 1;
    pushMessageBox();
    MainWindow::onStartClicked(nullptr, window);
    EXPECT_EQ(queries, 1);
    popMessageBox();
    MainWindow::onStartClicked(nullptr, window);
    EXPECT_EQ(queries, 2);
}

TEST_F(MainWindowTest, InstallStartsTheInstallerAndEnds) {
    controller->setInstallerFileName("setup.exe");
    std::string started;
    platform::ProgramStartFakes fakes;
    fakes.startProgram = [&](const std::string& path) {
        started = path;
        return true;
    };
    fakes.exitProcess = [](int code) { throw ExitCalled{code}; };
    platform::setProgramStartForTesting(fakes);

    // Missing installer: the question, and Cancel changes nothing.
    MainWindow::onInstallClicked(nullptr, window);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "安装文件不存在，是否重新下载？");
    EXPECT_EQ(boxes[0].caption, "提示");
    EXPECT_EQ(boxes[0].buttons, platform::MessageBoxButtons::OkCancel);
    EXPECT_TRUE(started.empty());
    EXPECT_FALSE(controller->autoStart());

    // A folder of that name is no installer either.
    const std::string folder = downloadFolder();
    std::filesystem::create_directories(joinPath(folder, "setup.exe"));
    nextClick();
    MainWindow::onInstallClicked(nullptr, window);
    EXPECT_EQ(boxes.size(), 2u);
    std::filesystem::remove(joinPath(folder, "setup.exe"));

    std::ofstream(joinPath(folder, "setup.exe")) << "installer";
    nextClick();
    int exitCode = -1;
    try {
        MainWindow::onInstallClicked(nullptr, window);
    } catch (const ExitCalled& e) {
        exitCode = e.code;
    }
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(started, joinPath(folder, "setup.exe"));
    EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(MainWindowTest, BrowseShowsTheChosenFolderWithoutSavingIt) {
    const std::string before = label(window->pathLabel());
    std::string title;
    bool choose = false;
    platform::setFolderChooserForTesting([&](const std::string& t, std::string& folder) {
        title = t;
        if (choose) folder = "/data/新游戏";
        return choose;
    });
    MainWindow::onBrowseClicked(window->browseButton(), window);
    EXPECT_EQ(title, "请选择下载文件保存路径：");
    EXPECT_EQ(label(window->pathLabel()), before);
    nextClick();
    choose = true;
    MainWindow::onBrowseClicked(window->browseButton(), window);
    EXPECT_EQ(label(window->pathLabel()), "/data/新游戏");
    EXPECT_EQ(downloadFolder(), before);
}

TEST_F(MainWindowTest, OpenFolderAndCloseAndTheSilentSettingsButton) {
    std::string opened;
    platform::ProgramStartFakes fakes;
    fakes.openFolder = [&](const std::string& folder) {
        opened = folder;
        return true;
    };
    platform::setProgramStartForTesting(fakes);
    window->showFinished(true);
    ASSERT_NE(window->successBox(), nullptr);
    window->openFolderButton()->do_callback();
    EXPECT_EQ(opened, downloadFolder());

    showWindow();
    ASSERT_TRUE(window->window()->shown());
    // Title buttons in creation order after the background: close, minimise, settings.
    Fl_Widget* close = window->window()->child(1);
    Fl_Widget* settings = window->window()->child(3);
    EXPECT_EQ(close->x(), 674);
    EXPECT_EQ(settings->x(), 619);
    settings->do_callback();  // the toolkit's default callback: nothing happens
    EXPECT_TRUE(window->window()->shown());
    nextClick();
    pushMessageBox();
    close->do_callback();  // refused while a message box is open
    EXPECT_TRUE(window->window()->shown());
    popMessageBox();
    close->do_callback();
    EXPECT_FALSE(window->window()->shown());
}

// ---------------------------------------------------------------------------------------------
// Screenshots of the real window. They are written to the build folder for a look by eye.

std::string shotPath(const char* name) {
    return std::string(ORV_TEST_BINARY_DIR) + "/" + name;
}

struct Pictures {
    std::unique_ptr<Fl_PNG_Image> bg, track, fill, cap, succeed, buttons[4];
    std::unique_ptr<Fl_Image> fill199;

    Pictures() {
        bg.reset(load("bg.png", 160));
        track.reset(load("progress_3.png", 180));
        fill.reset(load("progress_2.png", 179));
        cap.reset(load("progress_1.png", 178));
        succeed.reset(load("Succeed.png", 183));
        buttons[0].reset(load("begin_1.png", 158));
        buttons[1].reset(load("stop_1.png", 181));
        buttons[2].reset(load("goon_1.png", 167));
        buttons[3].reset(load("install_1.png", 171));
        fill199.reset(fill->copy(199, 20));
    }
    static Fl_PNG_Image* load(const char* name, int number) {
        Fl_PNG_Image* image = nullptr;
        EXPECT_TRUE(loadPngResource(name, number, image, true)) << name;
        return image;
    }
};

class ScreenshotTest : public MainWindowTest {
  protected:
    // Window-relative pixel of the last grab.
    Rgb at(int x, int y) const { return Pixels(shot.get()).rgb(originX + x, originY + y); }

    void grab(const char* name) {
        shot = uitest::grabScreen(shotPath(name));
        ASSERT_NE(shot, nullptr) << "screen grab failed";
    }

    // The background picture where it is opaque.
    void expectBackgroundAt(int x, int y) {
        Pixels bg(pictures.bg.get());
        ASSERT_EQ(bg.alpha(x, y), 255);
        EXPECT_TRUE(uitest::near(at(x, y), bg.rgb(x, y), 2)) << x << "," << y;
    }

    // Exactly the large button of `mode` (1..4) is drawn at (584, 141).
    void expectOnlyButton(int mode) {
        const int px = 65, py = 12;
        for (int i = 0; i < 4; ++i) {
            Pixels b(pictures.buttons[i].get());
            ASSERT_EQ(b.alpha(px, py), 255);
            const bool drawn = uitest::near(at(584 + px, 141 + py), b.rgb(px, py), 2);
            EXPECT_EQ(drawn, mode == i + 1) << "button " << i + 1 << " in mode " << mode;
        }
    }

    // Some text pixels (near white) in the window rectangle [x0, x1) x [y0, y1).
    int whitePixels(int x0, int y0, int x1, int y1) const {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                Rgb p = at(x, y);
                if (p.r > 200 && p.g > 200 && p.b > 200) ++count;
            }
        return count;
    }

    Pictures pictures;
    std::unique_ptr<Fl_PNG_Image> shot;
    int originX = 0, originY = 0;
};

TEST_F(ScreenshotTest, FourViewsOfTheRealWindow) {
    int sx = 0, sy = 0, sw = 0, sh = 0;
    Fl::screen_xywh(sx, sy, sw, sh, 0);
    originX = (sw - 784) / 2;
    originY = (sh - 249) / 2;

    // The root window before ours is mapped, for the pixels outside the shape.
    std::unique_ptr<Fl_PNG_Image> root = uitest::grabScreen(shotPath("ui_root.png"));
    ASSERT_NE(root, nullptr);

    enterEmptyDownloadState(controller);
    window->setVersionSize("V2.3.4", "1.50GB");
    showWindow();

    // 1. Start view.
    grab("ui_start_view.png");
    {
        // The window sits centred: opaque background pixels land at origin + (x, y).
        for (auto [x, y] : {std::pair{40, 60}, {150, 30}, {760, 235}, {300, 230}, {10, 120}})
            expectBackgroundAt(x, y);
        // The top band and the cut corners show the root window.
        Pixels bg(pictures.bg.get());
        Pixels rootPixels(root.get());
        int outside = 0;
        for (int y = 0; y < 249; ++y)
            for (int x = 0; x < 784; ++x) {
                if (bg.alpha(x, y) > 250) continue;
                ++outside;
                const Rgb want = rootPixels.rgb(originX + x, originY + y);
                ASSERT_TRUE(uitest::near(at(x, y), want, 0)) << x << "," << y;
            }
        EXPECT_GE(outside, 2 * 784);
        expectOnlyButton(1);
        // Path text (white) inside the field from x 320; version above it.
        EXPECT_GT(whitePixels(320, 100, 600, 122), 30);
        EXPECT_GT(whitePixels(320, 70, 400, 92), 10);
    }

    // 2. Download view at 50 %.
    window->hideFolderControls();
    window->setButtonMode(2);
    window->setPage(2);
    window->showTotal(1610612736, 1572864, 3725);
    window->showDownloaded(805306368);
    window->setProgress(50.0f);
    uitest::pump(200);
    grab("ui_download_view.png");
    {
        Pixels track(pictures.track.get()), fill(pictures.fill199.get()), cap(pictures.cap.get());
        // Row 18 of the bar lies below the cap: fill up to x 313 + 198, track from 313 + 199.
        for (int x : {0, 100, 198}) EXPECT_TRUE(uitest::near(at(313 + x, 121), fill.rgb(x, 18)));
        for (int x : {199, 250, 397})
            EXPECT_TRUE(uitest::near(at(313 + x, 121), track.rgb(x, 18))) << x;
        EXPECT_FALSE(uitest::near(fill.rgb(198, 18), track.rgb(199, 18), 10));
        // The cap's last column is the fill's last column; right after it comes the track.
        for (int row : {4, 8, 11}) {
            const Rgb want =
                uitest::blend(cap.rgb(16, row), cap.alpha(16, row), fill.rgb(198, row + 2));
            EXPECT_TRUE(uitest::near(at(313 + 198, 105 + row), want)) << row;
            EXPECT_TRUE(uitest::near(at(313 + 199, 105 + row), track.rgb(199, row + 2))) << row;
        }
        expectOnlyButton(2);
        EXPECT_GT(whitePixels(295, 153, 420, 169), 20);  // speed
        EXPECT_GT(whitePixels(449, 153, 600, 169), 20);  // remaining time
        EXPECT_GT(whitePixels(660, 79, 712, 95), 10);    // percentage ends at 711
    }

    // 3. Paused view.
    MainWindow::onPauseClicked(window->pauseButton(), window);
    uitest::pump(200);
    grab("ui_paused_view.png");
    {
        expectOnlyButton(3);
        EXPECT_EQ(label(window->speedLabel()), "暂停中");
        EXPECT_GT(whitePixels(295, 153, 360, 169), 20);
        EXPECT_EQ(whitePixels(360, 153, 580, 169), 0);  // no remaining time
    }

    // 4. Finished view.
    window->hideProgressControls();
    window->setButtonMode(4);
    window->showFinished(true);
    uitest::pump(200);
    grab("ui_finished_view.png");
    {
        expectOnlyButton(4);
        Pixels succeed(pictures.succeed.get());
        int checked = 0;
        for (int y = 0; y < succeed.h(); ++y)
            for (int x = 0; x < succeed.w(); ++x) {
                if (succeed.alpha(x, y) != 255) continue;
                ++checked;
                ASSERT_TRUE(uitest::near(at(334 + x, 86 + y), succeed.rgb(x, y))) << x << "," << y;
            }
        EXPECT_GT(checked, 50);
        // No progress bar and no transfer texts any more.
        expectBackgroundAt(400, 140);
        EXPECT_EQ(whitePixels(420, 153, 580, 169), 0);
    }
}

}  // namespace
