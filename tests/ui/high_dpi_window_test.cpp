// The real main window on an X server whose Xft.dpi is 144 (150 %): its size, where every widget
// and click area sits, the font sizes, and a screenshot of the artwork, the shape and the texts.
// The private X server of the test process (ui_test_support.h) gets the resource with xrdb, as a
// desktop that is set to 150 % has it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "layout_table.h"
#include "platform/display_scale.h"
#include "ui/fatal_dialog.h"
#include "ui/scaled_image.h"
#include "window_fixture.h"

namespace {

using namespace uitest;

class HighDpiWindowTest : public MainWindowTest {
  protected:
    void SetUp() override {
        if (uitest::haveDisplay()) {
            ASSERT_EQ(std::system("printf 'Xft.dpi:\\t144\\n' | xrdb -nocpp -merge"), 0)
                << "xrdb (x11-xserver-utils) is needed";
        }
        MainWindowTest::SetUp();
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        if (uitest::haveDisplay()) (void)std::system("xrdb -nocpp -remove");
    }

    void expectAt(Fl_Widget* widget, LayoutPart part) {
        ASSERT_NE(widget, nullptr);
        for (const LayoutRow& row : kLayoutTable) {
            if (row.part != part) continue;
            EXPECT_EQ((LayoutRect{widget->x(), widget->y(), widget->w(), widget->h()}), row.at150)
                << row.name << ": (" << widget->x() << ", " << widget->y() << ", " << widget->w()
                << ", " << widget->h() << ")";
            return;
        }
        ADD_FAILURE() << "no row for part " << static_cast<int>(part);
    }

    // Window-relative pixel of the last grab.
    Rgb at(int x, int y) const { return Pixels(shot.get()).rgb(originX + x, originY + y); }
    int whitePixels(int x0, int y0, int x1, int y1) const {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const Rgb p = at(x, y);
                if (p.r > 200 && p.g > 200 && p.b > 200) ++count;
            }
        return count;
    }
    // Rows of [y0, y1) with a white pixel in [x0, x1): the height of the texts there.
    int whiteRows(int x0, int y0, int x1, int y1) const {
        int rows = 0;
        for (int y = y0; y < y1; ++y) rows += whitePixels(x0, y, x1, y + 1) > 0;
        return rows;
    }
    void grab(const std::string& name) {
        shot = uitest::grabScreen(std::string(ORV_TEST_BINARY_DIR) + "/" + name);
        ASSERT_NE(shot, nullptr) << "screen grab failed";
    }
    static std::unique_ptr<Fl_PNG_Image> load(const char* name, int number) {
        Fl_PNG_Image* image = nullptr;
        EXPECT_TRUE(loadPngResource(name, number, image, true)) << name;
        return std::unique_ptr<Fl_PNG_Image>(image);
    }

    std::unique_ptr<Fl_PNG_Image> shot;
    int originX = 0, originY = 0;
};

