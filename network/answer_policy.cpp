#include "network/answer_policy.h"

namespace network {

namespace {

constexpr long kPartialContent = 206;

}  // namespace

AnswerDecision judgeAnswer(const AnswerHead& head, const AnswerAsked& asked) {
    if (head.status < 200 || head.status >= 300) return AnswerDecision::ErrorPage;
    const bool bounded = asked.rangeLast >= 0;
    const bool lengthKnown = head.contentLength >= 0;
    // Where the file's bytes end for this download: the range's end, or the packet's.
    const int64_t end = bounded ? asked.rangeLast + 1 : asked.packetSize;

    if (head.status == kPartialContent) {
        if (head.rangeStart != asked.resumeFrom) return AnswerDecision::WrongRange;
        if (lengthKnown && end >= 0 && head.contentLength > end - asked.resumeFrom) {
            return AnswerDecision::TooLong;
        }
        return AnswerDecision::AppendRange;
    }

    // Any other success status carries the whole resource.
    if (lengthKnown && asked.packetSize >= 0 && head.contentLength != asked.packetSize) {
        return AnswerDecision::WrongAnswer;
    }
    if (bounded) {
        if (asked.resumeFrom != 0) return AnswerDecision::WrongRange;
        // A whole file that ends before the range does is not the file the range is part of.
        if (lengthKnown && head.contentLength < end) return AnswerDecision::WrongAnswer;
        return AnswerDecision::RangeFromWhole;
    }
    if (asked.resumeFrom == 0) return AnswerDecision::WriteFromStart;
    // Its length is the packet's size (checked above): the packet itself, from its first byte.
    if (lengthKnown && asked.packetSize >= 0) return AnswerDecision::ReplacePartial;
    // Shorter than the partial file: it cannot be the file the partial file began.
    if (lengthKnown && head.contentLength < asked.resumeFrom) return AnswerDecision::WrongAnswer;
    return AnswerDecision::CompareThenAppend;
}

}  // namespace network
