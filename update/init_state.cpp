#include "update/init_state.h"

#include <json/json.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "network/download_file.h"
#include "network/transfer_outcome.h"
#include "platform/clock.h"
#include "platform/file_contents.h"
#include "platform/file_path.h"
#include "platform/files.h"
#include "platform/patient_file_ops.h"
#include "platform/text_conversion.h"
#include "update/accepted_timestamp.h"
#include "update/copy_file.h"
#include "update/folder_config.h"
#include "update/manifest.h"
#include "update/manifest_choice.h"
#include "update/manifest_signature.h"
#include "update/manifest_url.h"
#include "update/release_keys.h"
#include "update/state_controller.h"

namespace {

const char kManifestFileName[] = "OrvDownload.json";
const char kSignatureSuffix[] = ".minisig";
const char kUnusableMessage[] = "更新信息无法解析，请联系客服";
const char kUntrustedMessage[] = "更新信息校验失败，请联系客服";

// The whole file when it opens and holds at most `maxBytes`; nothing otherwise. A bigger file
// is never read whole.
std::optional<std::string> readBoundedFile(const std::string& path, int64_t maxBytes) {
    return platform::readWholeFile(path, maxBytes);
}

// Releases are signed when the build names release keys.
bool releasesSigned() {
    return !releasePublicKeys().empty();
}

// The verdict on the manifest at `manifestPath` (its bytes `manifest`, null when it could not be
// read) and the signature file beside it, with the configured keys: Malformed when either file
// is missing or too big, UnknownKey when the key setting holds no usable key.
SignatureVerdict verifyManifestFile(const std::string& manifestPath, const std::string* manifest) {
    SignatureVerdict verdict;
    std::vector<ReleaseKey> keys;
    if (!parseReleaseKeys(releasePublicKeys(), &keys) || keys.empty()) {
        verdict.check = SignatureCheck::UnknownKey;
        return verdict;
    }
    std::optional<std::string> signature =
        readBoundedFile(signaturePathOf(manifestPath), kMaxSignatureBytes);
    if (!manifest || !signature) return verdict;
    return verifyManifestSignature(*manifest, *signature, keys);
}

}  // namespace

std::string freshManifestPath() {
    return downloadFileFolder() + kManifestFileName;
}

std::string keptManifestPath() {
    return downloadTempFolder() + kManifestFileName;
}

std::string signaturePathOf(const std::string& manifestPath) {
    return manifestPath + kSignatureSuffix;
}

InitState::InitState(StateController* controller)
    : LauncherState(controller), lifeToken_(std::make_shared<InitState*>(this)) {}

InitState::~InitState() {
    if (controller_) controller_->removeTimer(onRetryTimer, this);
}

void InitState::enter() {
    if (!controller_) return;
    if (LauncherView* window = controller_->mainWindow()) window->setPage(StatusPage::Checking);
    requestManifest();
}

network::DownloadDoneCallback InitState::bound(void (InitState::*completion)(std::string,
                                                                             std::string, bool,
                                                                             long)) {
    std::weak_ptr<InitState*> token = lifeToken_;
    return [token, completion](std::string tag, std::string filePath, bool succeeded,
                               long responseCode) {
        if (std::shared_ptr<InitState*> state = token.lock()) {
            ((*state)->*completion)(std::move(tag), std::move(filePath), succeeded, responseCode);
        }
    };
}

void InitState::requestManifest() {
    network::DownloadOptions options;
    options.maxBytes = kMaxManifestBytes;
    const network::DownloadStart start = network::downloadFile(
        kManifestTag, manifestUrl().c_str(), network::HttpRequest::Type::Get,
        bound(&InitState::onManifestDownloaded), freshManifestPath().c_str(), std::move(options));
    // A refused request (stopped, already active, file not creatable) brings no completion: it
    // counts as a failed attempt, so the check ends in its message instead of waiting forever.
    if (start != network::DownloadStart::Started) onFetchFailed(-1, false);
}