TEST_F(HighDpiWindowTest, TheWindowAndEveryWidgetAt150Percent) {
    EXPECT_DOUBLE_EQ(platform::displayScale(nullptr), 1.5);
    EXPECT_DOUBLE_EQ(window->layout().scale(), 1.5);
    Fl_Double_Window* w = window->window();
    EXPECT_EQ(w->w(), 1176);
    EXPECT_EQ(w->h(), 374);
    int sx = 0, sy = 0, sw = 0, sh = 0;
    Fl::screen_xywh(sx, sy, sw, sh, 0);
    EXPECT_EQ(w->x(), (sw - 1176) / 2);
    EXPECT_EQ(w->y(), (sh - 374) / 2);

    // Children in the order they are built: background, close, minimise, settings.
    ASSERT_GE(w->children(), 4);
    expectAt(w->child(0), LayoutPart::Background);
    expectAt(w->child(1), LayoutPart::CloseButton);
    expectAt(w->child(2), LayoutPart::MinimiseButton);
    expectAt(w->child(3), LayoutPart::SettingsButton);
    ASSERT_NE(w->child(0)->image(), nullptr);
    EXPECT_EQ(w->child(0)->image()->w(), 1176);
    EXPECT_EQ(w->child(0)->image()->h(), 374);
    expectAt(window->pathFieldBox(), LayoutPart::PathField);
    expectAt(window->browseButton(), LayoutPart::BrowseButton);
    expectAt(window->pathLabel(), LayoutPart::PathLabel);
    for (ImageButton* b : {window->startButton(), window->pauseButton(), window->continueButton(),
                           window->installButton()}) {
        expectAt(b, LayoutPart::ActionButton);
        ASSERT_NE(b->image(), nullptr);
        EXPECT_EQ(b->image()->w(), 197);
        EXPECT_EQ(b->image()->h(), 73);
        // The picture as loaded stays, for another change of scale.
        EXPECT_EQ(b->normalImage()->w(), 131);
    }
    expectAt(window->versionLabel(), LayoutPart::VersionLabel);
    expectAt(window->sizeLabel(), LayoutPart::SizeLabel);
    expectAt(window->verifyLabel(), LayoutPart::VerifyLabel);
    EXPECT_EQ(window->pathLabel()->labelsize(), 21);
    EXPECT_EQ(window->versionLabel()->labelsize(), 18);
    EXPECT_EQ(window->sizeLabel()->labelsize(), 18);
    EXPECT_EQ(window->verifyLabel()->labelsize(), 21);
    bool ownVersion = false;
    for (int i = 0; i < w->children(); ++i) {
        if (label(w->child(i)) != "V1.0.0.6") continue;
        ownVersion = true;
        expectAt(w->child(i), LayoutPart::OwnVersionLabel);
        EXPECT_EQ(w->child(i)->labelsize(), 21);
    }
    EXPECT_TRUE(ownVersion);

    // The widgets made later come at the same scale.
    window->setPage(StatusPage::Downloading);
    expectAt(window->progressBar(), LayoutPart::ProgressBar);
    expectAt(window->transferGroup(), LayoutPart::TransferGroup);
    expectAt(window->downloadedLabel(), LayoutPart::DownloadedLabel);
    expectAt(window->totalLabel(), LayoutPart::TotalLabel);
    expectAt(window->percentLabel(), LayoutPart::PercentLabel);
    expectAt(window->speedLabel(), LayoutPart::SpeedLabel);
    expectAt(window->remainingLabel(), LayoutPart::RemainingLabel);
    expectAt(window->speedLimitButton(), LayoutPart::SpeedLimitArea);
    EXPECT_EQ(window->speedLabel()->labelsize(), 21);
    window->setProgress(50.0f);
    // 50 % of the 597-pixel track; the cap 26 x 24 ends where the fill ends.
    ASSERT_NE(window->progressBar()->fillImage(), nullptr);
    EXPECT_EQ(window->progressBar()->fillImage()->w(), 298);
    EXPECT_EQ(window->progressBar()->fillImage()->h(), 30);
    ASSERT_NE(window->progressBar()->capBox(), nullptr);
    ASSERT_NE(window->progressBar()->capBox()->image(), nullptr);
    EXPECT_EQ(window->progressBar()->capBox()->image()->w(), 26);
    EXPECT_EQ(window->progressBar()->capBox()->image()->h(), 24);
    EXPECT_EQ(window->progressBar()->capBox()->x() + 26 + 3, 470 + 298 - 26);
    window->showFinished(true);
    expectAt(window->successBox(), LayoutPart::SuccessBox);
    expectAt(window->openFolderButton(), LayoutPart::OpenFolderButton);
    ASSERT_NE(window->successBox()->image(), nullptr);
    EXPECT_EQ(window->successBox()->image()->w(), 228);
    EXPECT_EQ(window->successBox()->image()->h(), 44);
}

