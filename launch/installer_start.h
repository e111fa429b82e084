// Starting the installer the release vouches for, and no other file: the installer is held from
// its check to its start (no one can write, replace or delete it meanwhile on Windows; on POSIX
// the held file itself is started), its MD5 is computed from the held file on a worker thread,
// and only a match starts it. Called by the install button; UI thread only.
#pragma once

#include <functional>
#include <string>

class LauncherView;

// Why the installer was not started.
enum class InstallerRefusal {
    Missing,   // no regular file of its own at the path: nothing, a link, a folder or a device
    InUse,     // another program holds it open for writing or deleting (Windows)
    Mismatch,  // its bytes do not match the release's digest (or the release gives none), or
               // they changed while it was checked
};

struct InstallerStartRequest {
    std::string path;  // the installer in the download folder, system code page
    std::string md5;   // the release's digest of it; empty never matches
    // Shows the verifying line while the check runs and clears it after a refusal; may be null.
    LauncherView* view = nullptr;
    // Told on the UI thread why nothing was started.
    std::function<void(InstallerRefusal refusal)> onRefused;
};

// Holds and checks the installer off the UI thread; the result comes back through the UI task
// queue. On a match, with the file unchanged: stops every download, starts the held file with
// its folder as the current directory (whether or not the start succeeds) and ends the process
// with exit code 0. Otherwise `onRefused` runs and nothing is started. Returns false, doing
// nothing, while an earlier check is still under way. When no thread can be started the check
// runs at once on the calling thread.
bool checkAndStartInstaller(InstallerStartRequest request);
