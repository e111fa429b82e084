#include "launch/installer_start.h"

#include <cstdio>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "download/md5.h"
#include "network/download_file.h"
#include "network/http_client.h"
#include "platform/held_file.h"
#include "platform/program_start.h"
#include "update/launcher_view.h"

namespace {

// Exit code of every end the launcher brings about itself.
constexpr int kExitCode = 0;
// Bytes read from the held file at a time.
constexpr size_t kReadBytes = 1 << 20;

// A check is under way: further clicks change nothing until its result is back. UI thread.
bool checkRunning = false;

// What the worker found.
struct CheckResult {
    platform::HoldResult hold = platform::HoldResult::Failed;
    std::unique_ptr<platform::HeldFile> file;  // held on Held, until the start or the refusal
    bool matches = false;
};

// The MD5 of the whole held file compared with `md5`; false when it cannot be read to its end.
bool heldFileMatches(platform::HeldFile& file, const std::string& md5) {
    std::vector<unsigned char> buffer(kReadBytes);
    Md5 digest;
    int64_t offset = 0;
    for (;;) {
        const int64_t got = file.readAt(offset, buffer.data(), buffer.size());
        if (got < 0) return false;
        if (got == 0) break;
        digest.update(buffer.data(), static_cast<unsigned>(got));
        offset += got;
    }
    return digestMatches(digest.hexdigest(), md5);
}

// Worker thread (or the UI thread as a last resort): holds the installer and checks it.
std::shared_ptr<CheckResult> holdAndCheck(const std::string& path, const std::string& md5) {
    auto result = std::make_shared<CheckResult>();
    result->hold = platform::HeldFile::hold(path, result->file);
    if (result->hold == platform::HoldResult::Held) {
        result->matches = heldFileMatches(*result->file, md5);
    }
    return result;
}

const char* refusalText(InstallerRefusal refusal) {
    switch (refusal) {
        case InstallerRefusal::Missing:
            return "no regular file";
        case InstallerRefusal::InUse:
            return "in use by another program";
        case InstallerRefusal::Mismatch:
            return "digest mismatch";
    }
    return "";
}

// UI thread: starts the held installer on a match, else reports why not.
void onChecked(const InstallerStartRequest& request, CheckResult& result) {
    checkRunning = false;
    InstallerRefusal refusal = InstallerRefusal::Mismatch;
    switch (result.hold) {
        case platform::HoldResult::Held:
            // unchanged(): nothing wrote to it between the hold and now.
            if (result.matches && result.file->unchanged()) {
                std::printf("installer %s: digest matches, starting it\n", request.path.c_str());
                network::stopAllDownloads();
                // Whether the installer starts or not, the launcher's work is done.
                (void)platform::startHeldProgram(*result.file);
                platform::exitProcess(kExitCode);
            }
            refusal = InstallerRefusal::Mismatch;
            break;
        case platform::HoldResult::Missing:
        case platform::HoldResult::NotRegular:
        case platform::HoldResult::Failed:
            refusal = InstallerRefusal::Missing;
            break;
        case platform::HoldResult::InUse:
            refusal = InstallerRefusal::InUse;
            break;
    }
    // Let go of it before anyone is asked anything.
    result.file.reset();
    std::printf("installer %s not started: %s\n", request.path.c_str(), refusalText(refusal));
    std::fflush(stdout);
    if (request.view) request.view->setVerifyStatus(std::string());
    if (request.onRefused) request.onRefused(refusal);
}

}  // namespace

bool checkAndStartInstaller(InstallerStartRequest request) {
    if (checkRunning) return false;
    checkRunning = true;
    if (request.view) request.view->setVerifyStatus(request.path);
    auto shared = std::make_shared<InstallerStartRequest>(std::move(request));
    try {
        std::thread([shared] {
            std::shared_ptr<CheckResult> result = holdAndCheck(shared->path, shared->md5);
            network::HttpClient::postFromTransfer(
                [shared, result] { onChecked(*shared, *result); });
        }).detach();
        return true;
    } catch (const std::system_error&) {
        // No thread to spare: the file is checked here, as a last resort.
    }
    std::shared_ptr<CheckResult> result = holdAndCheck(shared->path, shared->md5);
    onChecked(*shared, *result);
    return true;
}
