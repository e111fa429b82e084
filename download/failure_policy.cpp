#include "download/failure_policy.h"

#include "network/download_file.h"
#include "network/transfer_outcome.h"

namespace {

// Shown, followed by the packet's name, when another program kept its file through every attempt.
const char kFileHeldMessage[] = "文件被其他程序占用：";

// A counted failure of the address: again at once (from another address when one may still be
// tried), or what follows once every address has used up its attempts.
FailureDecision counted(std::vector<AddressRecord>& addresses, size_t address, int maxCounted,
                        const FailureDecision& whenUsedUp) {
    FailureDecision decision;
    decision.counted = true;
    switch (recordFailure(addresses, address, FailureKind::Counted, maxCounted)) {
        case FailureAction::NextAddress:
            decision.step = FailureStep::SwitchAddress;
            return decision;
        case FailureAction::SameAddressNow:
        case FailureAction::AgainAfterWait:
            decision.step = FailureStep::RetryNow;
            return decision;
        case FailureAction::GiveUp:
            break;
    }
    FailureDecision last = whenUsedUp;
    last.counted = true;
    return last;
}

FailureDecision step(FailureStep what, std::string message = std::string()) {
    FailureDecision decision;
    decision.step = what;
    decision.message = std::move(message);
    return decision;
}

FailureDecision afterCheck(const EndedWork& ended, std::vector<AddressRecord>& addresses,
                           int maxCounted, const std::string& packetName,
                           const std::string& folder) {
    switch (ended.check) {
        case FileCheck::Matches:
        case FileCheck::Cut:
            return step(FailureStep::Proceed);
        case FileCheck::Held:
            // Every attempt waited for the other program already; given up, the bytes stay and
            // continue tries again once it has let go.
            return counted(addresses, ended.address, maxCounted,
                           step(FailureStep::PauseWithMessage, kFileHeldMessage + packetName));
        case FileCheck::CannotMove:
            // The finished file cannot take its final name (a folder stands there): as a write
            // that failed, the user clears the way and continues.
            return step(FailureStep::PauseWithMessage,
                        network::judgeTransfer(
                            {network::TransferUse::Packet, false, network::kWriteFailedCode, false},
                            packetName, folder)
                            .message);
        case FileCheck::Differs:
            break;
    }
    // A final file found at the start that differed has been removed: the packet is fetched.
    if (ended.purpose == CheckPurpose::ExistingFinalFile) return step(FailureStep::Proceed);
    // A finished file that does not match its digest: a counted attempt; given up, it is left
    // for the end of the run to report.
    return counted(addresses, ended.address, maxCounted, step(FailureStep::GiveUp));
}

}  // namespace

FailureDecision decideFailure(const EndedWork& ended, std::vector<AddressRecord>& addresses,
                              int maxCounted, const std::string& packetName,
                              const std::string& folder) {
    if (ended.kind == EndedKind::WholeFileCheck) {
        return afterCheck(ended, addresses, maxCounted, packetName, folder);
    }
    if (ended.succeeded && !ended.spoiled) {
        recordSuccess(addresses, ended.address);
        return step(FailureStep::Proceed);
    }
    if (ended.succeeded) {
        // A piece it wrote did not match, or one it passed: the answer was not the packet. Only
        // the bad piece is missing again; given up, the packet waits for the end of the run.
        return counted(addresses, ended.address, maxCounted, step(FailureStep::GiveUp));
    }
    if (ended.pieced && ended.code == network::kWrongRangeCode && ended.beginsLater &&
        ended.address < addresses.size() && !addresses[ended.address].rangesRefused) {
        // The address does not serve ranges within the file: learned, not counted.
        addresses[ended.address].rangesRefused = true;
        return step(FailureStep::LearnNoRanges);
    }

    const network::TransferVerdict verdict = network::judgeTransfer(
        {network::TransferUse::Packet, false, ended.code, ended.stopped}, packetName, folder);
    switch (verdict.outcome) {
        case network::TransferOutcome::Succeeded:
        case network::TransferOutcome::Ignored:
            // Cut by a pause (or close): it resumes with the continue button, not here.
            return step(FailureStep::Ignore);
        case network::TransferOutcome::PauseForWrite:
            // Trying again at once would only fail again: the user makes room and continues.
            return step(FailureStep::PauseWithMessage, verdict.message);
        case network::TransferOutcome::Reconnect:
            // Another address in good standing takes over at once; alone, the same one after
            // the wait. Never counted.
            if (recordFailure(addresses, ended.address, FailureKind::Lost, maxCounted) ==
                FailureAction::NextAddress) {
                return step(FailureStep::SwitchAddress);
            }
            return step(FailureStep::RetryAfterWait);
        case network::TransferOutcome::RetryCounted:
            break;
    }
    FailureDecision usedUp = step(FailureStep::PauseWithMessage, verdict.message);
    if (verdict.restartPacket && !ended.pieced) {
        // The server refuses the range of the partial file: the packet starts over, after the
        // user has been told.
        usedUp.step = FailureStep::StartOver;
    }
    // A server that ignores ranges and whose answer differs from the partial file's beginning
    // (code -9990) pauses like any other wrong answer, with the partial file kept: nothing has
    // shown that the answer is the packet. A captive portal's page without a length looks just
    // the same, and the player's continue after the login must still find the partial file. A
    // partial file that really is another build's goes with "download again".
    return counted(addresses, ended.address, maxCounted, usedUp);
}
