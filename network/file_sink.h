// The body sink of a file download: what a transfer does with the answer's bytes. It judges the
// answer's head (answer_policy.h), writes the body through the transfer's lease on the file
// (file_lease.h), never past the lease's mask, holds small pieces to write them together, passes
// the spans whose bytes are in place already, compares a whole answer to a resume with the
// partial file before appending to it, and feeds the download's digest with every byte the file
// holds. downloadFile (download_file.h) makes one sink per transfer and hands its hooks to the
// request; they run on the transfer's thread, cancel() on any.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "network/answer_policy.h"
#include "network/body_digest.h"
#include "network/file_lease.h"

namespace network {

// The lease of one download, held by its transfer: released by the transfer's own thread when
// the transfer ends. A stop cancels it from the UI thread: the mark, tested under the lock before
// every write, keeps further bytes out, and the shared flag makes libcurl abort the transfer.
struct FileSink {
    // The transfer asks from `resumeFrom` on and writes through `lease`.
    FileSink(std::shared_ptr<FileLease> lease, int64_t resumeFrom)
        : lease(std::move(lease)), resumeFrom(resumeFrom), fileBytes(resumeFrom) {}
    // Releases the lease unless close() already did.
    ~FileSink();

    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    // Releases the lease once; later writes consume nothing. Any thread.
    void close();
    // No byte is written from now on and the transfer is told to end. Any thread.
    void cancel();

    std::mutex mutex;
    std::shared_ptr<FileLease> lease;
    bool closed = false;
    const int64_t resumeFrom;
    // The file is written in place from resumeFrom on (a bounded range), never cut or started
    // over: only a 206 answer beginning at resumeFrom is taken, or, for a range from byte 0, a
    // 200 answer with the whole file, whose first bytes are the range.
    bool ranged = false;
    int64_t rangeLast = -1;  // a ranged sink's last byte (inclusive)
    // A ranged sink's spans (first, last, inclusive; increasing) that keep the file's bytes: the
    // body's bytes there go to the digest, not to the file. `nextByte` is where the body's next
    // byte belongs. Transfer thread only.
    std::vector<std::pair<int64_t, int64_t>> keptSpans;
    int64_t nextByte = resumeFrom;
    // Bytes of the whole file when known (-1: unknown): a whole answer must announce this length.
    int64_t packetSize = -1;
    // A ranged sink took a 200 answer: the transfer is cut, complete, once the range is written.
    bool wholeAnswer = false;
    // Bytes the whole file must hold when the transfer succeeds (-1: unknown). A body that ends
    // sooner is a failed transfer (fileBytes tells how far it got).
    int64_t expectedSize = -1;
    // Bytes the file holds: resumeFrom, then every byte written or passed. The next byte goes
    // there.
    int64_t fileBytes = 0;
    bool wrongRange = false;  // a 206 answer began elsewhere than resumeFrom: nothing written
    // A whole answer that is not the file (answer_policy.h): refused by its length before a byte
    // was written, or its first bytes differed from the partial file's. The partial file is as
    // it was.
    bool wrongAnswer = false;
    bool discardBody = false;  // the answer is an error page, not the file
    // Where the body's first byte belongs in the file: resumeFrom, or 0 for a whole answer. Set
    // when the body starts.
    int64_t bodyStart = 0;
    // A whole answer to a resumed request, without a length that tells it is the file: its
    // first bytes are read back from the partial file through the lease and compared until
    // `compareLeft` is 0; only then are further bytes appended. Transfer thread only.
    int64_t compareLeft = 0;
    std::unique_ptr<unsigned char[]> compareBuffer;
    std::atomic<int64_t>* bodyOffset = nullptr;  // the progress record's, when reporting
    // errno of the first write that failed (0: none; kOutsideLease for a write the lease
    // refused). A write refused because the sink was closed is no failure of the file. Read it
    // once the transfer has ended.
    int writeError = 0;
    bool cancelRequested = false;
    const std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    // Fed with every byte the file holds; null when the caller wants none. Only the transfer's
    // thread touches it until the completion has been delivered.
    std::shared_ptr<BodyDigest> digest;
    // Body bytes taken from libcurl but not yet written: written together at the end of each
    // round of receiving, when enough are held, and when the transfer ends. A cancel drops them.
    std::unique_ptr<unsigned char[]> held;
    size_t heldLength = 0;
    // Most bytes the file may hold (-1: no limit), and whether the answer went past it: the file
    // then holds the bytes up to the limit and no more. Only the transfer's thread touches them
    // until the completion has been delivered.
    int64_t maxBytes = -1;
    int64_t bodyBytes = 0;
    bool tooLarge = false;
    // A whole answer (wholeAnswer) reached the range's end and was cut there on purpose.
    bool rangeComplete = false;
};

// Transfer-start hook of file downloads (`user` is the FileSink): a digest that does not yet
// cover the bytes the file holds before the resume offset is started over with them, read
// through the lease on this (the transfer's) thread. A ranged sink's digest covers its range
// only and is left alone.
void prepareFileTransfer(void* user);
// Transfer-end hook of file downloads: writes the held bytes (unless cancelled) and releases the
// lease on the transfer's own thread.
void finishFileTransfer(void* user);

// Body-start hook of file downloads (`user` is the FileSink): does what judgeAnswer
// (answer_policy.h) decides for the answer's head. An error status's page is discarded; a 206
// that does not begin at the resume offset is refused (wrongRange), one that reaches past the
// end (tooLarge) too; a whole answer that cannot be the file is refused (wrongAnswer), one whose
// length is the packet's size has the file started over through the lease, one without such a
// length answering a resume is compared with the partial file first. Nothing is written of a
// refused answer. Returns false when the answer is refused, the sink is closed or the file
// cannot be started over.
bool beginFileBody(void* user, const AnswerHead& head);

// Body sink of file downloads: holds the bytes for the FileSink `user` (or writes them when they
// are many); bytes still to be compared with the partial file are compared instead and written
// nowhere. Returns the number of items taken, 0 once the sink is closed or cancelled, when
// writing failed or was refused by the lease, or when a compared byte differed (wrongAnswer;
// libcurl then ends the transfer with a write error). A failed write records its errno in the
// sink. Under the player's speed limit it first waits on the transfer's thread (speed_limit.h).
size_t writeToFile(char* data, size_t size, size_t count, void* user);

// Body sink of every download: counts the answer's bytes and, with a size limit, cuts the
// transfer once the file would pass `maxBytes`, keeping the bytes up to it; everything else is
// writeToFile's. Transfer thread only.
size_t writeWithinLimit(char* data, size_t size, size_t count, void* user);

// Round-end hook of file downloads (`user` is the FileSink): writes the held bytes, so that
// everything received is in the file before libcurl waits for more. False when the write
// failed. Transfer thread only.
bool endFileRound(void* user);

}  // namespace network
