#include "download/download_state.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>
#include <vector>

#include "download/failure_policy.h"
#include "download/md5.h"
#include "download/partial_file_name.h"
#include "download/piece_digest.h"
#include "download/piece_journal.h"
#include "download/piece_ledger.h"
#include "network/download_file.h"
#include "network/http_client.h"
#include "network/transfer_outcome.h"
#include "platform/text_conversion.h"
#include "update/folder_config.h"
#include "update/state_controller.h"

namespace {

const char kPacketTag[] = "UPDATE_PACKET";
const char kAlreadyPresentTag[] = "PACHET_DOWNLOAD_LASTTIME";

// Counted failures (HTTP errors, digest mismatches) a packet may have before it is given up.
constexpr int32_t kMaxAttempts = 9;
// Code of a local partial file that could not be opened.
constexpr long kOpenFailedCode = -9999;
// Pause after re-submitting a transfer that ended without an HTTP status.
constexpr int kReconnectWaitMs = 1000;
// Most transfers a release may run at once.
constexpr int kMostConnections = 8;

}  // namespace

DownloadState::DownloadState(StateController* controller)
    : LauncherState(controller), lifeToken_(std::make_shared<DownloadState*>(this)) {}

DownloadState::~DownloadState() {
    if (!controller_) return;
    controller_->removeTimer(onReconnectTimer, this);
    controller_->removeTimer(onRunReconnectTimer, this);
}

void DownloadState::enter() {
    if (!controller_) return;
    LauncherView* window = controller_->mainWindow();
    if (window) window->setButtonMode(ButtonMode::Start);

    folder_ = downloadFolder();
    int64_t totalBytes = 0;
    for (const auto& entry : controller_->pendingPackets()) totalBytes += entry.second->size;
    progress_.setTotalBytes(totalBytes);

    if (window) window->showRelease(ansiToUtf8(controller_->manifestVersion()), totalBytes);
    // The start action may switch states and destroy this object: nothing is touched after it.
    if (controller_->autoStart() && window) window->runStartAction();
}

NextState DownloadState::onEvent(LauncherEvent event) {
    if (event != kStartEvent || !controller_) return nullptr;

    // The folder the start button has just saved; the run keeps it, so the folder file is not
    // read again for every packet.
    folder_ = downloadFolder();
    for (const auto& entry : controller_->pendingPackets()) {
        packets_->add(packetFilePath(folder_, entry.first), entry.second);
    }
    controller_->pendingPackets().clear();
    // Each packet's files get their owner now: work an earlier run left on them stops, and the
    // packet waits until it has.
    for (const auto& entry : packets_->entries()) filesOf(entry.first);

    if (LauncherView* window = controller_->mainWindow()) {
        window->hideFolderControls();
        window->setButtonMode(ButtonMode::Pause);
        window->setPage(StatusPage::Downloading);
        window->showTotal(totalBytes(), 0, 0);
    }
    return startAll();
}

void DownloadState::exit() {
    // The run's own file work ends first; the clean-up then goes after it on each sequence.
    files_.clear();
    removePartialFiles();
}

void DownloadState::onPaused() {
    packets_->pauseAll();
    // The checks under way are cut like the transfers: their results, if they still arrive,
    // change nothing, and the packets are checked afresh with continue.
    pendingChecks_.clear();
    for (auto& entry : files_) entry.second->cut();
    clearVerifyLineWhenIdle();
    // The reconnect waits end too: a continue inside the wait starts the packet once, not again
    // when the wait is over.
    reconnects_.clear();
    if (controller_) {
        controller_->removeTimer(onReconnectTimer, this);
        controller_->removeTimer(onRunReconnectTimer, this);
    }
    // The runs of pieces were cut too: what they did not verify is missing again.
    runs_.clear();
    runReconnects_.clear();
    for (auto& entry : deliveries_) {
        for (AddressRecord& address : entry.second.addresses) address.inFlight = 0;
        entry.second.ledger.cancelAll();
    }
}

NextState DownloadState::startAll() {
    running_ = true;
    return startNext();
}

