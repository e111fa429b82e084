// The download run: packets one at a time into partial files, with resume, retries, verification
// and booking, then the launch state. The controller constructs it; UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "app/launcher_state.h"

class DownloadState : public LauncherState {
public:
    explicit DownloadState(LauncherController* controller);
    ~DownloadState() override;

    LauncherState* onEvent(int event) override;
    void enter() override;
    void exit() override;
    LauncherState* onDownloadDone(std::string tag, std::string filePath, bool succeeded,
                                  long responseCode) override;

    // Sum of the sizes of every packet of the run.
    int64_t totalBytes() const { return totalBytes_; }

private:
    int64_t totalBytes_ = 0;
};
