// Screenshots of the real window in its four views, with checks on the grabbed pixels. The
// test process has an X server of its own (ui_test_support.h), so no other window shows up.
#include <gtest/gtest.h>

#include "window_fixture.h"

namespace {

using namespace uitest;

// The grabs are written to the build folder for a look by eye.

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
    window->setButtonMode(ButtonMode::Pause);
    window->setPage(StatusPage::Downloading);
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
    window->setButtonMode(ButtonMode::Install);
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
