// The one table from an answer's head to what a file download does with its body.
#include "network/answer_policy.h"

#include <gtest/gtest.h>

namespace {

using network::AnswerDecision;

// Each row pairs the head of an answer with what the download asked for, and names the decision
// judgeAnswer must give. The status is weighed first: a 416 with a length of 20 is an ErrorPage
// before any length or range is compared.
TEST(AnswerPolicyTest, OneTableDecidesEveryAnswer) {
    // With 10000 bytes in all, a resume from 4000 leaves 6000: a 206 of 6000 bytes is appended,
    // one of 6001 is TooLong.
    constexpr int64_t kPacket = 10000;
    // Without a size there is no end to check against, so even 999999 bytes from offset 4000 are
    // appended. A partial file still sets a lower bound: a 200 of 3999 bytes cannot contain the
    // 4000 on disk and is a WrongAnswer.
    constexpr int64_t kUnknown = -1;
    struct Case {
        const char* name;
        long status;
        // First byte named by Content-Range, -1 if there is none. A 206 has to start exactly at
        // resumeFrom: 5000, 3000 and -1 against 4000 all give WrongRange.
        int64_t rangeStart;
        // Length of this body, so for a 206 it counts from the range's start and not from byte 0.
        // -1 means that no length was sent, and then no row is refused for its length.
        int64_t contentLength;
        // Bytes already on disk, or the first byte of a bounded range; rangeLast tells the two
        // apart.
        int64_t resumeFrom;
        // Last byte wanted, inclusive, or -1 for an open end. 2000 to 2999 is 1000 bytes, so a
        // body of 1001 is TooLong.
        int64_t rangeLast;
        int64_t packetSize;
        AnswerDecision decision;
    };
    // Neighbouring rows mostly differ in one value, to show which one tips the decision. For a
    // resume answered by 200, a length of 10000 replaces the partial file, 5120 is refused, and no
    // length leads to a comparison.
    const Case cases[] = {
        // Error statuses, whatever else the head says.
        {"404 page", 404, -1, 120, 4000, -1, kPacket, AnswerDecision::ErrorPage},
        {"416 to a resume", 416, -1, 20, 4000, -1, kPacket, AnswerDecision::ErrorPage},
        {"302 left over", 302, -1, 0, 0, -1, kPacket, AnswerDecision::ErrorPage},
        {"1xx", 100, -1, -1, 0, -1, kPacket, AnswerDecision::ErrorPage},

        // 206 answers.
        {"206 from the resume offset", 206, 4000, 6000, 4000, -1, kPacket,
         AnswerDecision::AppendRange},
        {"206 without a length", 206, 4000, -1, 4000, -1, kPacket, AnswerDecision::AppendRange},
        {"206 of a file of unknown size", 206, 4000, 999999, 4000, -1, kUnknown,
         AnswerDecision::AppendRange},
        {"206 shorter than the rest", 206, 4000, 100, 4000, -1, kPacket,
         AnswerDecision::AppendRange},
        {"206 from a later byte", 206, 5000, 5000, 4000, -1, kPacket, AnswerDecision::WrongRange},
        {"206 from an earlier byte", 206, 3000, 7000, 4000, -1, kPacket,
         AnswerDecision::WrongRange},
        {"206 without Content-Range", 206, -1, 6000, 4000, -1, kPacket, AnswerDecision::WrongRange},
        {"206 past the packet's end", 206, 4000, 6001, 4000, -1, kPacket, AnswerDecision::TooLong},
        {"206 of a bounded range", 206, 2000, 1000, 2000, 2999, kPacket,
         AnswerDecision::AppendRange},
        {"206 past the range's end", 206, 2000, 1001, 2000, 2999, kPacket, AnswerDecision::TooLong},

        // 200 with nothing on disk.
        {"200, the packet", 200, -1, kPacket, 0, -1, kPacket, AnswerDecision::WriteFromStart},
        {"200 without a length", 200, -1, -1, 0, -1, kPacket, AnswerDecision::WriteFromStart},
        {"200 of a file of unknown size", 200, -1, 5, 0, -1, kUnknown,
         AnswerDecision::WriteFromStart},
        {"200 page instead of the packet", 200, -1, 5120, 0, -1, kPacket,
         AnswerDecision::WrongAnswer},
        {"200 longer than the packet", 200, -1, kPacket + 1, 0, -1, kPacket,
         AnswerDecision::WrongAnswer},
        {"204 for the packet", 204, -1, 0, 0, -1, kPacket, AnswerDecision::WrongAnswer},

        // 200 answering a resume: the partial file is at stake.
        {"resume, 200 with the packet's length", 200, -1, kPacket, 4000, -1, kPacket,
         AnswerDecision::ReplacePartial},
        {"resume, 200 page", 200, -1, 5120, 4000, -1, kPacket, AnswerDecision::WrongAnswer},
        {"resume, 200 longer than the packet", 200, -1, kPacket + 1, 4000, -1, kPacket,
         AnswerDecision::WrongAnswer},
        {"resume, 200 without a length", 200, -1, -1, 4000, -1, kPacket,
         AnswerDecision::CompareThenAppend},
        {"resume, 200 of a file of unknown size", 200, -1, 20000, 4000, -1, kUnknown,
         AnswerDecision::CompareThenAppend},
        {"resume, 200 as long as the partial file, size unknown", 200, -1, 4000, 4000, -1, kUnknown,
         AnswerDecision::CompareThenAppend},
        {"resume, 200 shorter than the partial file, size unknown", 200, -1, 3999, 4000, -1,
         kUnknown, AnswerDecision::WrongAnswer},
        {"resume, 200 without length or size", 200, -1, -1, 4000, -1, kUnknown,
         AnswerDecision::CompareThenAppend},

        // 200 answering a bounded range.
        {"range from 0, the whole packet", 200, -1, kPacket, 0, 2999, kPacket,
         AnswerDecision::RangeFromWhole},
        {"range from 0, no length", 200, -1, -1, 0, 2999, kPacket, AnswerDecision::RangeFromWhole},
        {"range from 0, size unknown", 200, -1, 20000, 0, 2999, kUnknown,
         AnswerDecision::RangeFromWhole},
        {"range from 0, a page", 200, -1, 5120, 0, 2999, kPacket, AnswerDecision::WrongAnswer},
        {"range from 0, a page shorter than the range, size unknown", 200, -1, 512, 0, 2999,
         kUnknown, AnswerDecision::WrongAnswer},
        {"range from a later byte, the whole packet", 200, -1, kPacket, 2000, 2999, kPacket,
         AnswerDecision::WrongRange},
        {"range from a later byte, a page", 200, -1, 512, 2000, 2999, kPacket,
         AnswerDecision::WrongAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both brace lists are filled by position, and several neighbouring values share a type,
        // so a swapped pair would compile and judge the wrong thing.
        EXPECT_EQ(network::judgeAnswer({c.status, c.rangeStart, c.contentLength},
                                       {c.resumeFrom, c.rangeLast, c.packetSize}),
                  c.decision);
    }
}

}  // namespace
