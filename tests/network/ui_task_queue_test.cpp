// The UI task queue on its own, with a counting wake-up in place of the toolkit's: which calls
// wake the UI thread, and what a pass runs.
#include "network/ui_task_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

using network::UiTaskQueue;

std::atomic<int> wakeUps{0};

void countWakeUp() {
    ++wakeUps;
}

class UiTaskQueueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        wakeUps = 0;
        network::setUiWakeUp(countWakeUp);
    }
    void TearDown() override { network::setUiWakeUp(nullptr); }

    UiTaskQueue queue;
    std::vector<std::string> ran;
};

TEST_F(UiTaskQueueTest, PostWakesAppendDoesNotAndAnEmptyPassDoesNothing) {
    queue.runPass();
    EXPECT_EQ(wakeUps, 0);
    queue.append([&] { ran.push_back("appended"); });
    EXPECT_EQ(wakeUps, 0);
    queue.post([&] { ran.push_back("posted"); });
    EXPECT_EQ(wakeUps, 1);
    queue.runPass();
    EXPECT_EQ(ran, (std::vector<std::string>{"appended", "posted"}));
    EXPECT_EQ(wakeUps, 1);  // nothing left behind: no further wake-up
}

TEST_F(UiTaskQueueTest, APassThatLeavesTasksBehindWakesTheLoopAgain) {
    queue.post([&] {
        ran.push_back("dialog opens");
        queue.post([&] { ran.push_back("posted meanwhile"); });
        // The dialog's loop wakes up for the post and runs a nested pass, which runs nothing
        // and asks for no wake-up of its own (the dialog would spin otherwise).
        const int beforeNested = wakeUps;
        queue.runPass();
        EXPECT_EQ(wakeUps, beforeNested);
        ran.push_back("dialog closes");
    });
    queue.runPass();
    EXPECT_EQ(ran, (std::vector<std::string>{"dialog opens", "dialog closes"}));
    // One wake-up for each post, and one more because the pass ended with a task waiting.
    EXPECT_EQ(wakeUps, 3);
    queue.runPass();
    EXPECT_EQ(ran.back(), "posted meanwhile");
    EXPECT_EQ(wakeUps, 3);
}

TEST_F(UiTaskQueueTest, WithoutAWakeUpTasksStillRunOnTheNextPass) {
    network::setUiWakeUp(nullptr);
    queue.post([&] { ran.push_back("task"); });
    queue.runPass();
    EXPECT_EQ(ran, (std::vector<std::string>{"task"}));
    EXPECT_EQ(wakeUps, 0);
}

TEST_F(UiTaskQueueTest, DestroyingTheQueueFromATaskDiscardsTheRestOfThePass) {
    auto* owned = new UiTaskQueue();
    owned->post([&] {
        ran.push_back("destroys");
        delete owned;
    });
    owned->post([&] { ran.push_back("never"); });
    owned->runPass();
    EXPECT_EQ(ran, (std::vector<std::string>{"destroys"}));
}

}  // namespace
