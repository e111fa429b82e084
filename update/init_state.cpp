#include "update/init_state.h"

#include <json/json.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "network/download_file.h"
#include "network/transfer_outcome.h"
#include "platform/files.h"
#include "platform/text_conversion.h"
#include "update/copy_file.h"
#include "update/folder_config.h"
#include "update/manifest.h"
#include "update/manifest_choice.h"
#include "update/manifest_url.h"
#include "update/state_controller.h"

namespace {

const char kManifestFileName[] = "OrvDownload.json";

// The whole file, or nothing when it cannot be opened.
std::optional<std::string> readWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

std::string freshManifestPath() {
    return downloadFileFolder() + kManifestFileName;
}

std::string keptManifestPath() {
    return downloadTempFolder() + kManifestFileName;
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

void InitState::requestManifest() {
    std::weak_ptr<InitState*> token = lifeToken_;
    network::DownloadDoneCallback onDone = [token](std::string tag, std::string filePath,
                                                   bool succeeded, long responseCode) {
        if (std::shared_ptr<InitState*> state = token.lock()) {
            (*state)->onManifestDownloaded(std::move(tag), std::move(filePath), succeeded,
                                           responseCode);
        }
    };
    // A refused request (stopped, already active, file not creatable) brings no completion; the
    // state then waits with the checking page shown until the user closes the window.
    (void)network::downloadFile(kManifestTag, manifestUrl().c_str(),
                                network::HttpRequest::Type::Get, std::move(onDone),
                                freshManifestPath().c_str());
}

void InitState::onRetryTimer(void* data) {
    if (data) static_cast<InitState*>(data)->requestManifest();
}

void InitState::onManifestDownloaded(std::string tag, std::string filePath, bool succeeded,
                                     long responseCode) {
    (void)filePath;
    if (tag != kManifestTag) return;
    const network::TransferVerdict verdict =
        network::judgeTransfer({network::TransferUse::Manifest, succeeded, responseCode, false});
    if (verdict.outcome != network::TransferOutcome::Succeeded) {
        ++retryCount_;
        if (retryCount_ <= kMaxRetries) {
            if (controller_) controller_->addTimer(kRetryDelaySeconds, onRetryTimer, this);
            return;
        }
        if (controller_) controller_->showFatalError(utf8ToAnsi(verdict.message));
        return;
    }
    retryCount_ = 0;
    if (controller_) controller_->removeTimer(onRetryTimer, this);
    if (!evaluateManifest()) {
        // Going on would show the finished view for an update that never arrived.
        if (controller_) controller_->showFatalError(utf8ToAnsi("更新信息无法解析，请联系客服"));
        return;
    }
    // Replaces and destroys this state: nothing may touch it afterwards.
    if (controller_) controller_->enterDownloadOrLaunch();
}

bool InitState::evaluateManifest() {
    const std::string freshPath = freshManifestPath();
    const std::string keptPath = keptManifestPath();
    std::optional<std::string> fresh = readWholeFile(freshPath);
    std::optional<std::string> kept = readWholeFile(keptPath);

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
    if (decision.choice == ManifestChoice::Fresh) copyFile(freshPath.c_str(), keptPath.c_str());
    // The fresh copy has served its purpose whatever the outcome.
    platform::removeFile(freshPath);
    return decision.choice != ManifestChoice::Unusable;
}

bool InitState::readManifest(const Json::Value& document) {
    std::optional<ManifestRelease> release = ::readManifest(document);
    if (!release) return false;
    if (controller_) controller_->storeRelease(*release);
    return true;
}
