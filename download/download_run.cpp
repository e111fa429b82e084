#include "download/download_run.h"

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

DownloadRun::DownloadRun(StateController* controller)
    : controller_(controller), lifeToken_(std::make_shared<DownloadRun*>(this)) {}

DownloadRun::~DownloadRun() {
    if (!controller_) return;
    controller_->removeTimer(onReconnectTimer, this);
}

void DownloadRun::enter() {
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

NextState DownloadRun::onEvent(LauncherEvent event) {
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

void DownloadRun::exit() {
    // The run's own file work ends first; the clean-up then goes after it on each sequence.
    files_.clear();
    removePartialFiles();
}

void DownloadRun::onPaused() {
    packets_->pauseAll();
    // The checks under way are cut like the transfers: their results, if they still arrive,
    // change nothing, and the packets are checked afresh with continue.
    pendingChecks_.clear();
    for (auto& entry : files_) entry.second->cut();
    clearVerifyLineWhenIdle();
    // The reconnect waits end too: a continue inside the wait starts the packet once, not again
    // when the wait is over.
    reconnects_.clear();
    if (controller_) controller_->removeTimer(onReconnectTimer, this);
    // The transfers were cut too: what runs of pieces did not verify is missing again.
    transfers_.clear();
    for (auto& entry : deliveries_) {
        for (AddressRecord& address : entry.second.addresses) address.inFlight = 0;
        entry.second.ledger.cancelAll();
        // The follower's read stopped with the cut; continue follows and checks afresh.
        entry.second.bookWhenFollowed = false;
    }
}

NextState DownloadRun::startAll() {
    running_ = true;
    return startNext();
}

DownloadRun::Delivery& DownloadRun::deliveryOf(const std::string& key, const PacketPtr& packet) {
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

int DownloadRun::connectionsInUse() const {
    auto pieced = [this](const std::string& key) {
        auto delivery = deliveries_.find(key);
        return delivery != deliveries_.end() && delivery->second.pieced;
    };
    // A whole packet holds its connection while it is in flight (its transfer, its reconnect
    // wait and its whole-file check); a packet with pieces one per run or run's wait.
    int used = 0;
    for (const auto& entry : transfers_) used += pieced(entry.second.key) ? 1 : 0;
    for (const std::string& key : reconnects_) used += pieced(key) ? 1 : 0;
    for (const auto& entry : packets_->entries()) {
        if (entry.second.status == PacketStatus::InFlight && !pieced(entry.first)) ++used;
    }
    return used;
}

int DownloadRun::runsHoldingConnections(const std::string& key) const {
    int count = static_cast<int>(std::count(reconnects_.begin(), reconnects_.end(), key));
    for (const auto& entry : transfers_) count += entry.second.key == key ? 1 : 0;
    return count;
}

PlanInput DownloadRun::planInput() {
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
        // Work on its files counts as well (a look before its transfer, a removal before it
        // starts over): the installer waits for a packet that waits for its files.
        plan.busy = status == PacketStatus::InFlight ||
                    (status == PacketStatus::Waiting && filesBusy(entry.first));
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

NextState DownloadRun::startNext() {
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
    // without a word; after the last work on the packets' files (a booked packet's journal
    // removed), whose idle report comes back here.
    if (packets_->settled()) {
        for (const auto& files : files_) {
            if (files.second->busy()) return nullptr;
        }
        return finish();
    }
    return nullptr;
}

std::string DownloadRun::finalPathFor(const std::string& key) const {
    PacketPtr packet = packets_->find(key);
    if (!packet) return std::string();
    return packetFilePath(folder_, packet->name);
}

PacketFiles& DownloadRun::filesOf(const std::string& key) {
    auto found = files_.find(key);
    if (found != files_.end()) return *found->second;
    auto made = std::make_unique<PacketFiles>(key, finalPathFor(key), [this] { onFilesIdle(); });
    return *files_.emplace(key, std::move(made)).first->second;
}

bool DownloadRun::filesBusy(const std::string& key) const {
    auto found = files_.find(key);
    return found != files_.end() && found->second->busy();
}

void DownloadRun::onFilesIdle() {
    if (!controller_ || !running_) return;
    NextState next = startNext();
    // May destroy this state: nothing of it is touched afterwards.
    if (next) controller_->changeState(std::move(next));
}

NextState DownloadRun::checkFileInBackground(const std::string& key, const std::string& md5,
                                             CheckPurpose purpose,
                                             std::optional<CarriedDigest> transferDigest) {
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

void DownloadRun::onFileChecked(const std::string& key, FileCheck result) {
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

void DownloadRun::clearVerifyLineWhenIdle() {
    if (!pendingChecks_.empty() || !controller_) return;
    if (LauncherView* window = controller_->mainWindow()) window->setVerifyStatus(std::string());
}

NextState DownloadRun::afterFileCheck(const std::string& key, CheckPurpose purpose,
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
    if (decision.step == FailureStep::Proceed) return startPacket(key);
    if (decision.counted) packet->retries += 1;
    const bool again =
        decision.step == FailureStep::RetryNow || decision.step == FailureStep::SwitchAddress;
    if (delivery.pieced && result == FileCheck::Differs) {
        // Every piece matched, yet the whole did not: nothing of the file can be trusted.
        filesOf(key).removeFinal();
        delivery.journal.reset();
        delivery.prepared = false;
        delivery.ledger.reset();
        packets_->setStatus(key, again ? PacketStatus::Waiting : PacketStatus::GivenUp);
        return startNext();
    }
    if (again) {
        // A file held through the wait, or a whole that did not match: the next attempt waits
        // again on the file sequence, or fetches the packet afresh.
        delivery.address = chooseAddress(delivery.addresses, kMaxAttempts);
        return startPacket(key);
    }
    if (decision.step == FailureStep::GiveUp) {
        // Its digest never matched: left for the end of the run to report.
        filesOf(key).removePartial();
        packets_->setStatus(key, PacketStatus::GivenUp);
        return startNext();
    }
    // Held through every attempt, or the final name is taken: the bytes are kept and continue
    // tries again once the way is clear.
    packets_->setStatus(key, PacketStatus::Waiting);
    pauseWithMessage(utf8ToAnsi(decision.message));
    return startNext();
}

NextState DownloadRun::completePacket(const std::string& key) {
    OverallProgress progress = progress_.updateOverallProgress(key, 0);
    controller_->setProgressPercent(progress.fraction * 100.0f);
    packets_->markDone(key);
    // One line per booked packet, written at once: its time in a trace of the launcher's writes
    // is the moment the packet was verified and in place.
    std::printf("%s verified\n", finalPathFor(key).c_str());
    std::fflush(stdout);
    // Booked: its digest is no longer needed.
    auto delivery = deliveries_.find(key);
    if (delivery != deliveries_.end()) delivery->second.carried.reset();
    if (delivery != deliveries_.end() && delivery->second.pieced) {
        delivery->second.journal.reset();
        filesOf(key).removeJournal();
    }
    return startNext();
}

void DownloadRun::pauseWithMessage(const std::string& message) {
    running_ = false;
    if (LauncherView* window = controller_->mainWindow()) {
        window->showPausedWithMessage(true, message);
    } else {
        // Without a window the warning box still tells the user.
        controller_->showWarning(message);
    }
}

NextState DownloadRun::finish() {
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

void DownloadRun::removePartialFiles() {
    PacketFiles::removeLeftoversIn(downloadFolder());
}