DownloadState::Delivery& DownloadState::deliveryOf(const std::string& key,
                                                   const PacketPtr& packet) {
    auto found = deliveries_.find(key);
    if (found != deliveries_.end()) return found->second;
    Delivery& delivery = deliveries_[key];
    AddressRecord primary;
    primary.url = packet->addr;
    delivery.addresses.push_back(primary);
    for (const std::string& mirror : packet->mirrors) {
        AddressRecord record;
        record.url = mirror;
        delivery.addresses.push_back(record);
    }
    const int64_t pieceSize = packet->pieceSize;
    const int64_t count = pieceSize > 0 ? (packet->size + pieceSize - 1) / pieceSize : 0;
    // Pieces only when their digests cover the packet exactly (the manifest reader insists on
    // it); otherwise the packet travels whole.
    delivery.pieced = count > 0 && static_cast<int64_t>(packet->pieceMd5.size()) == count;
    if (delivery.pieced) delivery.ledger = PieceLedger(packet->size, pieceSize);
    return delivery;
}

int DownloadState::connectionsInUse() const {
    int used = static_cast<int>(runs_.size() + runReconnects_.size());
    for (const auto& entry : packets_->entries()) {
        if (entry.second.status != PacketStatus::InFlight) continue;
        auto delivery = deliveries_.find(entry.first);
        if (delivery == deliveries_.end() || !delivery->second.pieced) ++used;
    }
    return used;
}

int DownloadState::runsHoldingConnections(const std::string& key) const {
    int count = static_cast<int>(std::count(runReconnects_.begin(), runReconnects_.end(), key));
    for (const auto& entry : runs_) count += entry.second.key == key ? 1 : 0;
    return count;
}

PlanInput DownloadState::planInput() {
    PlanInput input;
    const int connections = std::min(std::max(controller_->connections(), 1), kMostConnections);
    input.freeConnections = std::max(0, connections - connectionsInUse());
    input.connections = connections;
    input.maxCounted = kMaxAttempts;
    const std::string installer = controller_->installerFileName();
    for (const auto& entry : packets_->entries()) {
        const PacketPtr& packet = entry.second.packet;
        const PacketStatus status = entry.second.status;
        Delivery& delivery = deliveryOf(entry.first, packet);
        PacketPlan plan;
        plan.key = entry.first;
        plan.installer = packet->name == installer;
        plan.size = packet->size;
        plan.addresses = delivery.addresses;
        plan.busy = status == PacketStatus::InFlight;
        if (delivery.pieced) {
            plan.pieceSize = packet->pieceSize;
            plan.pieces = delivery.ledger.marks();
            plan.runsInFlight = runsHoldingConnections(entry.first);
            // Runs go on beside each other; a whole-file check stops new ones.
            plan.open = (status == PacketStatus::Waiting || status == PacketStatus::InFlight) &&
                        pendingChecks_.count(entry.first) == 0 && !filesBusy(entry.first);
        } else {
            plan.open = status == PacketStatus::Waiting && !filesBusy(entry.first);
        }
        input.packets.push_back(std::move(plan));
    }
    return input;
}

NextState DownloadState::startNext() {
    if (!controller_ || !running_) return nullptr;
    // A packet with every piece verified whose whole-file check was cut by a pause: checked
    // again (its file may already bear the final name).
    for (const auto& entry : packets_->entries()) {
        if (entry.second.status != PacketStatus::Waiting) continue;
        auto delivery = deliveries_.find(entry.first);
        if (delivery == deliveries_.end() || !delivery->second.pieced ||
            !delivery->second.prepared || filesBusy(entry.first)) {
            continue;
        }
        if (delivery->second.ledger.allVerified()) return finishPieced(entry.first);
    }
    // One transfer at a time, planned afresh each time: a start may settle a packet at once
    // (a file already complete, a partial file that cannot be opened).
    for (int started = 0; started <= kMostConnections; ++started) {
        const std::vector<PlannedTransfer> planned = planTransfers(planInput());
        if (planned.empty()) break;
        const PlannedTransfer& next = planned.front();
        NextState state;
        if (next.pieceCount > 0) {
            state = startRun(next);
        } else {
            PacketPtr packet = packets_->find(next.key);
            if (!packet) break;
            deliveryOf(next.key, packet).address = next.address;
            state = startPacket(next.key);
        }
        if (state) return state;
        if (!running_ || finished_) return nullptr;
    }
    // Nothing to start now. Once no packet is waiting or in flight (every one done or given up
    // for good) the run is over: finish reports it instead of leaving the engine standing still
    // without a word.
    if (packets_->settled()) return finish();
    return nullptr;
}

NextState DownloadState::startPacket(const std::string& key) {
    PacketPtr packet = packets_->find(key);
    if (!packet) return nullptr;
    if (filesBusy(key)) {
        // Older work on its files comes first; the packet starts once it has reported back.
        packets_->setStatus(key, PacketStatus::Waiting);
        return nullptr;
    }
    if (filesOf(key).finalFileStands()) {
        return checkFileInBackground(key, packet->md5, CheckPurpose::ExistingFinalFile);
    }
    return startTransfer(key);
}

