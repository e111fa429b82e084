#include <algorithm>
#include <utility>
#include <vector>

#include "download/download_run.h"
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

NextState DownloadRun::startPacket(const std::string& key) {
    PacketPtr packet = packets_->find(key);
    if (!packet) return nullptr;
    if (filesBusy(key)) {
        // Older work on its files comes first; the packet starts once it has reported back.
        packets_->setStatus(key, PacketStatus::Waiting);
        return nullptr;
    }
    // The files are looked at on their sequence, never here: the UI thread does not wait for
    // the disk. The packet holds its connection meanwhile (in flight, as in its check), so the
    // order of the packets stays; a pause sends it back to waiting and drops the reply.
    packets_->setStatus(key, PacketStatus::InFlight);
    filesOf(key).look(packet->size, [this, key](PacketFiles::Look look) {
        if (!controller_ || !packets_->is(key, PacketStatus::InFlight)) return;
        NextState next = onLooked(key, look);
        // May destroy this state: nothing of it is touched afterwards.
        if (next) controller_->changeState(std::move(next));
    });
    return nullptr;
}

NextState DownloadRun::onLooked(const std::string& key, const PacketFiles::Look& look) {
    PacketPtr packet = packets_->find(key);
    if (!packet) return nullptr;
    // Waiting again, as the planner left it: its check or transfer takes it in flight.
    packets_->setStatus(key, PacketStatus::Waiting);
    if (look.finalStands) {
        return checkFileInBackground(key, packet->md5, CheckPurpose::ExistingFinalFile);
    }
    return startTransfer(key, look.partialLength);
}

NextState DownloadRun::startTransfer(const std::string& key, int64_t partialSize) {
    PacketPtr packet = packets_->find(key);
    if (!packet) return nullptr;
    Delivery& delivery = deliveryOf(key, packet);
    if (delivery.pieced) {
        // Pieces travel in runs that the planner hands out.
        packets_->setStatus(key, PacketStatus::Waiting);
        return startNext();
    }
    // A whole packet is one run from its partial file's end to its last byte.
    PlannedTransfer plan;
    plan.key = key;
    plan.address = delivery.address;
    plan.firstByte = std::max<int64_t>(partialSize, 0);
    plan.lastByte = packet->size - 1;
    if (partialSize >= 0 && partialSize == packet->size) {
        // Every byte is on disk already (the process ended between the last byte and the
        // booking): a range request from its end could only be refused. It is settled as a
        // finished transfer: renamed and verified, a mismatch taking the usual way.
        Transfer settled;
        settled.key = key;
        settled.plan = plan;
        return settleTransfer(settled, true, 200);
    }
    return launch(plan);
}

