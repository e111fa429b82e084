#include "ui/taskbar_status.h"

#include <cmath>

namespace {

platform::TaskbarProgressState stateOf(TaskbarLook look) {
    switch (look) {
        case TaskbarLook::None:
            return platform::TaskbarProgressState::None;
        case TaskbarLook::Running:
            return platform::TaskbarProgressState::Normal;
        case TaskbarLook::Paused:
            return platform::TaskbarProgressState::Paused;
        case TaskbarLook::Failed:
            return platform::TaskbarProgressState::Error;
    }
    return platform::TaskbarProgressState::None;
}

}  // namespace

void TaskbarStatus::showProgress(float percent) {
    // Permille, rounded down as the bar's percent is, within the scale.
    double permille = std::floor(static_cast<double>(percent) * 10.0);
    if (!(permille > 0)) permille = 0;  // also NaN
    if (permille > platform::kTaskbarProgressScale) permille = platform::kTaskbarProgressScale;
    permille_ = static_cast<int>(permille);
    update();
}

void TaskbarStatus::showLook(TaskbarLook look) {
    look_ = look;
    update();
}

void TaskbarStatus::showFailure() {
    if (look_ != TaskbarLook::None) showLook(TaskbarLook::Failed);
}

void TaskbarStatus::showReady() {
    showLook(TaskbarLook::None);
    (void)platform::flashTaskbarButton(window_);
}

void TaskbarStatus::update() {
    const platform::TaskbarProgressState state = stateOf(look_);
    // Without progress on the button its value means nothing.
    const int permille = state == platform::TaskbarProgressState::None ? 0 : permille_;
    if (handed_ && handed_->state == state && handed_->permille == permille) return;
    // Not handed yet and nothing to show: the button has no progress to take away.
    if (!handed_ && state == platform::TaskbarProgressState::None) return;
    handed_ = Shown{state, permille};
    // A button that cannot take it yet gets it from the system side once it exists.
    (void)platform::setTaskbarProgress(window_, state, permille);
}