NextState DownloadState::startTransfer(const std::string& key) {
    PacketPtr packet = packets_->find(key);
    if (!packet) return nullptr;
    Delivery& delivery = deliveryOf(key, packet);
    if (delivery.pieced) {
        // Pieces travel in runs that the planner hands out.
        packets_->setStatus(key, PacketStatus::Waiting);
        return startNext();
    }
    const std::string url = delivery.addresses[delivery.address].url;

    const int64_t partialSize = filesOf(key).partialLength(packet->size);
    if (partialSize >= 0 && partialSize == packet->size) {
        // Every byte is on disk already (the process ended between the last byte and the
        // booking): a range request from its end could only be refused. It is settled as a
        // finished transfer: renamed and verified, a mismatch taking the usual way.
        return onDownloadDone(kPacketTag, key, true, 200);
    }

    // Remember where this attempt starts appending, to drop an error page it may add.
    partialSizeAtStart_[key] = std::max<int64_t>(partialSize, 0);
    // Each transfer carries its number, so that reports of an earlier transfer of the packet
    // (one cut by a pause that ends after continue started the next) are told apart.
    const uint64_t transfer = nextTransfer_ + 1;
    // The digest goes on from where the last ended transfer left it; the transfer's thread
    // hashes the file's beginning afresh when it does not cover the bytes on disk.
    auto digest = std::make_shared<FileDigest>();
    auto last = currentTransfers_.find(key);
    if (last != currentTransfers_.end() && last->second.ended && last->second.digest) {
        *digest = *last->second.digest;
    }
    std::weak_ptr<DownloadState*> token = lifeToken_;
    auto onDone = [token, transfer](std::string tag, std::string path, bool succeeded, long code) {
        std::shared_ptr<DownloadState*> alive = token.lock();
        if (!alive || !(*alive)->isCurrentTransfer(path, transfer)) return;
        DownloadState* state = *alive;
        NextState next = state->onDownloadDone(std::move(tag), std::move(path), succeeded, code);
        // May destroy this state: nothing of it is touched afterwards.
        if (next) state->controller_->changeState(std::move(next));
    };
    auto onProgress = [token, transfer](std::string path, network::ProgressInfo* info,
                                        int64_t dltotal, int64_t dlnow, int64_t ultotal,
                                        int64_t ulnow) {
        std::shared_ptr<DownloadState*> alive = token.lock();
        if (!alive || !(*alive)->isCurrentTransfer(path, transfer)) return;
        DownloadState* state = *alive;
        auto delivery = state->deliveries_.find(path);
        if (info && delivery != state->deliveries_.end() && info->speed.load() > 0) {
            Delivery& d = delivery->second;
            d.addresses[d.address].bytesPerSecond = info->speed.load();
        }
        state->progress_.onDownloadProgress(path, info, dltotal, dlnow, ultotal, ulnow);
    };
    network::DownloadOptions options;
    options.onProgress = onProgress;
    options.resume = true;
    options.immediate = true;
    options.digest = digest;
    // A body that ends short of the packet's size is a failed attempt, never a finished file.
    options.expectedSize = packet->size;
    // The transfer writes through a lease from the packet's owner on the bytes after what the
    // partial file holds, up to the packet's size; it may have the file started over for a
    // whole answer that is the packet.
    options.lease =
        filesOf(key).lease(std::max<int64_t>(partialSize, 0), packet->size, {}, true);
    network::DownloadStart start =
        options.lease ? network::downloadFile(kPacketTag, url.c_str(), network::HttpRequest::Get,
                                              onDone, key.c_str(), options)
                      : network::DownloadStart::OpenFailed;
    switch (start) {
        case network::DownloadStart::OpenFailed:
            // A partial file that cannot be opened in the download folder (read-only, no
            // permission) is a failed write: retrying at once cannot help, the user is told
            // which folder and continues once it is writable. Only a packet without a usable
            // path keeps the code of a file that cannot be opened.
            return onDownloadDone(kPacketTag, key, false,
                                  key.empty() ? kOpenFailedCode : network::kWriteFailedCode);
        case network::DownloadStart::Started:
            nextTransfer_ = transfer;
            currentTransfers_[key] = {transfer, digest, false};
            packets_->setStatus(key, PacketStatus::InFlight);
            return nullptr;
        case network::DownloadStart::AlreadyActive:
        case network::DownloadStart::Stopped:
            break;
    }
    return nullptr;
}

