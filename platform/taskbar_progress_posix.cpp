#include "platform/taskbar_progress.h"

namespace platform {

// X11 taskbars have no common way to show a program's progress: nothing to do, nothing to retry.
bool systemSetTaskbarProgress(Fl_Window*, TaskbarProgressState, int) {
    return true;
}

bool systemFlashTaskbarButton(Fl_Window*) {
    return false;
}

}  // namespace platform