NextState DownloadRun::launch(const PlannedTransfer& plan) {
    PacketPtr packet = packets_->find(plan.key);
    if (!packet) return nullptr;
    Delivery& delivery = deliveryOf(plan.key, packet);
    Transfer transfer;
    transfer.key = plan.key;
    transfer.plan = plan;
    network::DownloadOptions options;
    options.immediate = true;
    // A body that ends short of its end is a failed attempt, never a finished file; a whole
    // answer to a run from byte 0 must announce the packet's size to be taken for it.
    options.expectedSize = packet->size;
    if (delivery.pieced) {
        // The run writes only the missing pieces it reserves; verified ones on its way (an
        // address that refuses ranges answers from byte 0) keep their bytes, whatever the answer
        // brings there. It carries the whole file's digest on when it begins where that digest
        // ends, or afresh from the first byte, and passes nothing.
        transfer.reservation = delivery.ledger.reserve(plan.firstPiece, plan.pieceCount);
        transfer.pieceDigest = std::make_shared<PieceDigest>(
            *packet, plan.firstPiece, delivery.journal, transfer.reservation.carried,
            transfer.reservation.writes);
        options.digest = transfer.pieceDigest;
        options.rangeFirst = plan.firstByte;
        options.rangeLast = plan.lastByte;
        options.keptSpans = delivery.ledger.keptSpans(transfer.reservation);
        // The run writes through a lease from the packet's owner on its own bytes: its range
        // less the verified pieces on its way.
        options.lease =
            filesOf(plan.key).lease(plan.firstByte, plan.lastByte + 1, options.keptSpans, false);
    } else {
        // The run of a whole packet resumes its partial file (a server that ignores the range
        // may send the packet from its first byte instead; see answer_policy.h). The whole
        // file's digest goes on from where the last ended transfer left it; the transfer's
        // thread hashes the file's beginning afresh when it does not cover the bytes on disk.
        transfer.fileDigest = std::make_shared<FileDigest>();
        if (delivery.carried) *transfer.fileDigest = *delivery.carried;
        options.resume = true;
        options.digest = transfer.fileDigest;
        // The transfer writes through a lease from the packet's owner on the bytes after what
        // the partial file holds, up to the packet's size; it may have the file started over for
        // a whole answer that is the packet.
        options.lease = filesOf(plan.key).lease(plan.firstByte, packet->size, {}, true);
    }
    // Each transfer carries its number, so that reports of an earlier one (cut by a pause that
    // ends after continue started the next) are told apart: they find no record.
    const uint64_t number = nextTransfer_ + 1;
    std::weak_ptr<DownloadRun*> token = lifeToken_;
    auto onDone = [token, number](std::string, std::string, bool succeeded, long code) {
        std::shared_ptr<DownloadRun*> alive = token.lock();
        if (!alive) return;
        DownloadRun* state = *alive;
        NextState next = state->onTransferDone(number, succeeded, code);
        // May destroy this state: nothing of it is touched afterwards.
        if (next) state->controller_->changeState(std::move(next));
    };
    options.onProgress = [token, number](std::string, network::ProgressInfo* info, int64_t dltotal,
                                         int64_t dlnow, int64_t ultotal, int64_t ulnow) {
        std::shared_ptr<DownloadRun*> alive = token.lock();
        if (alive && info)
            (*alive)->onTransferProgress(number, info, dltotal, dlnow, ultotal, ulnow);
    };
    const std::string url = delivery.addresses[plan.address].url;
    const network::DownloadStart start =
        options.lease ? network::downloadFile(kPacketTag, url.c_str(), network::HttpRequest::Get,
                                              onDone, plan.key.c_str(), options)
                      : network::DownloadStart::OpenFailed;
    if (start != network::DownloadStart::Started && start != network::DownloadStart::OpenFailed) {
        if (delivery.pieced) delivery.ledger.cancelRun(transfer.reservation);
        return nullptr;
    }
    nextTransfer_ = number;
    delivery.addresses[plan.address].inFlight += 1;
    // The digest travels with this transfer now; it comes back when the transfer has ended.
    delivery.carried.reset();
    transfers_[number] = transfer;
    packets_->setStatus(plan.key, PacketStatus::InFlight);
    if (start == network::DownloadStart::OpenFailed) {
        // A partial file that cannot be opened in the download folder (read-only, no
        // permission) is a failed write: retrying at once cannot help, the user is told which
        // folder and continues once it is writable. Only a packet without a usable path keeps
        // the code of a file that cannot be opened.
        return onTransferDone(number, false,
                              plan.key.empty() ? kOpenFailedCode : network::kWriteFailedCode);
    }
    return nullptr;
}

void DownloadRun::onTransferProgress(uint64_t number, network::ProgressInfo* info, int64_t dltotal,
                                     int64_t dlnow, int64_t ultotal, int64_t ulnow) {
    auto found = transfers_.find(number);
    if (found == transfers_.end()) return;
    Transfer& transfer = found->second;
    const float speed = info->speed.load();
    transfer.received = dlnow;
    transfer.speed = speed;
    auto delivery = deliveries_.find(transfer.key);
    if (delivery == deliveries_.end()) return;
    if (speed > 0) delivery->second.addresses[transfer.plan.address].bytesPerSecond = speed;
    if (delivery->second.pieced) {
        showPiecedProgress(transfer.key);
    } else {
        progress_.onDownloadProgress(transfer.key, info, dltotal, dlnow, ultotal, ulnow);
    }
}

void DownloadRun::onReconnectTimer(void* data) {
    auto* state = static_cast<DownloadRun*>(data);
    if (state->reconnects_.empty()) return;
    const std::string key = state->reconnects_.front();
    state->reconnects_.pop_front();
    StateController* controller = state->controller_;
    if (!controller) return;
    auto delivery = state->deliveries_.find(key);
    if (delivery == state->deliveries_.end()) return;
    NextState next;
    if (delivery->second.pieced) {
        // The wait held the run's connection; the planner decides afresh.
        state->updatePiecedStatus(key);
        next = state->startNext();
    } else {
        // A pause meanwhile leaves the packet to continue; nothing starts here then.
        if (!state->packets_->is(key, PacketStatus::InFlight)) return;
        delivery->second.address = chooseAddress(delivery->second.addresses, kMaxAttempts);
        next = state->startPacket(key);
    }
    controller->changeState(std::move(next));
}

