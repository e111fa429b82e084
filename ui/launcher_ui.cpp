// The toolkit's side of app/launcher_ui.h: the main window and the dialogs of the product.
#include "app/launcher_ui.h"

#include <FL/Fl_Double_Window.H>

#include <new>

#include "platform/display_scale.h"
#include "platform/message_box.h"
#include "platform/text_conversion.h"
#include "platform/window.h"
#include "ui/click_guard.h"
#include "ui/fatal_dialog.h"
#include "ui/main_window.h"
#include "ui/status_format.h"

namespace {

class ToolkitDialogs : public LauncherDialogs {
  public:
    void showFatalError(const std::string& message) override { ::showFatalError(message); }
    void showWarning(const std::string& message) override { ::showWarning(message); }
    bool askOkCancel(const std::string& message) override {
        // Counted as an open box, so that the main window ignores clicks meanwhile.
        pushMessageBox();
        const platform::MessageBoxAnswer answer = platform::showMessageBox(
            message, utf8ToAnsi("提示"), platform::MessageBoxButtons::OkCancel);
        popMessageBox();
        return answer == platform::MessageBoxAnswer::Ok;
    }
};

}  // namespace

LauncherDialogs& toolkitDialogs() {
    static ToolkitDialogs dialogs;
    return dialogs;
}

LauncherView* showMainWindow() {
    auto* mainWindow = new (std::nothrow) MainWindow();
    if (!mainWindow) return nullptr;
    platform::showAsApplicationWindow(mainWindow->window());
    // Built at the primary screen's scale; the screen it was shown on may have another.
    mainWindow->applyScale(platform::displayScale(mainWindow->window()));
    mainWindow->applyWindowShape();
    // Moved to a screen of another scale: everything is drawn anew at that scale, where the
    // system suggests.
    platform::watchDisplayScale(mainWindow->window(),
                                [mainWindow](double scale, const platform::ScreenRect& suggested) {
                                    mainWindow->applyScale(scale, suggested);
                                });
    return mainWindow;
}
