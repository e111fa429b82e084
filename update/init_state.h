// The update check: fetches the manifest, compares it with the kept copy, reads it, moves on.
// The controller constructs it and calls enter(). UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "update/launcher_state.h"

namespace Json {
class Value;
}

class InitState : public LauncherState {
  public:
    // Tag of the manifest request; completions with another tag are ignored.
    static constexpr const char* kManifestTag = "NEWS";
    // Retries after the first failed fetch (11 attempts in all), each after kRetryDelaySeconds.
    static constexpr int32_t kMaxRetries = 10;
    static constexpr double kRetryDelaySeconds = 1.0;

    explicit InitState(StateController* controller);
    // Cancels a pending retry timer of this state.
    ~InitState() override;

    // Shows the checking page (when there is a main window) and requests the manifest.
    void enter() override;

    // Submits the manifest download into the fresh manifest path on the shared worker.
    void requestManifest();

    // Completion of the manifest download. A failure is retried after 1 s, up to kMaxRetries
    // times, then reported in the fatal dialog. A success is evaluated; a usable manifest makes
    // the controller replace (and destroy) this state, an unusable one is reported in the fatal
    // dialog and the state stays.
    void onManifestDownloaded(std::string tag, std::string filePath, bool succeeded,
                              long responseCode);

    // Retry timer callback: `data` is the InitState to request the manifest again.
    static void onRetryTimer(void* data);

    // Compares the fresh manifest with the kept copy (asking the user when the versions differ),
    // reads the chosen one into the controller, keeps an accepted fresh copy and deletes the
    // fresh file. Returns false when the fresh manifest was missing or unusable: nothing was read
    // and the kept copy is unchanged.
    [[nodiscard]] bool evaluateManifest();

    // Reads `document` into the controller's release data. Returns false and writes nothing for
    // a document that is not a usable manifest.
    [[nodiscard]] bool readManifest(const Json::Value& document);

    int32_t retryCount() const { return retryCount_; }

  private:
    int32_t retryCount_ = 0;
    // Completions reach this state only while it lives: the controller or a test may destroy it
    // with a fetch still outstanding.
    std::shared_ptr<InitState*> lifeToken_;
};

// The fresh download of the manifest: downloadFileFolder() + "OrvDownload.json".
std::string freshManifestPath();
// The kept copy of the last accepted manifest: downloadTempFolder() + "OrvDownload.json".
std::string keptManifestPath();