NextState DownloadRun::onDownloadDone(std::string tag, std::string filePath, bool succeeded,
                                      long responseCode) {
    if (!controller_) return nullptr;
    if (tag == kAlreadyPresentTag) return completePacket(filePath);
    if (tag != kPacketTag) return nullptr;
    // The end of the packet's whole transfer, reported by its path.
    Transfer ended;
    ended.key = filePath;
    auto delivery = deliveries_.find(filePath);
    if (delivery != deliveries_.end()) ended.plan.address = delivery->second.address;
    return settleTransfer(ended, succeeded, responseCode);
}

NextState DownloadRun::onTransferDone(uint64_t number, bool succeeded, long code) {
    auto found = transfers_.find(number);
    // A transfer cut by a pause: its packet starts afresh with continue.
    if (found == transfers_.end() || !controller_) return nullptr;
    const Transfer transfer = found->second;
    transfers_.erase(found);
    auto delivery = deliveries_.find(transfer.key);
    if (delivery != deliveries_.end()) {
        AddressRecord& address = delivery->second.addresses[transfer.plan.address];
        address.inFlight = std::max(0, address.inFlight - 1);
    }
    return settleTransfer(transfer, succeeded, code);
}

NextState DownloadRun::settleTransfer(const Transfer& transfer, bool succeeded, long code) {
    const std::string& key = transfer.key;
    PacketPtr packet = packets_->find(key);
    if (!packet || packets_->is(key, PacketStatus::Done)) return startNext();
    Delivery& delivery = deliveryOf(key, packet);
    EndedWork ended;
    ended.address = transfer.plan.address;
    ended.pieced = delivery.pieced;
    ended.succeeded = succeeded;
    ended.code = code;
    ended.stopped = network::downloadsStopped();
    // A whole-file check that fails later is charged to the address that served last.
    delivery.address = transfer.plan.address;
    if (delivery.pieced) {
        // Every piece it wrote is verified or missing again; the carried digest goes on with
        // it, or is given up when the run passed or wrote over bytes below it.
        const PieceDigest& digest = *transfer.pieceDigest;
        const RunSettlement settled = delivery.ledger.endRun(
            transfer.reservation,
            {digest.verified(), digest.bad(), digest.wholeEnd(), digest.wholeDigest()});
        if (settled.journalStale) {
            // A piece lost its mark: the journal is written afresh without it, on the packet's
            // file sequence; no run starts on the packet before it is (its files are busy).
            delivery.journal.reset();
            filesOf(key).rewriteJournal(*packet, delivery.ledger.verifiedPieces(),
                                        [this, key](std::shared_ptr<PieceJournal> journal) {
                                            onJournalRewritten(key, std::move(journal));
                                        });
        }
        // What it verified ahead of the carried digest is read back meanwhile.
        followDigest(key, delivery);
        updatePiecedStatus(key);
        showPiecedProgress(key);
        // A piece it wrote did not match, or one it passed: the answer was not the packet. It
        // alone is missing again, and the verified pieces of the run stay.
        ended.spoiled = settled.spoiled || settled.answerWrong;
        ended.beginsLater = transfer.plan.firstByte > 0;
    } else {
        // Whatever came of it, the transfer has ended: its digest is final and the next
        // transfer of the packet carries it on.
        if (transfer.fileDigest) delivery.carried = transfer.fileDigest;
        // An answer with an HTTP error status carries a body that is not part of the file: the
        // partial file is cut back to where the transfer began, on the packet's file sequence
        // before anything else starts on it (the checks that follow decide).
        if (!succeeded && code >= 300 && transfer.fileDigest) {
            filesOf(key).cutPartialTo(transfer.plan.firstByte);
        }
    }
    const FailureDecision decision = decideFailure(ended, delivery.addresses, kMaxAttempts,
                                                   ansiToUtf8(packet->name), ansiToUtf8(folder_));
    if (!delivery.pieced && decision.step == FailureStep::Proceed) {
        // The transfer computed the digest while it wrote the file: checking it costs nothing.
        // Without one (a file found complete at the start), or when it does not cover exactly
        // what the file holds, the file is read as a whole. Either way the file is moved to its
        // final name on the packet's file sequence, which may have to wait for another program
        // (a virus scanner) to let go of it.
        std::optional<CarriedDigest> transferDigest;
        if (delivery.carried && delivery.carried->valid()) {
            transferDigest = CarriedDigest{delivery.carried->hexdigest(),
                                           delivery.carried->bytesHashed()};
        }
        return checkFileInBackground(key, packet->md5, CheckPurpose::FinishedTransfer,
                                     transferDigest);
    }
    return follow(key, packet, decision);
}

