// The update check: fetches the manifest (and, when release keys are set, its signature, which
// must hold before the manifest is read), compares it with the kept copy, reads it, moves on.
// The controller constructs it and calls enter(). UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "network/download_file.h"
#include "update/launcher_state.h"

namespace Json {
class Value;
}

// What an update check's evaluation came to.
enum class ManifestEvaluation {
    Read,       // a manifest was read into the controller
    Unusable,   // the fresh manifest was missing or unusable: nothing was read
    Untrusted,  // release keys are set and the fresh manifest's signature is not valid, the
                // release is older than the rollback floor (update/accepted_timestamp.h), or its
                // signed expiry time has passed: nothing was read
    Mismatched,  // release keys are set and the signature, by a trusted key, does not hold for
                 // the fresh manifest's bytes (one of them was replaced between the two
                 // fetches, or tampered with): nothing was read
};

class InitState : public LauncherState {
  public:
    // Tags of the manifest and signature requests; completions with another tag are ignored.
    static constexpr const char* kManifestTag = "NEWS";
    static constexpr const char* kSignatureTag = "NEWS_SIGNATURE";
    // Retries after the first failed fetch (11 attempts in all), each after kRetryDelaySeconds.
    static constexpr int32_t kMaxRetries = 10;
    static constexpr double kRetryDelaySeconds = 1.0;

    explicit InitState(StateController* controller);
    // Cancels a pending retry timer of this state.
    ~InitState() override;

    // Shows the checking page (when there is a main window) and requests the manifest.
    void enter() override;

    // Submits the manifest download into the fresh manifest path on the shared worker (at most
    // kMaxManifestBytes). A request downloadFile refuses counts as a failed fetch without status.
    void requestManifest();

    // Completion of the manifest download. A failure is retried after 1 s, up to kMaxRetries
    // times, then reported in the fatal dialog. With release keys set, a success goes on to the
    // signature; otherwise it is evaluated: a usable manifest makes the controller replace (and
    // destroy) this state, an unusable one is reported in the fatal dialog and the state stays.
    // A manifest and signature that do not match are both fetched once more at once, and only a
    // second mismatch is reported.
    // An answer above kMaxManifestBytes is unusable at once.
    void onManifestDownloaded(std::string tag, std::string filePath, bool succeeded,
                              long responseCode);

    // Completion of the signature download (release keys set): a failure counts like a failed
    // manifest fetch, and the retry starts over with the manifest; a success is evaluated.
    void onSignatureDownloaded(std::string tag, std::string filePath, bool succeeded,
                               long responseCode);

    // Retry timer callback: `data` is the InitState to request the manifest again.
    static void onRetryTimer(void* data);

    // With release keys set, first verifies the kept copy (one whose signature fails, or whose
    // signed expiry time has passed, counts as absent), then the fresh manifest's signature
    // (Mismatched when it does not hold for the bytes) and refuses a release below the rollback
    // floor or past its expiry time (Untrusted). Then compares the fresh manifest with the kept copy (asking the user when the
    // versions differ), reads the chosen one into the controller, keeps an accepted fresh copy
    // (with its signature) and deletes the fresh files. Unless Read, nothing was read and the
    // kept copy is unchanged.
    [[nodiscard]] ManifestEvaluation evaluateManifest();

    // Reads `document` into the controller's release data. Returns false and writes nothing for
    // a document that is not a usable manifest.
    [[nodiscard]] bool readManifest(const Json::Value& document);

    int32_t retryCount() const { return retryCount_; }

  private:
    // Requests the signature file `<manifest URL>.minisig` (at most kMaxSignatureBytes).
    void requestSignature();
    // One failed fetch (of the signature when `signature`): retried after the delay, or reported
    // once the retries are used up.
    void onFetchFailed(long responseCode, bool signature);
    // Both files are in: evaluates and moves on, or reports why not.
    void finishCheck();
    // A callback that reaches this state only while it lives.
    network::DownloadDoneCallback bound(void (InitState::*completion)(std::string, std::string,
                                                                      bool, long));

    int32_t retryCount_ = 0;
    // The manifest and signature were fetched again after they did not match (once per check).
    bool refetchedAfterMismatch_ = false;
    // Completions reach this state only while it lives: the controller or a test may destroy it
    // with a fetch still outstanding.
    std::shared_ptr<InitState*> lifeToken_;
};

// The fresh download of the manifest: downloadFileFolder() + "OrvDownload.json".
std::string freshManifestPath();
// The kept copy of the last accepted manifest: downloadTempFolder() + "OrvDownload.json".
std::string keptManifestPath();
// The signature file beside a manifest: `manifestPath` + ".minisig".
std::string signaturePathOf(const std::string& manifestPath);
