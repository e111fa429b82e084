#include "download/download_state.h"

DownloadState::DownloadState(StateController* controller)
    : LauncherState(controller), run_(std::make_unique<DownloadRun>(controller)) {}

// Destroying the run cuts its packets' files and drops its transfers' later reports.
DownloadState::~DownloadState() = default;
