#include "network/file_sink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "network/speed_limit.h"

namespace network {

namespace {

// A file download holds this much of its body before it writes it: libcurl hands a body over in
// pieces of 16 KiB, and a system call per piece costs the transfer's thread more than copying.
constexpr size_t kHeldBodyBytes = 64 * 1024;
// Piece size when the beginning of a resumed file is hashed.
constexpr int64_t kPrefixReadBytes = 1024 * 1024;

// Keeps the first failure's errno.
void noteFailure(FileSink& sink, int error) {
    if (sink.writeError == 0) sink.writeError = error != 0 ? error : EIO;
}

// Writes `length` bytes where the file's next byte goes and feeds them to the digest. False when
// the write failed or the lease refused it (its errno is kept in the sink). The sink's mutex is
// held.
bool writeNow(FileSink& sink, const unsigned char* data, size_t length) {
    int error = 0;
    if (!sink.lease || !sink.lease->write(sink.fileBytes, data, length, &error)) {
        noteFailure(sink, error);
        return false;
    }
    sink.fileBytes += static_cast<int64_t>(length);
    if (sink.digest) sink.digest->update(data, length);
    return true;
}

// Writes the held bytes; the sink's mutex is held. False when they were not all written.
bool writeHeldBytes(FileSink& sink) {
    if (sink.heldLength == 0) return true;
    const size_t length = sink.heldLength;
    sink.heldLength = 0;
    return writeNow(sink, sink.held.get(), length);
}

// The file started over from byte 0 by its owner, through the lease: the partial file is cut to
// nothing. The sink's mutex is held.
bool startFileOver(FileSink& sink) {
    if (!sink.lease || !sink.lease->startOver()) {
        noteFailure(sink, EIO);
        return false;
    }
    sink.fileBytes = 0;
    if (sink.digest) sink.digest->reset();
    return true;
}

// Compares the next `length` body bytes with the partial file's bytes at the same place, read
// through the lease in chunks on the transfer's thread. False at the first difference, or when
// the partial file holds fewer bytes than it did when the transfer began. The sink's mutex is
// held.
bool matchesPartial(FileSink& sink, const unsigned char* data, size_t length) {
    if (!sink.compareBuffer) sink.compareBuffer.reset(new unsigned char[kHeldBodyBytes]);
    while (length > 0) {
        const size_t chunk = std::min(length, kHeldBodyBytes);
        const int64_t at = sink.resumeFrom - sink.compareLeft;
        if (!sink.lease ||
            sink.lease->read(at, sink.compareBuffer.get(), chunk) != static_cast<int64_t>(chunk)) {
            return false;
        }
        if (std::memcmp(sink.compareBuffer.get(), data, chunk) != 0) return false;
        data += chunk;
        length -= chunk;
        sink.compareLeft -= static_cast<int64_t>(chunk);
    }
    return true;
}

// Appends `length` bytes: held, or written at once when they are many. False when a write
// failed (its errno is kept in the sink). The sink's mutex is held.
bool appendBytes(FileSink& sink, const unsigned char* data, size_t length) {
    if (sink.heldLength + length > kHeldBodyBytes && !writeHeldBytes(sink)) return false;
    // Too large to hold: written as it comes.
    if (length >= kHeldBodyBytes) return writeNow(sink, data, length);
    if (!sink.held) sink.held.reset(new unsigned char[kHeldBodyBytes]);
    std::memcpy(sink.held.get() + sink.heldLength, data, length);
    sink.heldLength += length;
    return true;
}

// Appends `length` body bytes at sink.nextByte: those that fall in a kept span are fed to the
// digest and passed over in the file, which keeps its own bytes there; the others are appended.
// False when a write failed (its errno is kept in the sink). The sink's mutex is held.
bool appendBody(FileSink& sink, const unsigned char* data, size_t length) {
    if (sink.keptSpans.empty()) return appendBytes(sink, data, length);
    while (length > 0) {
        // The kept span that holds the next byte or comes first after it.
        auto span = std::find_if(
            sink.keptSpans.begin(), sink.keptSpans.end(),
            [&](const std::pair<int64_t, int64_t>& kept) { return kept.second >= sink.nextByte; });
        if (span == sink.keptSpans.end() || sink.nextByte < span->first) {
            const int64_t room = span == sink.keptSpans.end() ? static_cast<int64_t>(length)
                                                              : span->first - sink.nextByte;
            const size_t take = static_cast<size_t>(std::min<int64_t>(room, length));
            if (!appendBytes(sink, data, take)) return false;
            sink.nextByte += static_cast<int64_t>(take);
            data += take;
            length -= take;
            continue;
        }
        const size_t pass =
            static_cast<size_t>(std::min<int64_t>(span->second + 1 - sink.nextByte, length));
        // What is held goes to the file first, so that the file and the digest stay in order.
        if (!writeHeldBytes(sink)) return false;
        if (sink.digest) sink.digest->update(data, pass);
        sink.nextByte += static_cast<int64_t>(pass);
        sink.fileBytes += static_cast<int64_t>(pass);
        data += pass;
        length -= pass;
    }
    return true;
}

}  // namespace

FileSink::~FileSink() {
    close();
}

void FileSink::close() {
    std::lock_guard<std::mutex> lock(mutex);
    if (closed) return;
    if (lease) lease->release();
    lease.reset();
    compareLeft = 0;
    closed = true;
    held.reset();
    heldLength = 0;
}

void FileSink::cancel() {
    std::lock_guard<std::mutex> lock(mutex);
    cancelRequested = true;
    cancelled->store(true);
}

void prepareFileTransfer(void* user) {
    auto* sink = static_cast<FileSink*>(user);
    BodyDigest* digest = sink->digest.get();
    // The digest of a range covers that range alone: nothing before it is read.
    if (sink->ranged) return;
    if (!digest || digest->bytesHashed() == sink->resumeFrom) return;
    // The digest of an earlier transfer does not cover what the file holds: hash its beginning
    // afresh here, before any byte of this transfer arrives.
    digest->reset();
    if (sink->resumeFrom == 0) return;
    std::vector<unsigned char> buffer(kPrefixReadBytes);
    int64_t done = 0;
    while (done < sink->resumeFrom && !sink->cancelled->load()) {
        const size_t want =
            static_cast<size_t>(std::min<int64_t>(sink->resumeFrom - done, kPrefixReadBytes));
        int64_t got = -1;
        {
            std::lock_guard<std::mutex> lock(sink->mutex);
            if (sink->lease) got = sink->lease->read(done, buffer.data(), want);
        }
        if (got <= 0) break;
        digest->update(buffer.data(), static_cast<size_t>(got));
        done += got;
    }
    if (done != sink->resumeFrom) digest->invalidate();
}

void finishFileTransfer(void* user) {
    auto* sink = static_cast<FileSink*>(user);
    // What the last round left held goes to the file before the lease is released; after a
    // cancel nothing more is written.
    (void)endFileRound(sink);
    if (sink->digest) sink->digest->finish();
    sink->close();
}

bool beginFileBody(void* user, const AnswerHead& head) {
    auto* sink = static_cast<FileSink*>(user);
    std::lock_guard<std::mutex> lock(sink->mutex);
    if (sink->closed || !sink->lease) return false;
    AnswerAsked asked;
    asked.resumeFrom = sink->resumeFrom;
    asked.rangeLast = sink->ranged ? sink->rangeLast : -1;
    asked.packetSize = sink->packetSize;
    sink->bodyStart = sink->resumeFrom;
    switch (judgeAnswer(head, asked)) {
        case AnswerDecision::ErrorPage:
            // The server's explanation of a failure is not part of the file.
            sink->discardBody = true;
            return true;
        case AnswerDecision::WrongRange:
            // Bytes of another place in the file: written, they would spoil it.
            sink->wrongRange = true;
            return false;
        case AnswerDecision::WrongAnswer:
            // Not the file (a portal's page, a "not found" page served as 200, another build):
            // the partial file keeps every byte.
            sink->wrongAnswer = true;
            return false;
        case AnswerDecision::TooLong:
            // More than the file has after the offset: none of it is trusted.
            sink->tooLarge = true;
            return false;
        case AnswerDecision::AppendRange:
        case AnswerDecision::WriteFromStart:
            return !sink->cancelRequested;
        case AnswerDecision::RangeFromWhole:
            // The whole file from its first byte: its beginning is the range asked for. Taken
            // up to the range's end (the size limit cuts it there), which serves servers that
            // ignore ranges.
            sink->wholeAnswer = true;
            return !sink->cancelRequested;
        case AnswerDecision::ReplacePartial:
            // The server ignored the range and sends the whole packet, by its length (some
            // servers and caches do): the file's owner cuts the partial file to nothing and
            // the body is written from its first byte.
            if (sink->cancelRequested || !startFileOver(*sink)) return false;
            sink->bodyStart = 0;
            if (sink->bodyOffset) sink->bodyOffset->store(0);
            return true;
        case AnswerDecision::CompareThenAppend:
            // The whole file perhaps, perhaps a page: the partial file stays as it is until the
            // answer has matched all of it; its bytes after that are appended.
            if (sink->cancelRequested) return false;
            sink->compareLeft = sink->resumeFrom;
            sink->bodyStart = 0;
            if (sink->bodyOffset) sink->bodyOffset->store(0);
            return true;
    }
    return false;
}

size_t writeToFile(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<FileSink*>(user);
    // The player's speed limit, shared by every transfer: waits here, before the sink's lock,
    // so that a stop from the UI thread never waits for it.
    throttleReceivedBytes(size * count, *sink->cancelled);
    std::lock_guard<std::mutex> lock(sink->mutex);
    if (sink->closed || sink->cancelRequested || !sink->lease) return 0;
    if (sink->discardBody) return count;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    size_t length = size * count;
    if (sink->compareLeft > 0) {
        const size_t compared =
            static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(length), sink->compareLeft));
        if (!matchesPartial(*sink, bytes, compared)) {
            sink->wrongAnswer = true;
            return 0;
        }
        bytes += compared;
        length -= compared;
    }
    if (length == 0) return count;
    return appendBody(*sink, bytes, length) ? count : 0;
}