bool DownloadState::isCurrentTransfer(const std::string& key, uint64_t transfer) const {
    auto current = currentTransfers_.find(key);
    if (current == currentTransfers_.end() || current->second.number != transfer) return false;
    // A pause cut the transfer; its packet starts afresh with continue. A packet no longer in the
    // table, or already booked, is left to the completion to sort out.
    std::optional<PacketStatus> status = packets_->status(key);
    return !status || *status == PacketStatus::InFlight || *status == PacketStatus::Done;
}

void DownloadState::onReconnectTimer(void* data) {
    auto* state = static_cast<DownloadState*>(data);
    if (state->reconnects_.empty()) return;
    const std::string key = state->reconnects_.front();
    state->reconnects_.pop_front();
    StateController* controller = state->controller_;
    if (!controller) return;
    // A pause meanwhile leaves the packet to continue; startPacket then starts nothing.
    if (!state->packets_->is(key, PacketStatus::InFlight)) return;
    auto delivery = state->deliveries_.find(key);
    if (delivery != state->deliveries_.end()) {
        delivery->second.address = chooseAddress(delivery->second.addresses, kMaxAttempts);
    }
    NextState next = state->startPacket(key);
    controller->changeState(std::move(next));
}

std::shared_ptr<FileDigest> DownloadState::digestCovering(const std::string& key, int64_t onDisk) {
    auto record = currentTransfers_.find(key);
    if (record == currentTransfers_.end() || !record->second.ended) return nullptr;
    const std::shared_ptr<FileDigest>& digest = record->second.digest;
    if (!digest || !digest->valid() || digest->bytesHashed() != onDisk) return nullptr;
    return digest;
}

std::string DownloadState::finalPathFor(const std::string& key) const {
    PacketPtr packet = packets_->find(key);
    if (!packet) return std::string();
    return packetFilePath(folder_, packet->name);
}

PacketFiles& DownloadState::filesOf(const std::string& key) {
    auto found = files_.find(key);
    if (found != files_.end()) return *found->second;
    auto made = std::make_unique<PacketFiles>(key, finalPathFor(key), [this] { onFilesIdle(); });
    return *files_.emplace(key, std::move(made)).first->second;
}

bool DownloadState::filesBusy(const std::string& key) const {
    auto found = files_.find(key);
    return found != files_.end() && found->second->busy();
}

void DownloadState::onFilesIdle() {
    if (!controller_ || !running_) return;
    NextState next = startNext();
    // May destroy this state: nothing of it is touched afterwards.
    if (next) controller_->changeState(std::move(next));
}

NextState DownloadState::checkFileInBackground(const std::string& key, const std::string& md5,
                                               CheckPurpose purpose,
                                               std::optional<std::string> transferDigest) {
    std::optional<PacketStatus> status = packets_->status(key);
    if (!status) return nullptr;
    pendingChecks_[key] = {purpose, *status};
    // In flight while it is checked: nothing else starts it, and a pause sends it back.
    packets_->setStatus(key, PacketStatus::InFlight);
    if (!transferDigest) {
        if (LauncherView* window = controller_->mainWindow()) {
            window->setVerifyStatus(finalPathFor(key));
        }
    }
    // Reported only while this state and its files' owner live and no cut came first.
    filesOf(key).check(purpose, md5, std::move(transferDigest),
                       [this, key](FileCheck result) { onFileChecked(key, result); });
    return nullptr;
}

void DownloadState::onFileChecked(const std::string& key, FileCheck result) {
    auto pending = pendingChecks_.find(key);
    if (pending == pendingChecks_.end()) return;
    const PendingCheck done = pending->second;
    pendingChecks_.erase(pending);
    clearVerifyLineWhenIdle();

    if (!packets_->is(key, PacketStatus::InFlight)) return;
    packets_->setStatus(key, done.before);
    NextState next = afterFileCheck(key, done.purpose, result);
    // May destroy this state: nothing of it is touched afterwards.
    if (next) controller_->changeState(std::move(next));
}

void DownloadState::clearVerifyLineWhenIdle() {
    if (!pendingChecks_.empty() || !controller_) return;
    if (LauncherView* window = controller_->mainWindow()) window->setVerifyStatus(std::string());
}

