// Progress accounting: overall fraction, received count, summed speed and remaining time.
#include "download/download_progress.h"

#include <FL/Fl_Box.H>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "app/launcher_controller.h"
#include "download/download_state.h"
#include "launch/launch_game_state.h"
#include "platform/code_page.h"
#include "ui/main_window.h"
#include "ui/status_format.h"

namespace {

PacketPtr makePacket(int64_t size) {
    auto packet = std::make_shared<UpdatePacketInfo>();
    packet->size = size;
    packet->remaining = size;
    packet->name = "p" + std::to_string(size);
    return packet;
}

// A run of packets "A" and "B" in a packet table with its progress accounting; no transfer
// starts. The controller gives the window.
class ProgressTest : public ::testing::Test {
  protected:
    void SetUp() override { controller_->resetForTesting(); }
    void TearDown() override { controller_->resetForTesting(); }

    void startRun(int64_t sizeA, int64_t sizeB, MainWindow* window = nullptr) {
        controller_->setMainWindow(window);
        table_ = PacketTable();
        a_ = makePacket(sizeA);
        b_ = makePacket(sizeB);
        table_.add("A", a_);
        table_.add("B", b_);
        progress_.setTotalBytes(sizeA + sizeB);
    }

    LauncherController* controller_ = LauncherController::getInstance();
    PacketTable table_;
    DownloadProgress progress_{table_, controller_};
    PacketPtr a_;
    PacketPtr b_;
};

TEST_F(ProgressTest, EnteringTheDownloadStateSumsThePacketSizesIntoTheRunTotal) {
    controller_->addPendingPacket("A", makePacket(100));
    controller_->addPendingPacket("B", makePacket(300));
    controller_->changeState(std::make_unique<DownloadState>(controller_));
    auto* state = dynamic_cast<DownloadState*>(controller_->currentState());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->totalBytes(), 400);
    EXPECT_EQ(state->progress().totalBytes(), 400);
}

TEST_F(ProgressTest, FractionAndReceivedBytesOverTheRun) {
    startRun(100, 300);
    OverallProgress first = progress_.updateOverallProgress("B", 200);
    EXPECT_FLOAT_EQ(first.fraction, 0.25f);
    EXPECT_EQ(first.sumRemaining, 300);  // 100 received of 400
    EXPECT_EQ(b_->remaining, 200);

    // The completion of A books it with nothing left and takes it out of the sums.
    progress_.updateOverallProgress("A", 0);
    table_.markDone("A");
    OverallProgress second = progress_.updateOverallProgress("B", 200);
    EXPECT_FLOAT_EQ(second.fraction, 0.5f);
    EXPECT_EQ(second.sumRemaining, 200);  // 200 received of 400
}

TEST_F(ProgressTest, ReportOfNothingChangesNothing) {
    startRun(100, 300);
    b_->lastSpeed = 7.0f;
    network::ProgressInfo report;
    report.speed = 1000.0f;
    progress_.onDownloadProgress("B", &report, 0, 0, 0, 0);
    EXPECT_EQ(b_->remaining, 300);
    EXPECT_FLOAT_EQ(b_->lastSpeed, 7.0f);
}

TEST_F(ProgressTest, ReportRecordsRemainderAndSpeedOfItsPacket) {
    startRun(100, 300);
    network::ProgressInfo report;
    report.speed = 1500.7f;
    // A resumed transfer counts from the resume point: 250 announced, 50 received.
    progress_.onDownloadProgress("B", &report, 250, 50, 0, 0);
    EXPECT_EQ(b_->remaining, 200);
    EXPECT_FLOAT_EQ(b_->lastSpeed, 1500.7f);
    EXPECT_EQ(a_->remaining, 100);

    RemainingTime time = progress_.updateRemainingTime("A", 0.0f, 300);
    EXPECT_EQ(truncateToIntOrZero(time.sumSpeed), 1500);
    EXPECT_FLOAT_EQ(time.seconds, 300.0f / 1500.7f);
}