TEST_F(HighDpiWindowTest, AScreenshotShowsTheArtworkTheShapeAndSharpTextsInPlace) {
    int sx = 0, sy = 0, sw = 0, sh = 0;
    Fl::screen_xywh(sx, sy, sw, sh, 0);
    originX = (sw - 1176) / 2;
    originY = (sh - 374) / 2;
    std::unique_ptr<Fl_PNG_Image> root = uitest::grabScreen(std::string(ORV_TEST_BINARY_DIR) +
                                                            "/ui_root_150.png");
    ASSERT_NE(root, nullptr);
    enterEmptyDownloadState(controller);
    window->setVersionSize("V2.3.4", "1.50GB");
    showWindow();
    grab("ui_start_view_150.png");
    // The window alone, for a look by eye (the README's picture at 150 % is this one).
    const std::string crop = "convert '" + std::string(ORV_TEST_BINARY_DIR) +
                             "/ui_start_view_150.png' -crop 1176x374+" + std::to_string(originX) +
                             "+" + std::to_string(originY) + " +repage '" +
                             std::string(ORV_TEST_BINARY_DIR) + "/ui_window_150.png'";
    EXPECT_EQ(std::system(crop.c_str()), 0);

    std::unique_ptr<Fl_PNG_Image> bg = load("bg.png", 160);
    std::unique_ptr<Fl_Image> bg150(smoothCopy(bg.get(), 1176, 374));
    ASSERT_NE(bg150, nullptr);
    Pixels scaled(bg150.get());
    // Opaque background at the design's points times 1.5.
    for (auto [x, y] : {std::pair{60, 90}, {225, 45}, {1140, 352}, {450, 345}, {15, 180}}) {
        ASSERT_EQ(scaled.alpha(x, y), 255) << x << "," << y;
        EXPECT_TRUE(near(at(x, y), scaled.rgb(x, y), 2)) << x << "," << y;
    }
    // The shape at 150 %: the background's rows 0 to 3 have alpha 250 or less and row 4 is
    // opaque; scaled by their edges, rows 0 to 3 are the window's rows 0 to 5, which show the root
    // window, and row 4 is the window's rows 6 and 7, drawn.
    Pixels rootPixels(root.get());
    Pixels original(bg.get());
    int outside = 0, drawn = 0;
    for (int x = 300; x < 900; x += 7) {
        ASSERT_LE(original.alpha(x * 2 / 3, 3), 250);
        ASSERT_GT(original.alpha(x * 2 / 3, 4), 250);
        for (int y = 0; y < 6; ++y) {
            ++outside;
            EXPECT_TRUE(near(at(x, y), rootPixels.rgb(originX + x, originY + y), 0)) << x << "," << y;
        }
        for (int y : {6, 7}) drawn += !near(at(x, y), rootPixels.rgb(originX + x, originY + y), 0);
    }
    EXPECT_GT(outside, 0);
    EXPECT_EQ(drawn, 2 * ((900 - 300 + 6) / 7));
    // The start button's picture at (876, 212), 197 x 73.
    std::unique_ptr<Fl_PNG_Image> begin = load("begin_1.png", 158);
    std::unique_ptr<Fl_Image> begin150(smoothCopy(begin.get(), 197, 73));
    Pixels button(begin150.get());
    int matching = 0, opaque = 0;
    for (int y = 0; y < 73; y += 4)
        for (int x = 0; x < 197; x += 4) {
            if (button.alpha(x, y) != 255) continue;
            ++opaque;
            matching += near(at(876 + x, 212 + y), button.rgb(x, y), 3);
        }
    EXPECT_GT(opaque, 100);
    EXPECT_EQ(matching, opaque);
    // The path text starts at 480 in the 44-pixel field row (144..188), in a 21-pixel font: its
    // glyphs reach over more rows than a 14-pixel font's would.
    EXPECT_GT(whitePixels(480, 144, 1100, 188), 100);
    EXPECT_EQ(whitePixels(468, 144, 479, 188), 0);
    EXPECT_GE(whiteRows(480, 144, 1100, 188), 17);
    // The release's version from 480 on its row (99..143), in an 18-pixel font.
    EXPECT_GT(whitePixels(480, 99, 700, 143), 30);
    EXPECT_GE(whiteRows(480, 99, 700, 143), 12);
    // The release's size ends at 1058: nothing white between there and the field's end.
    EXPECT_GT(whitePixels(950, 99, 1058, 143), 30);
    EXPECT_EQ(whitePixels(1059, 99, 1064, 143), 0);
}

// The click areas are where the pictures are: a click on the close button's place at 150 % ends
// the window; a click where it was at 100 % does nothing.
TEST_F(HighDpiWindowTest, TheCloseButtonTakesClicksAtItsScaledPlace) {
    showWindow();
    const int wx = window->window()->x(), wy = window->window()->y();
    auto click = [](int x, int y) {
        const std::string command = "xdotool mousemove " + std::to_string(x) + " " +
                                    std::to_string(y) + " click 1";
        return std::system(command.c_str());
    };
    // Where the close button is at 100 % lies plain background at 150 %.
    ASSERT_EQ(click(wx + 674 + 24, wy + 5 + 9), 0);
    uitest::pump(300);
    EXPECT_TRUE(window->window()->visible());
    nextClick();
    ASSERT_EQ(click(wx + 1011 + 36, wy + 8 + 13), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (window->window()->visible() && std::chrono::steady_clock::now() < deadline)
        uitest::pump(20);
    EXPECT_FALSE(window->window()->visible());
}

// The fatal dialog comes at the same scale: 400 x 100 at 100 %, 600 x 150 at 150 %.
TEST_F(HighDpiWindowTest, TheFatalDialogIsDrawnAtTheScaleToo) {
    showFatalError("bg.png: couldn't decode image\n");
    Fl_Window* dialog = nullptr;
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
        if (label(w) == "提示") dialog = w;
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->w(), 600);
    EXPECT_EQ(dialog->h(), 150);
    ASSERT_EQ(dialog->children(), 2);
    Fl_Widget* text = dialog->child(0);
    Fl_Widget* ok = dialog->child(1);
    EXPECT_EQ((LayoutRect{text->x(), text->y(), text->w(), text->h()}), (LayoutRect{300, 20, 0, 67}));
    EXPECT_EQ(text->labelsize(), 18);
    EXPECT_EQ((LayoutRect{ok->x(), ok->y(), ok->w(), ok->h()}), (LayoutRect{398, 90, 127, 33}));
    EXPECT_EQ(ok->labelsize(), 21);
    EXPECT_EQ(label(ok), "确定");
    dialog->hide();
    uitest::pump(20);
}

}  // namespace