NextState DownloadState::afterFileCheck(const std::string& key, CheckPurpose purpose,
                                        FileCheck result) {
    PacketPtr packet = packets_->find(key);
    if (!packet) return startNext();
    if (result == FileCheck::Matches) {
        if (purpose == CheckPurpose::ExistingFinalFile) {
            return onDownloadDone(kAlreadyPresentTag, key, true, 200);
        }
        return completePacket(key);
    }
    Delivery& delivery = deliveryOf(key, packet);
    EndedWork ended;
    ended.kind = EndedKind::WholeFileCheck;
    ended.address = delivery.address;
    ended.pieced = delivery.pieced;
    ended.purpose = purpose;
    ended.check = result;
    const FailureDecision decision = decideFailure(ended, delivery.addresses, kMaxAttempts,
                                                   ansiToUtf8(packet->name), ansiToUtf8(folder_));
    // The check has removed a differing final file found at the start: the packet is fetched.
    if (decision.step == FailureStep::Proceed) return startTransfer(key);
    if (delivery.pieced && result == FileCheck::Differs) {
        // Every piece matched, yet the whole did not: nothing of the file can be trusted.
        if (decision.counted) packet->retries += 1;
        filesOf(key).removeFinal();
        delivery.journal.reset();
        delivery.prepared = false;
        delivery.ledger.reset();
        packets_->setStatus(key, decision.step == FailureStep::GiveUp ? PacketStatus::GivenUp
                                                                      : PacketStatus::Waiting);
        return startNext();
    }
    return followWholeFailure(key, packet, decision);
}

NextState DownloadState::followWholeFailure(const std::string& key, const PacketPtr& packet,
                                            const FailureDecision& decision) {
    if (decision.counted) packet->retries += 1;
    Delivery& delivery = deliveryOf(key, packet);
    switch (decision.step) {
        case FailureStep::Proceed:
        case FailureStep::Ignore:
            // Cut by a pause (or close): it resumes with the continue button, not here, and the
            // paused look stays.
            return nullptr;
        case FailureStep::RetryNow:
        case FailureStep::SwitchAddress:
        case FailureStep::LearnNoRanges:
            delivery.address = chooseAddress(delivery.addresses, kMaxAttempts);
            return startPacket(key);
        case FailureStep::RetryAfterWait:
            scheduleReconnect(key);
            return nullptr;
        case FailureStep::PauseWithMessage:
            packets_->setStatus(key, PacketStatus::Waiting);
            pauseWithMessage(utf8ToAnsi(decision.message));
            return startNext();
        case FailureStep::GiveUp:
            // Its digest never matched: left for the end of the run to report.
            filesOf(key).removePartial();
            packets_->setStatus(key, PacketStatus::GivenUp);
            return startNext();
        case FailureStep::StartOver:
            // From byte 0, once its partial file's removal has reported back.
            filesOf(key).removePartial();
            packets_->reset(key);
            currentTransfers_.erase(key);
            partialSizeAtStart_.erase(key);
            if (!decision.message.empty()) pauseWithMessage(utf8ToAnsi(decision.message));
            return startNext();
    }
    return nullptr;
}

NextState DownloadState::onDownloadDone(std::string tag, std::string filePath, bool succeeded,
                                        long responseCode) {
    if (!controller_) return nullptr;
    if (tag == kAlreadyPresentTag) return completePacket(filePath);
    if (tag != kPacketTag) return nullptr;

    PacketPtr packet = packets_->find(filePath);
    if (!packet || packets_->is(filePath, PacketStatus::Done)) return startNext();

    // Whatever came of it, the packet's latest transfer has ended: its digest is final.
    auto record = currentTransfers_.find(filePath);
    if (record != currentTransfers_.end()) record->second.ended = true;

    Delivery& delivery = deliveryOf(filePath, packet);
    EndedWork ended;
    ended.address = delivery.address;
    ended.succeeded = succeeded;
    ended.code = responseCode;
    ended.stopped = network::downloadsStopped();
    if (!succeeded) dropErrorBody(filePath, responseCode);
    const FailureDecision decision = decideFailure(ended, delivery.addresses, kMaxAttempts,
                                                   ansiToUtf8(packet->name), ansiToUtf8(folder_));
    if (decision.step != FailureStep::Proceed) {
        return followWholeFailure(filePath, packet, decision);
    }
    // The transfer computed the digest while it wrote the file: checking it costs nothing.
    // Without one (a file found complete at the start) the file is read as a whole. Either way
    // the file is moved to its final name on a thread of its own, which may have to wait for
    // another program (a virus scanner) to let go of it.
    std::shared_ptr<FileDigest> digest = digestCovering(filePath, filesOf(filePath).partialBytes());
    std::optional<std::string> transferDigest;
    if (digest) transferDigest = digest->hexdigest();
    return checkFileInBackground(filePath, packet->md5, CheckPurpose::FinishedTransfer,
                                 transferDigest);
}

