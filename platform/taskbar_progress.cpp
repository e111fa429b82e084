/*
 * Limits progress values to the scale, then sends progress and flash calls to a test fake when one
 * is set, otherwise to the platform's system function.
 */
#include "platform/taskbar_progress.h"

#include <utility>

namespace platform {
namespace {

TaskbarFakes& fakes() {
    static TaskbarFakes taskbarFakes;
    return taskbarFakes;
}

int clampPermille(int permille) {
    if (permille < 0) return 0;
    if (permille > kTaskbarProgressScale) return kTaskbarProgressScale;
    return permille;
}

}  // namespace

bool setTaskbarProgress(Fl_Window* window, TaskbarProgressState state, int permille) {
    // None always passes on 0; otherwise 1200 becomes 1000 and -5 becomes 0, before fake or system
    // sees it.
    const int value = state == TaskbarProgressState::None ? 0 : clampPermille(permille);
    if (fakes().setProgress) return fakes().setProgress(window, state, value);
    return systemSetTaskbarProgress(window, state, value);
}

bool flashTaskbarButton(Fl_Window* window) {
    if (fakes().flash) return fakes().flash(window);
    return systemFlashTaskbarButton(window);
}

void setTaskbarForTesting(TaskbarFakes taskbarFakes) {
    fakes() = std::move(taskbarFakes);
}

}  // namespace platform
