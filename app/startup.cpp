#include "app/startup.h"

#include <FL/Fl.H>
#include <strings.h>

#include <cstdio>
#include <vector>

#include "app/launcher_controller.h"
#include "app/launcher_ui.h"
#include "network/ui_task_queue.h"
#include "platform/code_page.h"
#include "platform/fonts.h"
#include "platform/message_box.h"
#include "platform/process_list.h"
#include "platform/text_conversion.h"
#include "platform/window.h"
#include "update/windows_directory.h"

namespace {

bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Runs the tasks worker threads have posted. Registered as a check callback, which the toolkit
// calls after every wake-up (also inside the nested loops of modal dialogs); unlike an idle
// callback it lets the loop sleep while nothing happens. Workers wake it through the wake-up
// injected into the UI task queue.
void onIdle(void*) {
    LauncherController::getInstance()->onIdle();
}

}  // namespace

std::string getExeFileName() {
    std::string path = platform::executablePath();
    std::string last;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos) end = path.size();
        if (end > start) last = path.substr(start, end - start);
        start = end + 1;
    }
    return last;
}

bool isAlreadyRunning(const std::string& exeName) {
    std::vector<std::string> names;
    if (!platform::listProcessExeNames(names)) {
        std::printf("%s", utf8ToAnsi("不能创建进程快照句柄!\n").c_str());
        std::fflush(stdout);
        return false;
    }
    int count = 0;
    for (const std::string& name : names) {
        if (sameNameIgnoringCase(name, exeName)) ++count;
    }
    return count > 1;
}

int runLauncher() {
    platform::initCodePage();
    // Every dialog, the refusal of a second copy included, needs a face with Chinese glyphs.
    platform::selectDefaultFont();
    // Every window of the program, the fatal dialog included, carries its icon (Windows).
    platform::useProgramIcon();
    if (isAlreadyRunning(getExeFileName())) {
        platform::showMessageBox(utf8ToAnsi("不能重复开启"), utf8ToAnsi("提示"),
                                 platform::MessageBoxButtons::Ok);
        return 0;
    }
    recordWindowsDirectory();
    // Worker threads wake the loop through the toolkit's wake-up; its lock must exist before any
    // thread starts.
    Fl::lock();
    network::setUiWakeUp([] { Fl::awake(); });

    LauncherView* mainWindow = showMainWindow();  // lives until the process ends

    LauncherController* controller = LauncherController::getInstance();
    controller->setMainWindow(mainWindow);
    controller->start();

    Fl::add_check(onIdle);
    return Fl::run();
}