NextState DownloadRun::follow(const std::string& key, const PacketPtr& packet,
                              const FailureDecision& decision) {
    if (decision.counted) packet->retries += 1;
    Delivery& delivery = deliveryOf(key, packet);
    const bool pieced = delivery.pieced;
    switch (decision.step) {
        case FailureStep::Ignore:
            // Cut by a pause (or close): it resumes with the continue button, not here, and the
            // paused look stays.
            return nullptr;
        case FailureStep::Proceed:
        case FailureStep::RetryNow:
        case FailureStep::SwitchAddress:
        case FailureStep::LearnNoRanges:
            // Runs of pieces: the planner chooses what goes on and from where (an address that
            // ignores ranges serves its runs from byte 0 from now on).
            if (pieced) return delivery.ledger.allVerified() ? finishPieced(key) : startNext();
            delivery.address = chooseAddress(delivery.addresses, kMaxAttempts);
            return startPacket(key);
        case FailureStep::RetryAfterWait:
            scheduleReconnect(key);
            return pieced ? startNext() : nullptr;
        case FailureStep::PauseWithMessage:
            // A write that failed leaves a packet with pieces to its other runs; attempts used
            // up send the packet back to waiting, its bytes kept.
            if (!pieced || decision.counted) packets_->setStatus(key, PacketStatus::Waiting);
            pauseWithMessage(utf8ToAnsi(decision.message));
            return startNext();
        case FailureStep::GiveUp:
            // Digests that never match: left for the end of the run to report.
            if (!pieced) filesOf(key).removePartial();
            packets_->setStatus(key, PacketStatus::GivenUp);
            return startNext();
        case FailureStep::StartOver:
            // From byte 0, once its partial file's removal has reported back.
            filesOf(key).removePartial();
            packets_->reset(key);
            delivery.carried.reset();
            if (!decision.message.empty()) pauseWithMessage(utf8ToAnsi(decision.message));
            return startNext();
    }
    return nullptr;
}

void DownloadRun::scheduleReconnect(const std::string& key) {
    if (LauncherView* window = controller_->mainWindow()) window->showReconnecting();
    // The wait before the next attempt is a timer of the event loop: the UI thread never sleeps.
    // It holds the transfer's connection: a whole packet stays in flight meanwhile, so nothing
    // else starts it, and a pause sends it back to waiting and drops the wait.
    reconnects_.push_back(key);
    PacketPtr packet = packets_->find(key);
    if (packet && deliveryOf(key, packet).pieced) {
        updatePiecedStatus(key);
    } else {
        packets_->setStatus(key, PacketStatus::InFlight);
    }
    controller_->addTimer(kReconnectWaitMs / 1000.0, onReconnectTimer, this);
}

void DownloadRun::preparePieced(const std::string& key, const PacketPtr& packet) {
    // The journal is read and written afresh on the packet's file sequence, never on the UI
    // thread; its files are busy meanwhile, so the packet starts once the journal's reply is in.
    filesOf(key).openJournal(*packet, [this, key](PacketFiles::OpenedJournal opened) {
        onJournalOpened(key, std::move(opened));
    });
}

void DownloadRun::onJournalOpened(const std::string& key, PacketFiles::OpenedJournal opened) {
    PacketPtr packet = packets_->find(key);
    if (!packet) return;
    Delivery& delivery = deliveryOf(key, packet);
    if (!delivery.pieced || delivery.prepared) return;
    if (opened.finalStands) {
        // A final file from an earlier run: booked when it matches, deleted otherwise. The check
        // keeps the files busy; what follows its result plans the runs.
        (void)checkFileInBackground(key, packet->md5, CheckPurpose::ExistingFinalFile);
        return;
    }
    // The journal's pieces are taken as they are: neither fetched nor read again. The files'
    // idle report that follows starts the runs, or checks the file when every piece is there.
    delivery.journal = std::move(opened.journal);
    delivery.ledger.markVerified(opened.verified);
    delivery.prepared = true;
    // The journal's pieces from the first byte on are read back while the runs go on.
    followDigest(key, delivery);
    showPiecedProgress(key);
}