TEST_F(ProgressTest, ReportWithoutAnnouncedTotalTakesTheRemainderFromThePacketSize) {
    // A body streamed without a length reports a total of 0; B is 300 bytes.
    struct Case {
        int64_t dlnow;
        int64_t bodyOffset;  // bytes the file held where this transfer's body begins
        int64_t expectedRemaining;
    };
    const Case cases[] = {
        {50, 0, 250},
        {50, 100, 150},
        {400, 0, 0},  // more than the packet's size: nothing left, never less
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dlnow);
        startRun(100, 300);
        network::ProgressInfo report;
        report.speed = 10.0f;
        report.bodyOffset = c.bodyOffset;
        progress_.onDownloadProgress("B", &report, 0, c.dlnow, 0, 0);
        EXPECT_EQ(b_->remaining, c.expectedRemaining);
        EXPECT_EQ(a_->remaining, 100);
    }
}

TEST_F(ProgressTest, ZeroSpeedLeavesNoFiniteRemainingTime) {
    startRun(100, 300);
    RemainingTime time = progress_.updateRemainingTime("B", 0.0f, 300);
    EXPECT_EQ(time.sumSpeed, 0.0f);
    EXPECT_FALSE(std::isfinite(time.seconds));
}

TEST_F(ProgressTest, ReleaseOfZeroBytesCountsAsComplete) {
    startRun(0, 0);
    OverallProgress progress = progress_.updateOverallProgress("A", 0);
    EXPECT_EQ(progress.fraction, 1.0f);
    EXPECT_EQ(progress.sumRemaining, 0);
}

TEST(TruncateToIntOrZeroTest, GuardsTheConversion) {
    struct Case {
        float value;
        int expected;
    };
    const Case cases[] = {
        {1500.7f, 1500},
        {-0.9f, 0},
        {-3.5f, -3},
        {2147483520.0f, 2147483520},  // the largest float below 2^31
        {2147483648.0f, 0},
        {1e20f, 0},
        {-1e20f, 0},
        {std::numeric_limits<float>::infinity(), 0},
        {-std::numeric_limits<float>::infinity(), 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(truncateToIntOrZero(c.value), c.expected) << c.value;
}

// What the window shows. Needs a display for the window's widgets.
class ProgressDisplayTest : public ProgressTest {
  protected:
    void SetUp() override {
        ProgressTest::SetUp();
        platform::initCodePage();
        window_ = std::make_unique<MainWindow>();
    }
    void TearDown() override {
        controller_->resetForTesting();
        ProgressTest::TearDown();
    }
    static std::string label(Fl_Box* box) { return box && box->label() ? box->label() : ""; }

    // startRun with the window on its download page.
    void startShownRun(int64_t sizeA, int64_t sizeB) {
        startRun(sizeA, sizeB, window_.get());
        window_->setPage(StatusPage::Downloading);
    }
    // A report of packet B's transfer: `dlnow` of `dltotal` bytes at `speed` bytes/s.
    void reportB(float speed, int64_t dltotal, int64_t dlnow) {
        report_.speed = speed;
        progress_.onDownloadProgress("B", &report_, dltotal, dlnow, 0, 0);
    }

    std::unique_ptr<MainWindow> window_;
    network::ProgressInfo report_;
};

TEST_F(ProgressDisplayTest, ReportUpdatesPercentReceivedSpeedAndRemainingTime) {
    startShownRun(1000000, 3000000);
    reportB(1500.7f, 3000000, 1000000);
    EXPECT_EQ(label(window_->percentLabel()), "25.00%");
    EXPECT_EQ(label(window_->downloadedLabel()), "976.56KB");
    EXPECT_EQ(label(window_->speedLabel()), "下载速度：1.46KB/S");
    // 3000000 bytes at 1500.7 bytes/s: 1999 s.
    EXPECT_EQ(label(window_->remainingLabel()), "剩余时间：00:33:19");
}

TEST_F(ProgressDisplayTest, ShownBytesAndPercentNeverPassTheWhole) {
    startShownRun(100, 300);
    progress_.updateOverallProgress("A", 0);
    table_.markDone("A");
    // A stream without a length that brings more than the manifest announced.
    reportB(10.0f, 0, 900);
    EXPECT_EQ(label(window_->percentLabel()), "100.00%");
    EXPECT_EQ(label(window_->downloadedLabel()), formatSize(400));
}

}  // namespace