void DownloadState::scheduleReconnect(const std::string& key) {
    if (LauncherView* window = controller_->mainWindow()) window->showReconnecting();
    // The wait before the next attempt is a timer of the event loop: the UI thread never sleeps.
    // The packet stays in flight meanwhile, so nothing else starts it; a pause sends it back to
    // waiting and the timer then starts nothing.
    packets_->setStatus(key, PacketStatus::InFlight);
    reconnects_.push_back(key);
    controller_->addTimer(kReconnectWaitMs / 1000.0, onReconnectTimer, this);
}

void DownloadState::dropErrorBody(const std::string& key, long code) {
    // Only an answer with an HTTP error status carries a body that is not part of the file.
    if (code < 300) return;
    auto start = partialSizeAtStart_.find(key);
    if (start == partialSizeAtStart_.end()) return;
    filesOf(key).cutPartialTo(start->second);  // the checks that follow decide
}

NextState DownloadState::completePacket(const std::string& key) {
    OverallProgress progress = progress_.updateOverallProgress(key, 0);
    controller_->setProgressPercent(progress.fraction * 100.0f);
    packets_->markDone(key);
    // One line per booked packet, written at once: its time in a trace of the launcher's writes
    // is the moment the packet was verified and in place.
    std::printf("%s verified\n", finalPathFor(key).c_str());
    std::fflush(stdout);
    // Booked: its transfer record and digest are no longer needed, and a late report of that
    // transfer no longer matches anything.
    currentTransfers_.erase(key);
    auto delivery = deliveries_.find(key);
    if (delivery != deliveries_.end() && delivery->second.pieced) {
        delivery->second.journal.reset();
        filesOf(key).removeJournal();
    }
    return startNext();
}

void DownloadState::pauseWithMessage(const std::string& message) {
    running_ = false;
    if (LauncherView* window = controller_->mainWindow()) {
        window->showPausedWithMessage(true, message);
    } else {
        // Without a window the warning box still tells the user.
        controller_->showWarning(message);
    }
}

NextState DownloadState::finish() {
    if (finished_) return nullptr;
    if (packets_->count(PacketStatus::GivenUp) > 0) {
        if (!failureShown_) {
            failureShown_ = true;
            controller_->showFatalError(utf8ToAnsi("部分文件下载失败，请重启下载器：重新下载）"));
        }
        return nullptr;
    }
    NextState next = controller_->newLaunchState();
    if (next) finished_ = true;
    return next;
}

void DownloadState::removePartialFiles() {
    PacketFiles::removeLeftoversIn(downloadFolder());
}

bool DownloadState::preparePieced(const std::string& key, const PacketPtr& packet,
                                  Delivery& delivery, NextState* next) {
    PacketFiles& files = filesOf(key);
    if (files.finalFileStands()) {
        // A final file from an earlier run: booked when it matches, deleted otherwise.
        *next = checkFileInBackground(key, packet->md5, CheckPurpose::ExistingFinalFile);
        return false;
    }
    // The journal's pieces are taken as they are: neither fetched nor read again.
    std::vector<int> verified;
    delivery.journal = files.openJournal(*packet, &verified);
    delivery.ledger.markVerified(verified);
    delivery.prepared = true;
    if (delivery.ledger.allVerified()) {
        *next = finishPieced(key);
        return false;
    }
    showPiecedProgress(key);
    return true;
}