void InitState::requestSignature() {
    network::DownloadOptions options;
    options.maxBytes = kMaxSignatureBytes;
    const std::string url = manifestUrl() + kSignatureSuffix;
    const network::DownloadStart start =
        network::downloadFile(kSignatureTag, url.c_str(), network::HttpRequest::Type::Get,
                              bound(&InitState::onSignatureDownloaded),
                              signaturePathOf(freshManifestPath()).c_str(), std::move(options));
    if (start != network::DownloadStart::Started) onFetchFailed(-1, true);
}

void InitState::onRetryTimer(void* data) {
    if (data) static_cast<InitState*>(data)->requestManifest();
}

void InitState::onManifestDownloaded(std::string tag, std::string filePath, bool succeeded,
                                     long responseCode) {
    (void)filePath;
    if (tag != kManifestTag) return;
    if (responseCode == network::kTooLargeCode) {
        // No release has a manifest this big; asking again would bring the same answer.
        platform::removeFilesInBackground({freshManifestPath()});
        if (controller_) controller_->showFatalError(utf8ToAnsi(kUnusableMessage));
        return;
    }
    const network::TransferVerdict verdict =
        network::judgeTransfer({network::TransferUse::Manifest, succeeded, responseCode, false});
    if (verdict.outcome != network::TransferOutcome::Succeeded) {
        onFetchFailed(responseCode, false);
        return;
    }
    if (releasesSigned()) {
        requestSignature();
        return;
    }
    finishCheck();
}

void InitState::onSignatureDownloaded(std::string tag, std::string filePath, bool succeeded,
                                      long responseCode) {
    (void)filePath;
    if (tag != kSignatureTag) return;
    if (responseCode == network::kTooLargeCode) {
        platform::removeFilesInBackground(
            {freshManifestPath(), signaturePathOf(freshManifestPath())});
        if (controller_) controller_->showFatalError(utf8ToAnsi(kUntrustedMessage));
        return;
    }
    const network::TransferVerdict verdict =
        network::judgeTransfer({network::TransferUse::Manifest, succeeded, responseCode, false});
    if (verdict.outcome != network::TransferOutcome::Succeeded) {
        onFetchFailed(responseCode, true);
        return;
    }
    finishCheck();
}

void InitState::onFetchFailed(long responseCode, bool signature) {
    ++retryCount_;
    if (retryCount_ <= kMaxRetries) {
        if (controller_) controller_->addTimer(kRetryDelaySeconds, onRetryTimer, this);
        return;
    }
    if (!controller_) return;
    // A server that answers for the manifest but has no signature for it does not vouch for
    // the release; a transfer without any answer is the network's fault.
    if (signature && responseCode > 0) {
        controller_->showFatalError(utf8ToAnsi(kUntrustedMessage));
        return;
    }
    const network::TransferVerdict verdict =
        network::judgeTransfer({network::TransferUse::Manifest, false, responseCode, false});
    controller_->showFatalError(utf8ToAnsi(verdict.message));
}

void InitState::finishCheck() {
    retryCount_ = 0;
    if (controller_) controller_->removeTimer(onRetryTimer, this);
    switch (evaluateManifest()) {
        case ManifestEvaluation::Read:
            // Replaces and destroys this state: nothing may touch it afterwards.
            if (controller_) controller_->enterDownloadOrLaunch();
            return;
        case ManifestEvaluation::Unusable:
            // Going on would show the finished view for an update that never arrived.
            if (controller_) controller_->showFatalError(utf8ToAnsi(kUnusableMessage));
            return;
        case ManifestEvaluation::Mismatched:
            // A publisher replaces the manifest and its signature one after the other; a check
            // that fetched between the two gets one of each. Both are fetched once more before
            // the release counts as untrusted.
            if (!refetchedAfterMismatch_) {
                refetchedAfterMismatch_ = true;
                requestManifest();
                return;
            }
            if (controller_) controller_->showFatalError(utf8ToAnsi(kUntrustedMessage));
            return;
        case ManifestEvaluation::Untrusted:
            if (controller_) controller_->showFatalError(utf8ToAnsi(kUntrustedMessage));
            return;
    }
}

