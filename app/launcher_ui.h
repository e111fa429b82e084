// What start-up and the controller need of the toolkit layer above them: the main window and the
// dialogs. ui/launcher_ui.cpp defines these; app/ only declares them, so that nothing in app/
// includes ui/ and the layers point one way. UI thread only.
#pragma once

#include <string>

#include "update/launcher_view.h"

// The launcher's dialogs; every text in the system code page.
class LauncherDialogs {
  public:
    virtual ~LauncherDialogs() = default;
    // The fatal dialog: returns at once; its only button ends the process.
    virtual void showFatalError(const std::string& message) = 0;
    // A warning box captioned "提示"; blocks until it is closed.
    virtual void showWarning(const std::string& message) = 0;
    // A question with OK and Cancel captioned "提示"; true for OK. The main window's buttons
    // ignore clicks while it is open.
    [[nodiscard]] virtual bool askOkCancel(const std::string& message) = 0;
};

// The toolkit's dialogs, the ones the product shows. Lives until the process ends.
LauncherDialogs& toolkitDialogs();

// Builds the main window, shows it and gives it its shape. Lives until the process ends; null
// when it could not be built.
LauncherView* showMainWindow();
