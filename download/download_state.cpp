#include "download/download_state.h"

#include "app/launcher_controller.h"

DownloadState::DownloadState(LauncherController* controller) : LauncherState(controller) {}

DownloadState::~DownloadState() = default;

LauncherState* DownloadState::onEvent(int event) {
    (void)event;
    return nullptr;  // TODO(download)
}

void DownloadState::enter() {}

void DownloadState::exit() {}

LauncherState* DownloadState::onDownloadDone(std::string tag, std::string filePath, bool succeeded,
                                             long responseCode) {
    (void)tag;
    (void)filePath;
    (void)succeeded;
    (void)responseCode;
    return nullptr;  // TODO(download)
}
