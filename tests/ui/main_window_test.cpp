// The main window under Xvfb: layout, status texts, button modes and button actions.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "download/md5.h"
#include "network/http_client.h"
#include "platform/held_file.h"
#include "update/speed_limit_setting.h"
#include "window_fixture.h"

namespace {

using namespace uitest;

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
    window->setPage(StatusPage::Downloading);
    ASSERT_NE(window->transferGroup(), nullptr);
    ASSERT_NE(window->progressBar(), nullptr);
    BM_Progress* bar = window->progressBar();
    window->setPage(StatusPage::Downloading);  // unchanged page: nothing more is created
    EXPECT_EQ(window->progressBar(), bar);
    EXPECT_EQ(window->statusMode(), StatusPage::Downloading);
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
    window->setButtonMode(ButtonMode::Pause);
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

    window->setPage(StatusPage::Checking);
    EXPECT_FALSE(window->progressBar()->visible());
    EXPECT_FALSE(window->transferGroup()->visible());
}

TEST_F(MainWindowTest, ButtonModesShowAtMostOneLargeButton) {
    ImageButton* buttons[4] = {window->startButton(), window->pauseButton(),
                               window->continueButton(), window->installButton()};
    for (int mode : {1, 2, 3, 4, 0, 7}) {
        window->setButtonMode(static_cast<ButtonMode>(mode));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(buttons[i]->visible() != 0, mode == i + 1) << mode;
    }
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

// A run that starts by itself (OK to the installer question starts a new check, whose download
// state starts at once) is no click: the click guard, which has just let the install click pass
// within the same second, does not hold it back.
TEST_F(MainWindowTest, TheAutomaticStartRightAfterAClickIsNotRefused) {
    std::filesystem::create_directories(downloadTempFolder());
    platform::setFreeSpaceForTesting([](const std::string&, int64_t& bytes) {
        bytes = int64_t{1} << 40;
        return true;
    });
    ASSERT_TRUE(acceptClick());  // the install click, this very second
    controller->setAutoStart(true);
    enterEmptyDownloadState(controller);
    // The start event reached the state, which (with nothing to fetch) shows the finished view.
    EXPECT_FALSE(controller->autoStart());
    EXPECT_FALSE(window->startButton()->visible());
    EXPECT_TRUE(window->installButton()->visible());
    // The player's own clicks still pass the guard as before.
    EXPECT_FALSE(acceptClick());
    nextClick();
    EXPECT_TRUE(acceptClick());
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

TEST_F(MainWindowTest, PauseThenContinueSwapsTheButtonsAndResetsTheSpeed) {
    window->setButtonMode(ButtonMode::Pause);
    window->setPage(StatusPage::Downloading);
    window->showSpeedRemaining(4096, 60);
    MainWindow::onPauseClicked(window->pauseButton(), window);
    EXPECT_TRUE(window->continueButton()->visible());
    EXPECT_EQ(label(window->speedLabel()), "暂停中");
    EXPECT_FALSE(window->remainingLabel()->visible());

    nextClick();
    MainWindow::onContinueClicked(window->continueButton(), window);
    EXPECT_TRUE(window->pauseButton()->visible());
    EXPECT_FALSE(window->continueButton()->visible());
    EXPECT_EQ(label(window->speedLabel()), "下载速度：0KB/S");
    // The remaining time changed (60 -> 0), so both labels show again.
    EXPECT_TRUE(window->remainingLabel()->visible());
    EXPECT_EQ(label(window->remainingLabel()), "剩余时间：00:00:00");

    // Paused again with the last shown speed already 0: "暂停中" stays after continue.
    nextClick();
    MainWindow::onPauseClicked(window->pauseButton(), window);
    nextClick();
    MainWindow::onContinueClicked(window->continueButton(), window);
    EXPECT_EQ(label(window->speedLabel()), "暂停中");
}

// Runs the event loop until `done` holds; false when `milliseconds` pass first.
template <typename Done>
bool pumpUntil(Done done, int milliseconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        Fl::wait(0.02);
    }
    return true;
}

// A mouse click at window pixel (x, y), delivered as the toolkit delivers the X server's.
void clickAt(Fl_Double_Window* w, int x, int y) {
    Fl::e_x = x;
    Fl::e_y = y;
    Fl::e_x_root = w->x() + x;
    Fl::e_y_root = w->y() + y;
    Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
    Fl::e_state = FL_BUTTON1;
    Fl::handle(FL_PUSH, w);
    Fl::e_state = 0;
    Fl::handle(FL_RELEASE, w);
}

// Clicks on the speed figure step through the limits, put each in force, keep it for the next
// start and show it for a moment in the figure's place; the figure comes back afterwards.
TEST_F(MainWindowTest, ClicksOnTheSpeedFigureCycleTheLimitWhichIsKept) {
    EXPECT_EQ(network::speedLimit(), 0);
    window->setPage(StatusPage::Downloading);
    showWindow();
    ASSERT_NE(window->speedLimitButton(), nullptr);
    window->showSpeedRemaining(1536 * 1024, 100);
    const std::string figure = "下载速度：1.50MB/S";
    ASSERT_EQ(label(window->speedLabel()), figure);

    struct Step {
        int64_t limit;
        const char* text;
    };
    const Step steps[] = {
        {5 * 1024 * 1024, "限速：5 MB/s"},
        {2 * 1024 * 1024, "限速：2 MB/s"},
        {1024 * 1024, "限速：1 MB/s"},
        {500 * 1024, "限速：500 KB/s"},
        {0, "不限速"},
    };
    // Quick clicks in a row: the clock does not move, and every click counts.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text);
        // On the figure's first and last characters, both inside the click area.
        clickAt(window->window(), &step == &steps[1] ? 430 : 300, 160);
        EXPECT_EQ(network::speedLimit(), step.limit);
        EXPECT_EQ(readSpeedLimitSetting(), step.limit);
        EXPECT_EQ(label(window->speedLabel()), step.text);
        EXPECT_TRUE(window->speedLimitNoteShown());
        // A picture of the note for a look by eye, in the build folder.
        if (step.limit == 1024 * 1024) {
            uitest::pump(100);
            EXPECT_NE(
                uitest::grabScreen(std::string(ORV_TEST_BINARY_DIR) + "/ui_speed_limit_note.png"),
                nullptr);
        }
    }
    EXPECT_EQ(testing_support::readFile(speedLimitSettingPath()), "0\n");
    EXPECT_FALSE(std::filesystem::exists(speedLimitSettingPath() + ".tmp"));
    // Beside the figure nothing reacts: the remaining time, and the row below.
    clickAt(window->window(), 500, 160);
    clickAt(window->window(), 300, 175);
    EXPECT_EQ(network::speedLimit(), 0);
    // An open message box stops this control as it stops every other.
    pushMessageBox();
    MainWindow::onSpeedLimitClicked(window->speedLimitButton(), window);
    EXPECT_EQ(network::speedLimit(), 0);
    popMessageBox();
    MainWindow::onSpeedLimitClicked(window->speedLimitButton(), window);
    MainWindow::onSpeedLimitClicked(window->speedLimitButton(), window);
    MainWindow::onSpeedLimitClicked(window->speedLimitButton(), window);
    EXPECT_EQ(network::speedLimit(), 1024 * 1024);

    // A report during the note is shown when the note ends.
    window->showSpeedRemaining(1024 * 1024, 90);
    EXPECT_EQ(label(window->speedLabel()), "限速：1 MB/s");
    ASSERT_TRUE(pumpUntil([&] { return !window->speedLimitNoteShown(); }, 10000));
    EXPECT_EQ(label(window->speedLabel()), "下载速度：1024.00KB/S");

    // The next start puts the kept limit in force before any download.
    network::setSpeedLimit(0);
    auto* next = new MainWindow();
    keptWindows().push_back(next);
    EXPECT_EQ(network::speedLimit(), 1024 * 1024);

    testing_support::writeFile(speedLimitSettingPath(), "2097152\r\n");
    EXPECT_EQ(readSpeedLimitSetting(), 2 * 1024 * 1024);
    // A file that holds no choice, or cannot be read, means no limit; so does the next start.
    for (const char* content : {"123\n", "", "1048576 \n", "-1\n", "99999999999999999999\n"}) {
        SCOPED_TRACE(content);
        testing_support::writeFile(speedLimitSettingPath(), content);
        EXPECT_EQ(readSpeedLimitSetting(), 0);
    }
    std::filesystem::remove(speedLimitSettingPath());
    std::filesystem::create_directory(speedLimitSettingPath());
    EXPECT_EQ(readSpeedLimitSetting(), 0);
    network::setSpeedLimit(2 * 1024 * 1024);
    auto* unreadable = new MainWindow();
    keptWindows().push_back(unreadable);
    EXPECT_EQ(network::speedLimit(), 0);
    // Nor can it be written there: the limit holds for this run only.
    window->showPausedWithMessage(false, "");
    MainWindow::onSpeedLimitClicked(window->speedLimitButton(), window);
    EXPECT_EQ(network::speedLimit(), 5 * 1024 * 1024);
    EXPECT_TRUE(std::filesystem::is_directory(speedLimitSettingPath()));
    ASSERT_TRUE(pumpUntil([&] { return !window->speedLimitNoteShown(); }, 10000));
    EXPECT_EQ(label(window->speedLabel()), "暂停中");
    // From a limit that is no choice, the cycle starts over at no limit.
    network::setSpeedLimit(123456);
    MainWindow::onSpeedLimitClicked(window->speedLimitButton(), window);
    EXPECT_EQ(network::speedLimit(), 0);
}