size_t writeWithinLimit(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<FileSink*>(user);
    // An error page is discarded, not stored: it does not count. Without a limit the bytes are
    // only counted.
    if (!sink->discardBody && sink->maxBytes < 0) {
        sink->bodyBytes += static_cast<int64_t>(size * count);
    } else if (!sink->discardBody) {
        const int64_t room =
            std::max<int64_t>(0, sink->maxBytes - sink->bodyStart - sink->bodyBytes);
        const int64_t length = static_cast<int64_t>(size * count);
        if (length > room) {
            // The bytes up to the limit are kept, the rest is not wanted and the transfer ends
            // here. For a whole answer to a range they are the range: complete. Otherwise the
            // answer is longer than the file: a failure, whatever the status said.
            sink->bodyBytes += room;
            if (room > 0 && writeToFile(data, 1, static_cast<size_t>(room), user) !=
                                static_cast<size_t>(room)) {
                return 0;
            }
            if (sink->wholeAnswer) {
                sink->rangeComplete = true;
            } else {
                sink->tooLarge = true;
            }
            return 0;
        }
        sink->bodyBytes += length;
    }
    return writeToFile(data, size, count, user);
}

bool endFileRound(void* user) {
    auto* sink = static_cast<FileSink*>(user);
    std::lock_guard<std::mutex> lock(sink->mutex);
    if (sink->closed || sink->cancelRequested || !sink->lease) return true;
    return writeHeldBytes(*sink);
}

}  // namespace network
