// The taskbar button's progress, seen through a fake at the platform seam that records each call:
// which changes of the window's status reach the system (table), and a whole run of the real
// controller, download state and main window against the test publisher server, through
// download, pause, continue, a reported failure, continue and the finished release.
#include "platform/taskbar_progress.h"

#include <FL/Fl_Double_Window.H>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/message_box.h"
#include "tests/support/download_run_fixture.h"
#include "tests/support/test_content.h"
#include "ui/image_button.h"
#include "ui/main_window.h"
#include "ui/taskbar_status.h"

namespace {

using platform::TaskbarProgressState;

// One call that reached the seam, or a warning box shown (Box), in order.
struct Call {
    enum Kind { Progress, Flash, Box } kind;
    TaskbarProgressState state = TaskbarProgressState::None;
    int permille = 0;
    Fl_Window* window = nullptr;
};

bool operator==(const Call& a, const Call& b) {
    return a.kind == b.kind && a.state == b.state && a.permille == b.permille;
}

std::ostream& operator<<(std::ostream& out, const Call& call) {
    static const char* const states[] = {"None", "Normal", "Paused", "Error"};
    switch (call.kind) {
        case Call::Progress:
            return out << states[static_cast<int>(call.state)] << " " << call.permille;
        case Call::Flash:
            return out << "Flash";
        case Call::Box:
            return out << "Box";
    }
    return out;
}

Call progress(TaskbarProgressState state, int permille) {
    return {Call::Progress, state, permille, nullptr};
}
const Call kFlash{Call::Flash, TaskbarProgressState::None, 0, nullptr};

// Records every call at the seam; `accept` is what the progress calls answer.
class TaskbarRecorder {
  public:
    TaskbarRecorder() {
        platform::TaskbarFakes fakes;
        fakes.setProgress = [this](Fl_Window* window, TaskbarProgressState state, int permille) {
            calls.push_back({Call::Progress, state, permille, window});
            return accept;
        };
        fakes.flash = [this](Fl_Window* window) {
            calls.push_back({Call::Flash, TaskbarProgressState::None, 0, window});
            return true;
        };
        platform::setTaskbarForTesting(fakes);
    }
    ~TaskbarRecorder() { platform::setTaskbarForTesting(platform::TaskbarFakes()); }
    TaskbarRecorder(const TaskbarRecorder&) = delete;
    TaskbarRecorder& operator=(const TaskbarRecorder&) = delete;

