// Base of the launcher's states (update check, download, launch).
// A state answers inputs with the next state (owned by whoever receives it) or null to stay.
// It lives with the first state, below the download and launch states that derive from it and
// below the controller that drives them (update/state_controller.h is its view of that
// controller). UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class StateController;
class LauncherState;

// Inputs raised by the launcher's controls.
enum class LauncherEvent {
    Start = 1,  // the start and continue buttons; the states ignore every other value
};

// The start event, under its usual name.
inline constexpr LauncherEvent kStartEvent = LauncherEvent::Start;

// The state to switch to; null to stay in the current one.
using NextState = std::unique_ptr<LauncherState>;

class LauncherState {
  public:
    explicit LauncherState(StateController* controller) : controller_(controller) {}
    virtual ~LauncherState() { controller_ = nullptr; }

    LauncherState(const LauncherState&) = delete;
    LauncherState& operator=(const LauncherState&) = delete;

    virtual NextState onEvent(LauncherEvent event) {
        (void)event;
        return nullptr;
    }
    virtual void enter() {}
    virtual void exit() {}

    // The byte total of the state's download run (the sum of its packets' sizes), or nothing for
    // a state that runs no download. The start button's free-space check and the progress
    // accounting read it.
    virtual std::optional<int64_t> downloadTotalBytes() const { return std::nullopt; }

    // The user paused the run: every transfer has been stopped. A state with transfers marks its
    // packets as no longer in flight; the base does nothing.
    virtual void onPaused() {}

    StateController* controller() const { return controller_; }

  protected:
    StateController* controller_;
};