void DownloadRun::onJournalRewritten(const std::string& key,
                                     std::shared_ptr<PieceJournal> journal) {
    auto delivery = deliveries_.find(key);
    // A packet checked whole since (its journal dropped) keeps none.
    if (delivery == deliveries_.end() || !delivery->second.prepared) return;
    delivery->second.journal = std::move(journal);
}

NextState DownloadRun::startRun(const PlannedTransfer& run) {
    PacketPtr packet = packets_->find(run.key);
    if (!packet) return nullptr;
    Delivery& delivery = deliveryOf(run.key, packet);
    if (!delivery.prepared) {
        // The run is planned afresh once the packet is prepared: its journal may settle pieces
        // of this plan.
        preparePieced(run.key, packet);
        return nullptr;
    }
    return launch(run);
}

void DownloadRun::showPiecedProgress(const std::string& key) {
    PacketPtr packet = packets_->find(key);
    auto delivery = deliveries_.find(key);
    if (!packet || delivery == deliveries_.end()) return;
    // What is still to come: the missing pieces, and what each running run has still to send
    // (a run from an address that refuses ranges sends verified pieces again).
    int64_t remaining = delivery->second.ledger.missingBytes();
    float speed = 0;
    for (const auto& entry : transfers_) {
        if (entry.second.key != key) continue;
        const PlannedTransfer& plan = entry.second.plan;
        remaining +=
            std::max<int64_t>(0, plan.lastByte - plan.firstByte + 1 - entry.second.received);
        speed += entry.second.speed;
    }
    progress_.onPacketProgress(key, remaining, speed);
}

void DownloadRun::updatePiecedStatus(const std::string& key) {
    std::optional<PacketStatus> status = packets_->status(key);
    if (!status || (*status != PacketStatus::Waiting && *status != PacketStatus::InFlight)) return;
    const bool busy = pendingChecks_.count(key) > 0 || runsHoldingConnections(key) > 0;
    packets_->setStatus(key, busy ? PacketStatus::InFlight : PacketStatus::Waiting);
}

NextState DownloadRun::finishPieced(const std::string& key) {
    PacketPtr packet = packets_->find(key);
    if (!packet) return startNext();
    Delivery& delivery = deliveryOf(key, packet);
    delivery.journal.reset();
    // Every piece matched as it arrived; the whole file's digest still holds. The runs and the
    // follower carried it from the first byte; what the follower has not read yet (most often
    // nothing, or the last run's bytes) is read first, the packet in flight meanwhile.
    if (!delivery.ledger.wholeDigest() && !delivery.bookWhenFollowed &&
        followDigest(key, delivery)) {
        delivery.bookWhenFollowed = true;
        packets_->setStatus(key, PacketStatus::InFlight);
        return nullptr;
    }
    delivery.bookWhenFollowed = false;
    // Carried to the last byte, the check renames the file and compares that digest; otherwise
    // (the file could not be read back) it reads the file once.
    std::optional<CarriedDigest> whole;
    if (std::optional<std::string> md5 = delivery.ledger.wholeDigest()) {
        whole = CarriedDigest{*md5, packet->size};
    }
    return checkFileInBackground(key, packet->md5, CheckPurpose::FinishedTransfer, whole);
}

bool DownloadRun::followDigest(const std::string& key, Delivery& delivery) {
    if (!delivery.pieced) return false;
    if (!delivery.follower) {
        PacketFiles& files = filesOf(key);
        delivery.follower = std::make_unique<DigestFollower>(
            files.sequence(), files.partialReader(), [this, key] { onFollowerIdle(key); });
    }
    return delivery.follower->follow(delivery.ledger);
}

void DownloadRun::onFollowerIdle(const std::string& key) {
    auto delivery = deliveries_.find(key);
    if (!controller_ || delivery == deliveries_.end() || !delivery->second.bookWhenFollowed) return;
    // A pause meanwhile sent the packet back to waiting: continue checks it afresh.
    if (!packets_->is(key, PacketStatus::InFlight)) return;
    packets_->setStatus(key, PacketStatus::Waiting);
    NextState next = finishPieced(key);
    // May destroy this run's state: nothing of it is touched afterwards.
    if (next) controller_->changeState(std::move(next));
}
