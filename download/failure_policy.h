// What the download run does after a transfer or a whole-file check of a packet has ended:
// nothing (it went well), retry at once, switch to another address, retry after the reconnect
// wait, pause with a message, give the packet up, or start it over from byte 0. One decision per
// ended piece of work, charged to the address that served it. Pure: no state of its own, no I/O;
// the run describes what ended and follows the answer.
//
//   EndedWork ended;
//   ended.code = code;  ended.address = run.address;  ended.pieced = true;
//   FailureDecision d = decideFailure(ended, delivery.addresses, kMaxAttempts, name, folder);
//   if (d.counted) packet->retries += 1;
//   switch (d.step) { ... }
//
// Texts (`packetName`, `folder`, the message) are UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "download/file_check.h"
#include "download/transfer_planner.h"

// The kind of work that ended.
enum class EndedKind {
    Transfer,        // a transfer of a whole packet or of a run of pieces
    WholeFileCheck,  // the check of a final file (PacketFiles::check)
};

// What ended, and how.
struct EndedWork {
    EndedKind kind = EndedKind::Transfer;
    size_t address = 0;   // the address that served it (index into the packet's addresses)
    bool pieced = false;  // the packet travels in runs of pieces

    // A transfer: completed with a status of 200-299; its status or download code (-1: none);
    // downloads were stopped (a pause or close cut it).
    bool succeeded = false;
    long code = -1;
    bool stopped = false;
    // A run of pieces: a piece it wrote, or one it passed, did not match its digest.
    bool spoiled = false;
    // A run of pieces that begins after the packet's first byte.
    bool beginsLater = false;

    // A whole-file check: what it was for and what it found.
    CheckPurpose purpose = CheckPurpose::FinishedTransfer;
    FileCheck check = FileCheck::Matches;
};

enum class FailureStep {
    Proceed,           // not a failure: the transfer completed, the file matched, or an existing
                       // final file that differed was removed (the packet is fetched now)
    Ignore,            // cut by a stop: nothing changes, continue resumes it
    RetryNow,          // again at once; no other address may be tried
    SwitchAddress,     // another address of the packet takes over at once
    RetryAfterWait,    // again after the reconnect wait ("正在重新连接...")
    LearnNoRanges,     // the address ignores ranges within the file: its runs of the packet begin
                       // at byte 0 from now on (marked on the address); not counted
    PauseWithMessage,  // the run pauses with `message`; the packet waits, its bytes kept
    GiveUp,            // the packet is given up for the run without a word (reported at the end)
    StartOver,         // the partial file is removed and the packet begins again at byte 0; with
                       // a `message` the run pauses first, without one it goes on at once
};

struct FailureDecision {
    FailureStep step = FailureStep::Proceed;
    bool counted = false;  // an attempt of the packet was used: its retries grow by one
    std::string message;   // UTF-8; set for PauseWithMessage, and for a StartOver that pauses
};

// Decides what follows `ended` and books it on addresses[ended.address] (a counted failure, a
// lost connection, a success ends its streak; see recordFailure). An address may fail
// `maxCounted` counted attempts; the packet is given up (or paused with the message of its last
// failure) once every address has. A whole answer that differs from the partial file
// (kDiffersFromPartialCode) starts the packet over once when the attempts are used up: that
// server ignores ranges and sends no length, so only a fresh start can take its file.
[[nodiscard]] FailureDecision decideFailure(const EndedWork& ended,
                                            std::vector<AddressRecord>& addresses, int maxCounted,
                                            const std::string& packetName,
                                            const std::string& folder);