    std::vector<Call> calls;
    bool accept = true;
};

// What the window tells its taskbar status, and the calls that must reach the seam.
struct StatusCase {
    const char* name;
    std::function<void(TaskbarStatus&)> steps;
    std::vector<Call> expected;
};

class TaskbarStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(TaskbarStatusTest, OnlyChangesReachTheButton) {
    TaskbarRecorder recorder;
    Fl_Double_Window window(10, 10);
    TaskbarStatus status(&window);
    GetParam().steps(status);
    EXPECT_EQ(recorder.calls, GetParam().expected);
    for (const Call& call : recorder.calls) EXPECT_EQ(call.window, &window);
}

using S = TaskbarStatus;
using L = TaskbarLook;
constexpr auto kNone = TaskbarProgressState::None;
constexpr auto kNormal = TaskbarProgressState::Normal;
constexpr auto kPaused = TaskbarProgressState::Paused;
constexpr auto kError = TaskbarProgressState::Error;

INSTANTIATE_TEST_SUITE_P(
    Steps, TaskbarStatusTest,
    ::testing::Values(
        StatusCase{"NothingBeforeARunStarts",
                   [](S& s) {
                       s.showProgress(0);
                       s.showLook(L::None);
                       s.showFailure();
                   },
                   {}},
        StatusCase{"ProgressInPermilleEachNewValueOnce",
                   [](S& s) {
                       s.showLook(L::Running);
                       for (float percent : {0.0f, 0.04f, 12.34f, 12.36f, 12.39f, 99.99f, 100.0f,
                                             100.0f})
                           s.showProgress(percent);
                   },
                   {progress(kNormal, 0), progress(kNormal, 123), progress(kNormal, 999),
                    progress(kNormal, 1000)}},
        StatusCase{"ValuesOutsideTheScaleAreClamped",
                   [](S& s) {
                       s.showLook(L::Running);
                       s.showProgress(250.0f);
                       s.showProgress(-3.0f);
                   },
                   {progress(kNormal, 0), progress(kNormal, 1000), progress(kNormal, 0)}},
        StatusCase{"LooksKeepTheValueAndTheValueKeepsTheLook",
                   [](S& s) {
                       s.showProgress(40.0f);
                       s.showLook(L::Running);
                       s.showLook(L::Paused);
                       s.showProgress(41.0f);
                       s.showLook(L::Paused);
                       s.showLook(L::Failed);
                       s.showLook(L::Running);
                   },
                   {progress(kNormal, 400), progress(kPaused, 400), progress(kPaused, 410),
                    progress(kError, 410), progress(kNormal, 410)}},
        StatusCase{"AFatalFailureColoursOnlyABarThatIsShown",
                   [](S& s) {
                       s.showLook(L::Running);
                       s.showProgress(5.0f);
                       s.showFailure();
                       s.showFailure();
                   },
                   {progress(kNormal, 0), progress(kNormal, 50), progress(kError, 50)}},
        StatusCase{"ReadyTakesTheBarAwayAndFlashes",
                   [](S& s) {
                       s.showLook(L::Running);
                       s.showProgress(100.0f);
                       s.showReady();
                   },
                   {progress(kNormal, 0), progress(kNormal, 1000), progress(kNone, 0), kFlash}},
        StatusCase{"ReadyWithoutARunOnlyFlashes", [](S& s) { s.showReady(); }, {kFlash}},
        StatusCase{"TheBarGoneAProgressReportBringsNothingBack",
                   [](S& s) {
                       s.showLook(L::Running);
                       s.showLook(L::None);
                       s.showProgress(30.0f);
                   },
                   {progress(kNormal, 0), progress(kNone, 0)}}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

// A refused call is not repeated for the same state (the system side puts the kept state on the
// button once it exists); the next change is handed on.
TEST(TaskbarStatusRefusalTest, ARefusedCallIsNotRepeatedButTheNextChangeIsHanded) {
    TaskbarRecorder recorder;
    recorder.accept = false;
    Fl_Double_Window window(10, 10);
    TaskbarStatus status(&window);
    status.showLook(TaskbarLook::Running);
    status.showProgress(0.0f);
    status.showProgress(20.0f);
    EXPECT_EQ(recorder.calls,
              (std::vector<Call>{progress(kNormal, 0), progress(kNormal, 200)}));
}

// The whole run with the real window and controller: the button follows what the window shows.
class TaskbarRunTest : public testing_support::DownloadRunFixture {
  protected:
    void SetUp() override {
        DownloadRunFixture::SetUp();
        platform::setClockForTesting([this] { return now_; });
        // The warning box also goes into the record, to show the look it comes up with.
        platform::setMessageBoxHandlerForTesting(
            [this](const std::string& text, const std::string&, platform::MessageBoxButtons) {
                warnings_.push_back(platform::systemToUtf8(text));
                recorder_.calls.push_back({Call::Box, TaskbarProgressState::None, 0, nullptr});
                return platform::MessageBoxAnswer::Ok;
            });
        // Made here, after the fixture has set the data folder, whose download folder it shows.
        window_ = std::make_unique<MainWindow>();
        controller_->setMainWindow(window_.get());
    }
    void TearDown() override {
        DownloadRunFixture::TearDown();
        platform::setClockForTesting(nullptr);
    }
    // Each click two clock seconds after the last, so that the click guard lets it pass.
    void click(Fl_Callback* action, Fl_Widget* button) {
        now_ += 2;
        action(button, window_.get());
    }
    // The record with every run of progress calls of one state cut to its first call, values
    // left out (they are checked on their own).
    std::vector<Call> looks() const {
        std::vector<Call> out;
        for (const Call& call : recorder_.calls) {
            Call look = call;
            look.permille = 0;
            look.window = nullptr;
            if (call.kind == Call::Progress && !out.empty() && out.back() == look) continue;
            out.push_back(look);
        }
        return out;
    }
    const Call& last() const { return recorder_.calls.back(); }

    TaskbarRecorder recorder_;
    std::unique_ptr<MainWindow> window_;
    int64_t now_ = 5000;
};

TEST_F(TaskbarRunTest, DownloadPauseFailureAndDoneReachTheButtonInOrder) {
    const std::string a = testing_support::bodyOf(400000, 61);
    const std::string b = testing_support::bodyOf(3000, 62);
    addPacket(0, "a.bin", a);
    addPacket(1, "b.bin", b);
    // The first transfer of a.bin stops half-way for a while, so the pause catches it running;
    // b.bin is refused until its attempts are used up, and then served.
    server_.stall("/files/a.bin", std::chrono::milliseconds(1500), 200000, 1);
    server_.failNext("/files/b.bin", 404, 9);
    enterState();

    click(MainWindow::onStartClicked, window_->startButton());
    ASSERT_TRUE(pumpUntil([&] { return server_.requestsFor("/files/a.bin").size() == 1; }));
    pumpFor(std::chrono::milliseconds(300));
    ASSERT_FALSE(recorder_.calls.empty());
    EXPECT_EQ(last().state, kNormal);

    click(MainWindow::onPauseClicked, window_->pauseButton());
    EXPECT_EQ(last().state, kPaused);
    const int pausedAt = last().permille;
    EXPECT_LT(pausedAt, 1000);

    click(MainWindow::onContinueClicked, window_->continueButton());
    EXPECT_EQ(last(), progress(kNormal, pausedAt));
    ASSERT_TRUE(pumpUntil([&] { return !warnings_.empty(); }));
    EXPECT_EQ(last().kind, Call::Box);

    click(MainWindow::onContinueClicked, window_->continueButton());
    ASSERT_TRUE(pumpUntil([&] { return launched(); }));
    pumpFor(std::chrono::milliseconds(200));

    EXPECT_EQ(looks(), (std::vector<Call>{progress(kNormal, 0), progress(kPaused, 0),
                                          progress(kNormal, 0), progress(kError, 0),
                                          Call{Call::Box}, progress(kNormal, 0),
                                          progress(kNone, 0), kFlash}));
    // Each call a change; the values only grow, all of the release at the end; every call for
    // the main window.
    int lastValue = 0;
    for (size_t i = 0; i < recorder_.calls.size(); ++i) {
        const Call& call = recorder_.calls[i];
        if (call.kind == Call::Box) continue;
        EXPECT_EQ(call.window, window_->window()) << i;
        if (call.kind != Call::Progress || call.state == kNone) continue;
        EXPECT_GE(call.permille, lastValue) << i;
        lastValue = call.permille;
        if (i > 0) {
            EXPECT_FALSE(recorder_.calls[i - 1] == call) << "repeated: " << call;
        }
    }
    EXPECT_EQ(lastValue, 1000);
}

// A failure that ends the launcher (the fatal dialog) shows the failed look over the run's bar.
TEST_F(TaskbarRunTest, AFatalFailureShowsTheFailedLook) {
    window_->setButtonMode(ButtonMode::Pause);
    window_->setPage(StatusPage::Downloading);
    window_->setProgress(37.0f);
    controller_->showFatalError("fatal");
    EXPECT_EQ(looks(), (std::vector<Call>{progress(kNormal, 0), progress(kError, 0)}));
    EXPECT_EQ(last(), progress(kError, 370));
}

}  // namespace