NextState DownloadState::startRun(const PlannedTransfer& run) {
    PacketPtr packet = packets_->find(run.key);
    if (!packet) return nullptr;
    Delivery& delivery = deliveryOf(run.key, packet);
    if (!delivery.prepared) {
        NextState next;
        if (!preparePieced(run.key, packet, delivery, &next)) return next;
        // The journal may have settled pieces of the plan: it is made afresh.
        for (int p = run.firstPiece; p < run.firstPiece + run.pieceCount; ++p) {
            if (delivery.ledger.marks()[static_cast<size_t>(p)] != PieceMark::Missing) {
                return nullptr;
            }
        }
    }
    const uint64_t number = ++nextTransfer_;
    // The run writes only the missing pieces it reserves; verified ones on its way (an address
    // that refuses ranges answers from byte 0) keep their bytes, whatever the answer brings
    // there. It carries the whole file's digest on when it begins where that digest ends, or
    // afresh from the first byte, and passes nothing.
    RunReservation reservation = delivery.ledger.reserve(run.firstPiece, run.pieceCount);
    auto digest = std::make_shared<PieceDigest>(*packet, run.firstPiece, delivery.journal,
                                                reservation.carried, reservation.writes);
    std::weak_ptr<DownloadState*> token = lifeToken_;
    auto onDone = [token, number](std::string, std::string, bool succeeded, long code) {
        std::shared_ptr<DownloadState*> alive = token.lock();
        if (!alive) return;
        DownloadState* state = *alive;
        NextState next = state->onRunDone(number, succeeded, code);
        // May destroy this state: nothing of it is touched afterwards.
        if (next) state->controller_->changeState(std::move(next));
    };
    auto onProgress = [token, number](std::string, network::ProgressInfo* info, int64_t,
                                      int64_t dlnow, int64_t, int64_t) {
        std::shared_ptr<DownloadState*> alive = token.lock();
        if (alive && info) (*alive)->onRunProgress(number, info->speed.load(), dlnow);
    };
    network::DownloadOptions options;
    options.onProgress = onProgress;
    options.immediate = true;
    options.digest = digest;
    options.rangeFirst = run.firstByte;
    options.rangeLast = run.lastByte;
    // A whole answer to a run from byte 0 must announce the packet's size to be taken for it.
    options.expectedSize = packet->size;
    options.keptSpans = delivery.ledger.keptSpans(reservation);
    // The run writes through a lease from the packet's owner on its own bytes: its range less
    // the verified pieces on its way.
    options.lease =
        filesOf(run.key).lease(run.firstByte, run.lastByte + 1, options.keptSpans, false);
    const std::string url = delivery.addresses[run.address].url;
    const network::DownloadStart start =
        options.lease ? network::downloadFile(kPacketTag, url.c_str(), network::HttpRequest::Get,
                                              onDone, run.key.c_str(), options)
                      : network::DownloadStart::OpenFailed;
    if (start != network::DownloadStart::Started && start != network::DownloadStart::OpenFailed) {
        delivery.ledger.cancelRun(reservation);
        return nullptr;
    }
    delivery.addresses[run.address].inFlight += 1;
    runs_[number] = {run.key, run, reservation, digest, 0, 0.0f};
    packets_->setStatus(run.key, PacketStatus::InFlight);
    if (start == network::DownloadStart::OpenFailed) {
        // A partial file that cannot be opened is a failed write, as for a whole packet.
        return onRunDone(number, false, network::kWriteFailedCode);
    }
    return nullptr;
}

void DownloadState::onRunProgress(uint64_t number, float speed, int64_t received) {
    auto found = runs_.find(number);
    if (found == runs_.end()) return;
    RunRecord& run = found->second;
    run.received = received;
    run.speed = speed;
    auto delivery = deliveries_.find(run.key);
    if (delivery != deliveries_.end() && speed > 0) {
        delivery->second.addresses[run.plan.address].bytesPerSecond = speed;
    }
    showPiecedProgress(run.key);
}

void DownloadState::showPiecedProgress(const std::string& key) {
    PacketPtr packet = packets_->find(key);
    auto delivery = deliveries_.find(key);
    if (!packet || delivery == deliveries_.end()) return;
    // What is still to come: the missing pieces, and what each running run has still to send
    // (a run from an address that refuses ranges sends verified pieces again).
    int64_t remaining = delivery->second.ledger.missingBytes();
    float speed = 0;
    for (const auto& entry : runs_) {
        if (entry.second.key != key) continue;
        const PlannedTransfer& plan = entry.second.plan;
        remaining +=
            std::max<int64_t>(0, plan.lastByte - plan.firstByte + 1 - entry.second.received);
        speed += entry.second.speed;
    }
    progress_.onPacketProgress(key, remaining, speed);
}

void DownloadState::releaseRun(const RunRecord& run) {
    auto delivery = deliveries_.find(run.key);
    if (delivery == deliveries_.end()) return;
    Delivery& d = delivery->second;
    AddressRecord& address = d.addresses[run.plan.address];
    address.inFlight = std::max(0, address.inFlight - 1);
}

void DownloadState::updatePiecedStatus(const std::string& key) {
    std::optional<PacketStatus> status = packets_->status(key);
    if (!status || (*status != PacketStatus::Waiting && *status != PacketStatus::InFlight)) return;
    const bool busy = pendingChecks_.count(key) > 0 || runsHoldingConnections(key) > 0;
    packets_->setStatus(key, busy ? PacketStatus::InFlight : PacketStatus::Waiting);
}

