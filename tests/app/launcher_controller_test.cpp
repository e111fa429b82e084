/*
 * Checks the order in which the launcher controller enters, leaves and destroys its states, and
 * how it handles pending packets, a pause and the launch command. A recording state writes each
 * callback into a log owned by the fixture, and the tests compare that log as a whole, so both the
 * calls and their order count. The controller is a single shared instance, so it is reset before
 * and after each test.
 */
#include "app/launcher_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "network/download_file.h"

namespace {

// A state that records what happens to it and answers events as told.
class RecordingState : public LauncherState {
  public:
    RecordingState(StateController* controller, std::string name, std::vector<std::string>& log)
        : LauncherState(controller), name_(std::move(name)), log_(log) {}
    ~RecordingState() override { log_.push_back(name_ + ".destroy"); }

    NextState onEvent(LauncherEvent event) override {
        log_.push_back(name_ + ".event" + std::to_string(static_cast<int>(event)));
        // Moving out leaves next_ empty, so the replacement is handed over once and a further
        // start event would get nullptr, which means stay in this state.
        if (event == kStartEvent && next_) return std::move(next_);
        return nullptr;
    }
    void enter() override { log_.push_back(name_ + ".enter"); }
    void exit() override { log_.push_back(name_ + ".exit"); }
    void onPaused() override { log_.push_back(name_ + ".paused"); }

    // The answer to the next start event.
    NextState next_;

  private:
    std::string name_;
    std::vector<std::string>& log_;
};

// Size and remaining start equal, as for a packet of which nothing has arrived.
PacketPtr packet(int64_t size) {
    auto record = std::make_shared<UpdatePacketInfo>();
    record->size = size;
    record->remaining = size;
    return record;
}

class LauncherControllerTest : public ::testing::Test {
  protected:
    void SetUp() override { controller->resetForTesting(); }
    // The reset comes while the log still exists, because a state's destructor writes to it.
    void TearDown() override { controller->resetForTesting(); }

    LauncherController* controller = LauncherController::getInstance();
    std::vector<std::string> log;
};

TEST_F(LauncherControllerTest, OldStateExitsAndIsDestroyedBeforeTheNewOneEnters) {
    auto* first = new RecordingState(controller, "A", log);
    // The controller takes ownership here. The raw pointer can be used until the switch destroys
    // the state.
    controller->changeState(NextState(first));
    first->next_ = std::make_unique<RecordingState>(controller, "B", log);
    controller->postEvent(kStartEvent);

    // The start event has the value 1, hence "A.event1". B is entered last, after A is gone, so
    // two states are not active together.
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
    // Compares addresses without touching the destroyed state. B was allocated while A was alive,
    // so the two cannot share an address.
    EXPECT_NE(controller->currentState(), first);
    EXPECT_EQ(log, (std::vector<std::string>{"A.enter", "A.event0", "A.event2", "A.event1",
                                             "A.exit", "A.destroy", "B.enter"}));
}

TEST_F(LauncherControllerTest, EventsWithoutAStateDoNothing) {
    controller->postEvent(kStartEvent);
    EXPECT_EQ(controller->currentState(), nullptr);
    controller->changeState(nullptr);
    EXPECT_EQ(controller->currentState(), nullptr);
}

TEST_F(LauncherControllerTest, AddReplacesAnExistingEntry) {
    PacketPtr first = packet(1);
    PacketPtr second = packet(2);
    controller->addPendingPacket("k", first);
    controller->addPendingPacket("k", second);
    ASSERT_EQ(controller->pendingPackets().size(), 1u);
    // Shared pointers compare by the object they point to, so this proves that the second record
    // itself is stored.
    EXPECT_EQ(controller->pendingPackets()["k"], second);
}

TEST_F(LauncherControllerTest, PauseStopsTransfersAndTellsTheCurrentState) {
    auto* state = new RecordingState(controller, "A", log);
    controller->changeState(NextState(state));
    controller->pauseAllDownloads();
    EXPECT_TRUE(network::downloadsStopped());
    // A pause is not a switch: the state is told, but neither exits nor is destroyed.
    EXPECT_EQ(log, (std::vector<std::string>{"A.enter", "A.paused"}));
    // The flag lives in the network code, outside the fixture, and would stop transfers in later
    // tests if left set.
    network::setDownloadsStopped(false);
}

TEST_F(LauncherControllerTest, LaunchCommandWithEmptyFieldsIsTheFixedMiddle) {
    EXPECT_EQ(controller->launchCommand(), "?Port=8056?IP=");
}

}  // namespace
