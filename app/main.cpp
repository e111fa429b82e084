// The launcher program's body; the platform's entry point (platform/entry_point.h) calls it.
#include "app/startup.h"
#include "platform/entry_point.h"

int platform::launcherMain() {
    return runLauncher();
}