// The install button starts the installer only when the file in the download folder matches
// the release's digest; a missing file and one with other bytes each get their question, and
// Cancel changes nothing.
TEST_F(MainWindowTest, InstallStartsOnlyTheInstallerTheReleaseVouchesFor) {
    controller->setInstallerFileName("setup.exe");
    Md5 digest;
    const std::string genuine = "installer";
    digest.update(reinterpret_cast<const unsigned char*>(genuine.data()),
                  static_cast<unsigned>(genuine.size()));
    controller->setInstallerMd5(digest.hexdigest());
    std::string started;
    platform::HeldFileFakes held;
    held.startHeldProgram = [&](platform::HeldFile& file) {
        started = file.path();
        return true;
    };
    platform::setHeldFileForTesting(held);
    platform::ProgramStartFakes fakes;
    fakes.exitProcess = [](int code) { throw ExitCalled{code}; };
    platform::setProgramStartForTesting(fakes);

    // Clicks install and runs the UI thread until the check answers with a box or the end;
    // returns the exit code, or -1 when the launcher goes on.
    auto clickInstall = [&]() -> int {
        nextClick();
        const size_t shown = boxes.size();
        MainWindow::onInstallClicked(nullptr, window);
        for (int i = 0; i < 2000 && boxes.size() == shown; ++i) {
            try {
                network::HttpClient::getInstance()->runUiTasks();
            } catch (const ExitCalled& e) {
                return e.code;
            }
            uitest::pump(5);
        }
        return -1;
    };

    // Missing installer, or a folder of that name: the question about a missing file.
    const std::string folder = downloadFolder();
    std::filesystem::create_directories(folder);
    EXPECT_EQ(clickInstall(), -1);
    std::filesystem::create_directories(joinPath(folder, "setup.exe"));
    EXPECT_EQ(clickInstall(), -1);
    std::filesystem::remove(joinPath(folder, "setup.exe"));
    ASSERT_EQ(boxes.size(), 2u);
    for (const uitest::ShownBox& box : boxes) {
        EXPECT_EQ(box.text, "安装文件不存在，是否重新下载？");
        EXPECT_EQ(box.caption, "提示");
        EXPECT_EQ(box.buttons, platform::MessageBoxButtons::OkCancel);
    }

    // Other bytes than the release's: the question about a file that fails its check.
    std::ofstream(joinPath(folder, "setup.exe")) << "forged";
    EXPECT_EQ(clickInstall(), -1);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[2].text, "安装文件校验失败，是否重新下载？");
    EXPECT_EQ(boxes[2].buttons, platform::MessageBoxButtons::OkCancel);
    EXPECT_TRUE(started.empty());
    EXPECT_FALSE(controller->autoStart());

    std::ofstream(joinPath(folder, "setup.exe"), std::ios::trunc) << genuine;
    EXPECT_EQ(clickInstall(), 0);
    EXPECT_EQ(started, joinPath(folder, "setup.exe"));
    EXPECT_EQ(boxes.size(), 3u);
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

}  // namespace
