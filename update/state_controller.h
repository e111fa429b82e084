// What the launcher's states ask of the controller that owns them: the window they show on, the
// release the update check found, dialogs, timers and the switch to a next state.
// The controller (app/launcher_controller.h) implements it; the states hold it as their
// `controller`, so that they need nothing above their own layer. UI thread only.
#pragma once

#include <string>

#include "update/launcher_state.h"
#include "update/launcher_view.h"
#include "update/update_packet_info.h"

struct ManifestRelease;

class StateController {
  public:
    virtual ~StateController() = default;

    // The window the states show on; null when there is none (tests, or before it exists).
    virtual LauncherView* mainWindow() const = 0;

    // Exits and destroys the current state, then enters `next`. A null `next` changes nothing.
    // For answers that arrive outside an input the controller forwards (timers, worker results).
    virtual void changeState(NextState next) = 0;
    // After the update check: the download state when packets are pending, else the launch state.
    // Replaces (and destroys) the calling state.
    virtual void enterDownloadOrLaunch() = 0;
    // A new launch state for this controller, for a state that hands over to it (the download
    // run at its end); null when it cannot be made.
    virtual NextState newLaunchState() = 0;

    // The release data the update check stored: version, installer file name and the packets
    // not yet taken over by a download run (`pendingPackets`, keyed by partial-file name).
    virtual std::string manifestVersion() const = 0;
    virtual std::string installerFileName() const = 0;
    virtual PacketMap& pendingPackets() = 0;
    // Transfers the release lets run at once ("Connections", 1-8; 1 when it names none).
    virtual int connections() const = 0;
    // Stores a release read from the manifest: version, installer file name, and one pending
    // packet per entry (an existing entry with the same key is replaced; other entries stay).
    virtual void storeRelease(const ManifestRelease& release) = 0;

    // The download starts by itself once its state is entered (set by the re-download of the
    // install button, cleared by the start action).
    virtual bool autoStart() const = 0;
    // "<gameLaunchPath>?Port=8056?IP=<gameServerAddress>".
    virtual std::string launchCommand() const = 0;

    // The percentage on the window's progress bar and text; nothing without a window.
    virtual void setProgressPercent(float percent) = 0;

    // Dialogs; every text in the system code page.
    // The fatal dialog: returns at once; its only button ends the process.
    virtual void showFatalError(const std::string& message) = 0;
    // A warning box; blocks until it is closed.
    virtual void showWarning(const std::string& message) = 0;
    // A question with OK and Cancel captioned "提示"; true for OK. Blocks until answered; the
    // window's buttons ignore clicks meanwhile.
    [[nodiscard]] virtual bool askOkCancel(const std::string& message) = 0;

    // One-shot timers of the UI thread's event loop: `callback(data)` runs on the UI thread once
    // `seconds` have passed, unless removed before. Removing a timer that is not pending changes
    // nothing.
    using TimerCallback = void (*)(void* data);
    virtual void addTimer(double seconds, TimerCallback callback, void* data) = 0;
    virtual void removeTimer(TimerCallback callback, void* data) = 0;
};
