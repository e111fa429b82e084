#include "app/launcher_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A state that records what happens to it and answers events as told.
class RecordingState : public LauncherState {
  public:
    RecordingState(LauncherController* controller, std::string name, std::vector<std::string>& log)
        : LauncherState(controller), name_(std::move(name)), log_(log) {}
    ~RecordingState() override { log_.push_back(name_ + ".destroy"); }

    NextState onEvent(LauncherEvent event) override {
        log_.push_back(name_ + ".event" + std::to_string(static_cast<int>(event)));
        if (event == kStartEvent && next_) return std::move(next_);
        return nullptr;
    }
    void enter() override { log_.push_back(name_ + ".enter"); }
    void exit() override { log_.push_back(name_ + ".exit"); }
    NextState onDownloadDone(std::string tag, std::string filePath, bool succeeded,
                             long responseCode) override {
        log_.push_back(name_ + ".done " + tag + " " + filePath + " " + (succeeded ? "ok" : "fail") +
                       " " + std::to_string(responseCode));
        return std::move(next_);
    }

    // The answer to the next start event or completion.
    NextState next_;

  private:
    std::string name_;
    std::vector<std::string>& log_;
};

PacketPtr packet(int64_t size) {
    auto record = std::make_shared<UpdatePacketInfo>();
    record->size = size;
    record->remaining = size;
    return record;
}

class LauncherControllerTest : public ::testing::Test {
  protected:
    void SetUp() override { controller->resetForTesting(); }
    void TearDown() override { controller->resetForTesting(); }

    LauncherController* controller = LauncherController::getInstance();
    std::vector<std::string> log;
};

TEST_F(LauncherControllerTest, OldStateExitsAndIsDestroyedBeforeTheNewOneEnters) {
    auto* first = new RecordingState(controller, "A", log);
    controller->changeState(NextState(first));
    first->next_ = std::make_unique<RecordingState>(controller, "B", log);
    controller->postEvent(kStartEvent);

    EXPECT_EQ(log,
              (std::vector<std::string>{"A.enter", "A.event1", "A.exit", "A.destroy", "B.enter"}));
}

TEST_F(LauncherControllerTest, OnlyTheStartEventSwitches) {
    auto* first = new RecordingState(controller, "A", log);
    controller->changeState(NextState(first));
    first->next_ = std::make_unique<RecordingState>(controller, "B", log);

    controller->postEvent(static_cast<LauncherEvent>(0));
    controller->postEvent(static_cast<LauncherEvent>(2));
    EXPECT_EQ(controller->currentState(), first);
    controller->postEvent(static_cast<LauncherEvent>(1));
    EXPECT_NE(controller->currentState(), first);
    EXPECT_EQ(log, (std::vector<std::string>{"A.enter", "A.event0", "A.event2", "A.event1",
                                             "A.exit", "A.destroy", "B.enter"}));
}

TEST_F(LauncherControllerTest, EventsAndCompletionsWithoutAStateDoNothing) {
    controller->postEvent(kStartEvent);
    LauncherController::forwardDownloadDone("UPDATE_PACKET", "x", true, 200);
    EXPECT_EQ(controller->currentState(), nullptr);
    controller->changeState(nullptr);
    EXPECT_EQ(controller->currentState(), nullptr);
}

TEST_F(LauncherControllerTest, CompletionReachesTheStateUnchangedAndItsAnswerIsSwitchedTo) {
    auto* first = new RecordingState(controller, "A", log);
    controller->changeState(NextState(first));
    LauncherController::forwardDownloadDone("UPDATE_PACKET", "dir/1.0_p0.a.crdownload", false, -1);
    first->next_ = std::make_unique<RecordingState>(controller, "B", log);
    LauncherController::forwardDownloadDone("UPDATE_PACKET", "p", true, 206);

    EXPECT_EQ(log, (std::vector<std::string>{
                       "A.enter", "A.done UPDATE_PACKET dir/1.0_p0.a.crdownload fail -1",
                       "A.done UPDATE_PACKET p ok 206", "A.exit", "A.destroy", "B.enter"}));
}

TEST_F(LauncherControllerTest, MarkPacketCompletedMovesAnActiveRecordOnce) {
    PacketPtr record = packet(100);
    record->inProgress = true;
    record->lastSpeed = 12.5f;
    controller->addActivePacket("k", record);
    controller->failedPackets()["k"] = record;

    controller->markPacketCompleted("k");
    EXPECT_TRUE(controller->activePackets().empty());
    EXPECT_TRUE(controller->failedPackets().empty());
    ASSERT_EQ(controller->completedPackets().count("k"), 1u);
    EXPECT_EQ(controller->completedPackets()["k"], record);
    EXPECT_FALSE(record->inProgress);
    EXPECT_EQ(record->lastSpeed, 0.0f);

    // No longer active: nothing changes.
    controller->markPacketCompleted("k");
    EXPECT_EQ(controller->completedPackets().size(), 1u);
}

TEST_F(LauncherControllerTest, MarkPacketCompletedKeepsTheFirstCompletedRecord) {
    PacketPtr earlier = packet(1);
    PacketPtr again = packet(2);
    again->inProgress = true;
    controller->completedPackets()["k"] = earlier;
    controller->addActivePacket("k", again);

    controller->markPacketCompleted("k");
    EXPECT_EQ(controller->completedPackets()["k"], earlier);
    EXPECT_TRUE(controller->activePackets().empty());
    EXPECT_TRUE(again->inProgress);  // the record that was not inserted is left as it was
}

TEST_F(LauncherControllerTest, ResetAndClearTouchOnlyActiveKeys) {
    PacketPtr active = packet(300);
    active->inProgress = true;
    active->lastSpeed = 5.0f;
    active->remaining = 17;
    controller->addActivePacket("a", active);

    controller->clearPacketInProgress("missing");
    controller->resetPacket("missing");
    EXPECT_TRUE(active->inProgress);

    controller->clearPacketInProgress("a");
    EXPECT_FALSE(active->inProgress);
    EXPECT_EQ(active->remaining, 17);

    active->inProgress = true;
    controller->resetPacket("a");
    EXPECT_FALSE(active->inProgress);
    EXPECT_EQ(active->lastSpeed, 0.0f);
    EXPECT_EQ(active->remaining, 300);
}

TEST_F(LauncherControllerTest, AddReplacesAnExistingEntry) {
    PacketPtr first = packet(1);
    PacketPtr second = packet(2);
    controller->addPendingPacket("k", first);
    controller->addPendingPacket("k", second);
    ASSERT_EQ(controller->pendingPackets().size(), 1u);
    EXPECT_EQ(controller->pendingPackets()["k"], second);
}

TEST_F(LauncherControllerTest, PauseClearsInProgressOfEveryActivePacket) {
    PacketPtr a = packet(1);
    PacketPtr b = packet(2);
    a->inProgress = b->inProgress = true;
    controller->addActivePacket("a", a);
    controller->addActivePacket("b", b);
    controller->pauseAllDownloads();
    EXPECT_FALSE(a->inProgress);
    EXPECT_FALSE(b->inProgress);
}

TEST_F(LauncherControllerTest, LaunchCommandWithEmptyFieldsIsTheFixedMiddle) {
    EXPECT_EQ(controller->launchCommand(), "?Port=8056?IP=");
}

}  // namespace