NextState DownloadState::onRunDone(uint64_t number, bool succeeded, long code) {
    auto found = runs_.find(number);
    // A run cut by a pause: its packet starts afresh with continue.
    if (found == runs_.end() || !controller_) return nullptr;
    const RunRecord run = found->second;
    runs_.erase(found);
    PacketPtr packet = packets_->find(run.key);
    if (!packet) return startNext();
    Delivery& delivery = deliveryOf(run.key, packet);
    // Every piece it wrote is verified or missing again; the carried digest goes on with it, or
    // is given up when the run passed or wrote over bytes below it.
    const RunSettlement settled = delivery.ledger.endRun(
        run.reservation, {run.digest->verified(), run.digest->bad(), run.digest->wholeEnd(),
                          run.digest->wholeDigest()});
    if (settled.journalStale) {
        // A piece lost its mark: the journal is written afresh without it.
        delivery.journal.reset();
        delivery.journal =
            filesOf(run.key).rewriteJournal(*packet, delivery.ledger.verifiedPieces());
    }
    // A whole-file check that fails later is charged to the address that served last.
    delivery.address = run.plan.address;
    releaseRun(run);
    updatePiecedStatus(run.key);
    showPiecedProgress(run.key);
    const bool allVerified = delivery.ledger.allVerified();
    EndedWork ended;
    ended.address = run.plan.address;
    ended.pieced = true;
    ended.succeeded = succeeded;
    ended.code = code;
    ended.stopped = network::downloadsStopped();
    // A piece it wrote did not match, or one it passed: the answer was not the packet. It alone
    // is missing again, and the verified pieces of the run stay.
    ended.spoiled = settled.spoiled || settled.answerWrong;
    ended.beginsLater = run.plan.firstByte > 0;
    const FailureDecision decision = decideFailure(ended, delivery.addresses, kMaxAttempts,
                                                   ansiToUtf8(packet->name), ansiToUtf8(folder_));
    if (decision.counted) packet->retries += 1;
    switch (decision.step) {
        case FailureStep::Proceed:
        case FailureStep::RetryNow:
        case FailureStep::SwitchAddress:
            return allVerified ? finishPieced(run.key) : startNext();
        case FailureStep::Ignore:
            return nullptr;
        case FailureStep::LearnNoRanges:
            // From now on its runs of this packet begin at byte 0, and a mirror that serves
            // ranges is preferred.
            return startNext();
        case FailureStep::RetryAfterWait:
            if (LauncherView* window = controller_->mainWindow()) window->showReconnecting();
            // The wait holds the run's connection; the planner decides afresh when it is over.
            runReconnects_.push_back(run.key);
            updatePiecedStatus(run.key);
            controller_->addTimer(kReconnectWaitMs / 1000.0, onRunReconnectTimer, this);
            return startNext();
        case FailureStep::GiveUp:
            // Digests that never match: left for the end of the run to report.
            packets_->setStatus(run.key, PacketStatus::GivenUp);
            return startNext();
        case FailureStep::PauseWithMessage:
        case FailureStep::StartOver:
            // A write that failed leaves the packet's status to its other runs; attempts used
            // up send it back to waiting.
            if (decision.counted) packets_->setStatus(run.key, PacketStatus::Waiting);
            pauseWithMessage(utf8ToAnsi(decision.message));
            return startNext();
    }
    return nullptr;
}

void DownloadState::onRunReconnectTimer(void* data) {
    auto* state = static_cast<DownloadState*>(data);
    if (state->runReconnects_.empty()) return;
    const std::string key = state->runReconnects_.front();
    state->runReconnects_.pop_front();
    StateController* controller = state->controller_;
    if (!controller) return;
    state->updatePiecedStatus(key);
    NextState next = state->startNext();
    controller->changeState(std::move(next));
}

NextState DownloadState::finishPieced(const std::string& key) {
    PacketPtr packet = packets_->find(key);
    if (!packet) return startNext();
    Delivery& delivery = deliveryOf(key, packet);
    delivery.journal.reset();
    // Every piece matched as it arrived; the whole file's digest still holds. When the runs
    // carried it from the first byte to the last, the check renames the file and compares that
    // digest; otherwise it reads the file once.
    return checkFileInBackground(key, packet->md5, CheckPurpose::FinishedTransfer,
                                 delivery.ledger.wholeDigest());
}
