// The click guard: whole-second spacing, a clock set back, and open message boxes.
#include "ui/click_guard.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/clock.h"

namespace {

class ClickGuardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetClickGuardForTesting();
        platform::setClockForTesting([this] { return now; });
    }
    void TearDown() override {
        platform::setClockForTesting(nullptr);
        resetClickGuardForTesting();
    }
    int64_t now = 100;
};

TEST_F(ClickGuardTest, AcceptsOnlyTwoWholeSecondsAfterTheLastAcceptedClick) {
    const struct {
        int64_t time;
        bool accepted;
    } clicks[] = {
        {100, true},                                      // the first click after start
        {100, false},                                     // same second
        {101, false},                                     // next second
        {102, true},                                      // two later
        {103, false}, {105, true},  {105 - 3600, false},  // clock set back by an hour
        {104, false}, {106, false},  // refused clicks do not move the reference
        {107, true},
    };
    for (const auto& c : clicks) {
        now = c.time;
        EXPECT_EQ(acceptClick(), c.accepted) << "at " << c.time;
    }
}

TEST_F(ClickGuardTest, OpenMessageBoxesRefuseEveryClick) {
    pushMessageBox();
    pushMessageBox();
    now = 500;
    EXPECT_FALSE(acceptClick());
    popMessageBox();
    EXPECT_FALSE(acceptClick());
    popMessageBox();
    popMessageBox();  // an unmatched pop keeps the count at 0
    EXPECT_TRUE(acceptClick());
    pushMessageBox();
    now = 600;
    EXPECT_FALSE(acceptClick());
}

}  // namespace
