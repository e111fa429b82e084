// The display scale on Windows, under wine: the scale a shown window reports, and the notice of a
// move to a screen of another scale (WM_DPICHANGED), after which the main window is drawn anew at
// that scale where the system suggests. Wine has one screen and never sends the message itself;
// the test sends it as Windows does when the window crosses to a 150 % screen.
#include "platform/display_scale.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/x.H>
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <optional>

#include "platform/window.h"
#include "ui/image_button.h"
#include "ui/main_window.h"

namespace {

constexpr UINT kDpiChanged = 0x02E0;

void pump(int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) Fl::wait(0.02);
}

// What the system DPI of this prefix says (LogPixels); the test programs carry no manifest, so
// they may be told 96 whatever the screen has.
TEST(WinDisplayScale, TheScaleIsAScaleOfTheSystemsDpi) {
    const double primary = platform::displayScale(nullptr);
    EXPECT_GE(primary, 1.0);
    EXPECT_LE(primary, 5.0);
    Fl_Double_Window window(160, 60, "scale");
    window.end();
    EXPECT_DOUBLE_EQ(platform::displayScale(&window), primary);  // not shown: the primary's
    window.show();
    pump(100);
    const double shown = platform::displayScale(&window);
    EXPECT_GE(shown, 1.0);
    EXPECT_LE(shown, 5.0);
}

TEST(WinDisplayScale, AWindowNotShownIsNotWatched) {
    Fl_Double_Window window(160, 60, "hidden");
    window.end();
    EXPECT_FALSE(platform::watchDisplayScale(&window, [](double, const platform::ScreenRect&) {}));
    EXPECT_FALSE(platform::watchDisplayScale(nullptr, [](double, const platform::ScreenRect&) {}));
}

TEST(WinDisplayScale, TheMainWindowIsDrawnAnewAtTheScaleOfItsNewScreen) {
    auto* main = new MainWindow(1.0);  // lives on: the product never destroys its window either
    platform::showAsApplicationWindow(main->window());
    pump(200);
    HWND hwnd = fl_xid(main->window());
    ASSERT_NE(hwnd, nullptr);
    ASSERT_EQ(main->window()->w(), 784);
    int calls = 0;
    ASSERT_TRUE(platform::watchDisplayScale(
        main->window(), [&](double scale, const platform::ScreenRect& suggested) {
            ++calls;
            main->applyScale(scale, suggested);
        }));

    // The window crosses to a 150 % screen: Windows suggests the rectangle there.
    RECT suggested = {100, 50, 100 + 1176, 50 + 374};
    EXPECT_EQ(SendMessageW(hwnd, kDpiChanged, MAKEWPARAM(144, 144),
                           reinterpret_cast<LPARAM>(&suggested)),
              0);
    pump(200);
    EXPECT_EQ(calls, 1);
    EXPECT_DOUBLE_EQ(main->layout().scale(), 1.5);
    EXPECT_EQ(main->window()->w(), 1176);
    EXPECT_EQ(main->window()->h(), 374);
    EXPECT_EQ(main->window()->x(), 100);
    EXPECT_EQ(main->window()->y(), 50);
    RECT native = {};
    ASSERT_TRUE(GetWindowRect(hwnd, &native));
    EXPECT_EQ(native.right - native.left, 1176);
    EXPECT_EQ(native.bottom - native.top, 374);
    // Widgets, pictures and texts came along.
    EXPECT_EQ(main->startButton()->x(), 876);
    EXPECT_EQ(main->startButton()->w(), 197);
    ASSERT_NE(main->startButton()->image(), nullptr);
    EXPECT_EQ(main->startButton()->image()->w(), 197);
    EXPECT_EQ(main->pathLabel()->labelsize(), 21);
    // The shape was cut at the new size: the region reaches the window's new bottom right.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(GetWindowRgn(hwnd, region), ERROR);
    RECT box = {};
    GetRgnBox(region, &box);
    DeleteObject(region);
    EXPECT_GT(box.right, 1100);
    EXPECT_GT(box.bottom, 350);

    // Back to a 100 % screen: every pixel where it was.
    RECT back = {200, 60, 200 + 784, 60 + 249};
    SendMessageW(hwnd, kDpiChanged, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&back));
    pump(200);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(main->window()->w(), 784);
    EXPECT_EQ(main->window()->h(), 249);
    EXPECT_EQ(main->startButton()->x(), 584);
    EXPECT_EQ(main->startButton()->image(), main->startButton()->normalImage());
    EXPECT_EQ(main->pathLabel()->labelsize(), 14);
    main->window()->hide();
    pump(50);
}

}  // namespace