ManifestEvaluation InitState::evaluateManifest() {
    const std::string freshPath = freshManifestPath();
    const std::string keptPath = keptManifestPath();
    const std::string freshSignaturePath = signaturePathOf(freshPath);
    std::optional<std::string> fresh = readBoundedFile(freshPath, kMaxManifestBytes);
    std::optional<std::string> kept = readBoundedFile(keptPath, kMaxManifestBytes);
    // The fresh files have served their purpose whatever the outcome. Another program (a virus
    // scanner) may hold them for a moment: those are removed once it lets go.
    auto removeFreshFiles = [&] {
        platform::removeFilesInBackground({freshPath, freshSignaturePath});
    };

    const bool signedReleases = releasesSigned();
    int64_t storedTimestamp = 0;
    int64_t freshTimestamp = 0;
    if (signedReleases) {
        const int64_t now = platform::nowSeconds();
        // A kept copy is trusted no more than a fresh one: without its signature it is none. Its
        // signed time raises the floor even when it has run out, but a copy that has run out is
        // not offered any more.
        int64_t keptTimestamp = 0;
        if (kept) {
            const SignatureVerdict keptVerdict = verifyManifestFile(keptPath, &*kept);
            if (keptVerdict.check == SignatureCheck::Valid) {
                keptTimestamp = keptVerdict.timestamp;
                if (judgeRelease(keptVerdict.timestamp, keptVerdict.expires, 0, now) !=
                    ReleaseStanding::Acceptable) {
                    kept.reset();
                }
            } else {
                kept.reset();
            }
        }
        const SignatureVerdict verdict = verifyManifestFile(freshPath, fresh ? &*fresh : nullptr);
        if (verdict.check == SignatureCheck::BadSignature) {
            removeFreshFiles();
            return ManifestEvaluation::Mismatched;
        }
        if (verdict.check != SignatureCheck::Valid ||
            judgeRelease(verdict.timestamp, verdict.expires, releaseFloor(keptTimestamp), now) !=
                ReleaseStanding::Acceptable) {
            removeFreshFiles();
            return ManifestEvaluation::Untrusted;
        }
        freshTimestamp = verdict.timestamp;
        storedTimestamp = readAcceptedTimestamp();
    }

    // The version prompt; without a controller to ask through, the fresh copy is taken.
    auto askUseFresh = [this] {
        return !controller_ || controller_->askOkCancel(utf8ToAnsi(
                                   "发现新版本，是否更新下载新版本？\n\n(取消会继续下载旧版本)"));
    };
    ManifestDecision decision =
        chooseManifest(fresh ? &*fresh : nullptr, kept ? &*kept : nullptr, askUseFresh);
    if (decision.choice != ManifestChoice::Unusable && controller_) {
        controller_->storeRelease(decision.release);
    }
    if (decision.choice == ManifestChoice::Fresh) {
        copyFile(freshPath.c_str(), keptPath.c_str());
        if (signedReleases) {
            copyFile(freshSignaturePath.c_str(), signaturePathOf(keptPath).c_str());
        }
    }
    // Compared with the file rather than the floor: a write that failed before (the file is
    // missing or older than the kept copy) is made again at this acceptance. A failure stops
    // nothing: the kept copy's signed time still holds the floor meanwhile.
    if (signedReleases && decision.choice != ManifestChoice::Unusable &&
        freshTimestamp > storedTimestamp && !storeAcceptedTimestamp(freshTimestamp)) {
        printf("cannot store the release timestamp in %s\n", acceptedTimestampPath().c_str());
    }
    removeFreshFiles();
    return decision.choice == ManifestChoice::Unusable ? ManifestEvaluation::Unusable
                                                       : ManifestEvaluation::Read;
}

bool InitState::readManifest(const Json::Value& document) {
    std::optional<ManifestRelease> release = ::readManifest(document);
    if (!release) return false;
    if (controller_) controller_->storeRelease(*release);
    return true;
}
