// The real taskbar progress calls on a shown main window, under wine: wine's taskbar list is a
// stub and it draws no taskbar, so these show that the calls are safe in every order and answer
// sensibly (a window without a native window refuses, a shown one takes the calls or refuses
// them consistently, the taskbar's announcement of the button is taken), not what a player sees.
#include "platform/taskbar_progress.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/x.H>
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>

#include "platform/window.h"

namespace {

using platform::TaskbarProgressState;

// Runs the toolkit's loop for `milliseconds`.
void pump(int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) Fl::wait(0.02);
}

TEST(WinTaskbarProgress, AWindowNotShownRefusesAndNothingBreaks) {
    EXPECT_FALSE(platform::setTaskbarProgress(nullptr, TaskbarProgressState::Normal, 10));
    EXPECT_FALSE(platform::flashTaskbarButton(nullptr));
    Fl_Double_Window hidden(100, 40, "hidden");
    hidden.end();
    EXPECT_FALSE(platform::setTaskbarProgress(&hidden, TaskbarProgressState::Normal, 10));
    EXPECT_FALSE(platform::flashTaskbarButton(&hidden));
}

TEST(WinTaskbarProgress, AShownMainWindowTakesEveryStateInAnyOrder) {
    Fl_Double_Window window(160, 60, "BrinmoorSaga");
    window.border(0);
    window.end();
    platform::showAsApplicationWindow(&window);
    pump(200);
    HWND hwnd = fl_xid(&window);
    ASSERT_NE(hwnd, nullptr);

    // The answer of the first call is the answer of all: the taskbar list either works here or
    // is refused every time (as a stub that knows no progress would), and a refusal is not a
    // crash nor a state the window keeps.
    const bool taken = platform::setTaskbarProgress(&window, TaskbarProgressState::Normal, 0);
    const struct {
        TaskbarProgressState state;
        int permille;
    } steps[] = {{TaskbarProgressState::Normal, 250},  {TaskbarProgressState::Paused, 250},
                 {TaskbarProgressState::Normal, 600},  {TaskbarProgressState::Error, 600},
                 {TaskbarProgressState::Normal, 1000}, {TaskbarProgressState::None, 0},
                 {TaskbarProgressState::Normal, 5000}, {TaskbarProgressState::Normal, -5},
                 {TaskbarProgressState::None, 0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(static_cast<int>(step.state));
        EXPECT_EQ(platform::setTaskbarProgress(&window, step.state, step.permille), taken);
    }
    std::printf("taskbar progress %s by this system's taskbar list\n", taken ? "taken" : "refused");

    // The taskbar announces the window's button (as after a restart of the taskbar): the kept
    // state is put on it again, and the window goes on answering.
    const UINT created = RegisterWindowMessageW(L"TaskbarButtonCreated");
    ASSERT_NE(created, 0u);
    EXPECT_TRUE(platform::setTaskbarProgress(&window, TaskbarProgressState::Paused, 420) == taken);
    SendMessageW(hwnd, created, 0, 0);
    pump(50);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(platform::setTaskbarProgress(&window, TaskbarProgressState::None, 0), taken);

    // Another shown window takes the button's progress over; the first one's handle is left.
    Fl_Double_Window second(160, 60, "second");
    second.end();
    second.show();
    pump(100);
    EXPECT_EQ(platform::setTaskbarProgress(&second, TaskbarProgressState::Normal, 100), taken);
    EXPECT_EQ(platform::setTaskbarProgress(&second, TaskbarProgressState::None, 0), taken);
    second.hide();
    window.hide();
    pump(50);
}

TEST(WinTaskbarProgress, TheButtonFlashesOnlyWhileTheWindowIsBehind) {
    Fl_Double_Window window(160, 60, "BrinmoorSaga");
    window.border(0);
    window.end();
    platform::showAsApplicationWindow(&window);
    pump(200);
    HWND hwnd = fl_xid(&window);
    ASSERT_NE(hwnd, nullptr);

    // In front: nothing to ask for.
    SetForegroundWindow(hwnd);
    pump(100);
    if (GetForegroundWindow() == hwnd) {
        EXPECT_FALSE(platform::flashTaskbarButton(&window));
    }

    // Another window in front: the button flashes until the window comes back.
    Fl_Double_Window other(160, 60, "other");
    other.end();
    other.show();
    SetForegroundWindow(fl_xid(&other));
    pump(100);
    if (GetForegroundWindow() != hwnd) {
        EXPECT_TRUE(platform::flashTaskbarButton(&window));
    }
    // Coming to the front ends it; asking again while in front asks for nothing.
    SetForegroundWindow(hwnd);
    pump(100);
    if (GetForegroundWindow() == hwnd) {
        EXPECT_FALSE(platform::flashTaskbarButton(&window));
    }
    other.hide();
    window.hide();
    pump(50);
}

}  // namespace
