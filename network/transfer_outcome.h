// The one place that decides what an ended transfer means: go on, change nothing, reconnect,
// count a retry, or pause for the user, and which message the user gets when it is given up.
// Pure: no state, no I/O. The update check and the download state both ask it.
//
//   TransferVerdict v = judgeTransfer({TransferUse::Packet, succeeded, code, stopped}, name,
//   folder);
//
// Messages are UTF-8; callers convert them to the system code page.
#pragma once

#include <string>

namespace network {

enum class TransferUse {
    Manifest,  // the update manifest: every failure is retried a fixed number of times
    Packet,    // a packet file of the release
};

enum class TransferOutcome {
    Succeeded,      // the body is complete (HTTP 200-299)
    Ignored,        // the transfer was cut by a stop (pause, close): nothing changes
    Reconnect,      // no HTTP status (connection lost or refused, stalled): again after the wait,
                    // not counted against the attempts
    RetryCounted,   // an HTTP error, a certificate that failed verification, a proxy that asks
                    // for credentials, or an answer that does not fit the file (wrong range
                    // start, body short of the size): counted; given up with `message` when the
                    // attempts run out
    PauseForWrite,  // the file could not be written: pause with `message`, no retry
};

struct TransferReport {
    TransferUse use = TransferUse::Packet;
    bool succeeded = false;  // completed with a status of 200-299
    long code = -1;          // HTTP status, -1 (none), or one of a download's own codes
    bool stopped = false;    // downloads are stopped (a pause or close cut the transfer)
};

struct TransferVerdict {
    TransferOutcome outcome = TransferOutcome::Succeeded;
    // What the user is told when the outcome is PauseForWrite, or when a RetryCounted (Manifest:
    // any failure) is given up. Empty otherwise.
    std::string message;
    // A given-up packet's partial file is refused by the server (416): delete it and start the
    // packet over.
    bool restartPacket = false;
};

// `packetName` and `folder` (UTF-8) go into the messages that name them (416, other write
// errors).
[[nodiscard]] TransferVerdict judgeTransfer(const TransferReport& report,
                                            const std::string& packetName = std::string(),
                                            const std::string& folder = std::string());

}  // namespace network
