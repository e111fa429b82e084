// What a file download does with a server's answer, decided from the answer's head alone before
// a byte of its body is written: take it as the range asked for, take it as the whole file, check
// it against the partial file before appending to it, discard it as an error page, or refuse it.
// Pure: no state, no I/O. The body-start hook of file downloads (beginFileBody) asks it.
//
//   AnswerDecision decision = judgeAnswer({status, rangeStart, contentLength},
//                                         {resumeFrom, rangeLast, packetSize});
//
// A whole answer (200) to a resumed request is the riskiest: a captive portal's login page, a
// "not found" page served as 200 or another build of the file would replace bytes that took
// hours to fetch. It replaces the partial file only when its length is the packet's size;
// without a length it is compared with the partial file first, and nothing of the partial file
// is touched before more bytes than it holds have arrived and matched.
#pragma once

#include <cstdint>

namespace network {

enum class AnswerDecision {
    ErrorPage,          // a status outside 200-299: the body is not the file and is discarded;
                        // the status is reported
    AppendRange,        // 206 from the first byte asked for: written from there
    WriteFromStart,     // a whole answer with nothing on disk to keep (no partial file):
                        // written from byte 0
    ReplacePartial,     // a whole answer whose length is the packet's size: the partial file is
                        // cut to nothing and the body written from byte 0
    CompareThenAppend,  // a whole answer that may be the file (its length or the file's size
                        // unknown): its first `resumeFrom` bytes must match the partial file's,
                        // then the rest is appended; the partial file is not touched before
    RangeFromWhole,     // a bounded range from byte 0 answered with the whole file: its first
                        // bytes are the range, and it is cut at the range's end
    WrongRange,         // 206 from another byte, or a whole answer to a range that begins later:
                        // refused before a byte is written
    WrongAnswer,        // a whole answer that cannot be the file (its length is not the packet's
                        // size, or is shorter than what is asked for): refused before a byte is
                        // written
    TooLong,            // 206 whose length reaches past the end (the range's, or the packet's):
                        // refused before a byte is written
};

// The head of the final answer (after redirects).
struct AnswerHead {
    long status = 0;
    int64_t rangeStart = -1;     // first byte the Content-Range names; -1: none
    int64_t contentLength = -1;  // the body's announced length; -1: none (chunked, or to close)
};

// What the download asked for.
struct AnswerAsked {
    int64_t resumeFrom = 0;   // first byte asked for: the partial file's length, or the range's
                              // first byte (0: the whole file)
    int64_t rangeLast = -1;   // last byte of a bounded range (inclusive); -1: to the file's end
    int64_t packetSize = -1;  // bytes of the whole file when known; -1: unknown
};

[[nodiscard]] AnswerDecision judgeAnswer(const AnswerHead& head, const AnswerAsked& asked);

}  // namespace network
