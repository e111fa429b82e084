// The digests of a run of pieces: which pieces verify, and the whole file's digest the run
// carries on over its unbroken line of verified pieces.
#include "download/piece_digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_content.h"

namespace {

using testing_support::bodyOf;
using testing_support::md5Of;

constexpr int64_t kPiece = 1000;

UpdatePacketInfo packetOf(const std::string& body) {
    UpdatePacketInfo packet;
    packet.size = static_cast<int64_t>(body.size());
    packet.pieceSize = kPiece;
    for (size_t at = 0; at < body.size(); at += kPiece) {
        packet.pieceMd5.push_back(md5Of(body.substr(at, kPiece)));
    }
    return packet;
}

// The MD5 state of the first `bytes` of `body`.
Md5 stateOf(const std::string& body, int64_t bytes) {
    Md5 md5;
    md5.update(reinterpret_cast<const unsigned char*>(body.data()), static_cast<unsigned>(bytes));
    return md5;
}

TEST(PieceDigestTest, TheRunCarriesTheWholeDigestOverItsLineOfVerifiedPieces) {
    // Four pieces and a short last one: 4500 bytes.
    const std::string body = bodyOf(4500, 9);
    struct Case {
        const char* name;
        int firstPiece;
        bool withWhole;    // the state of the bytes before the run is given
        int64_t sent;      // bytes of the run sent, from its first piece
        int spoiledPiece;  // -1: none
        size_t chunk;      // the run's bytes arrive in chunks of this size
        std::vector<int> verified;
        int64_t wholeEnd;  // -1: not carried
    };
    const Case cases[] = {
        {"the whole file in one run", 0, true, 4500, -1, 4500, {0, 1, 2, 3, 4}, 4500},
        {"in chunks across the piece borders", 0, true, 4500, -1, 7, {0, 1, 2, 3, 4}, 4500},
        {"a run from where the digest ends", 2, true, 2500, -1, 333, {2, 3, 4}, 4500},
        {"without the state before the run", 2, false, 2500, -1, 333, {2, 3, 4}, -1},
        {"cut within a piece", 0, true, 2500, -1, 100, {0, 1}, 2000},
        {"cut before its first piece ends", 1, true, 500, -1, 100, {}, 1000},
        {"a spoiled piece ends the line", 0, true, 4500, 2, 256, {0, 1, 3, 4}, 2000},
        {"a spoiled first piece", 0, true, 4500, 0, 4500, {1, 2, 3, 4}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t first = c.firstPiece * kPiece;
        std::string sent = body.substr(static_cast<size_t>(first), static_cast<size_t>(c.sent));
        if (c.spoiledPiece >= 0)
            sent[static_cast<size_t>((c.spoiledPiece - c.firstPiece) * kPiece + 10)] ^= 0x5a;
        std::optional<Md5> before;
        if (c.withWhole) before = stateOf(body, first);
        PieceDigest digest(packetOf(body), c.firstPiece, nullptr, before);
        // A first attempt cut short, then the run again from its start: reset() forgets it.
        digest.update(reinterpret_cast<const unsigned char*>(sent.data()),
                      static_cast<unsigned>(std::min<size_t>(sent.size(), 1500)));
        digest.reset();
        for (size_t at = 0; at < sent.size(); at += c.chunk) {
            const size_t take = std::min(c.chunk, sent.size() - at);
            digest.update(reinterpret_cast<const unsigned char*>(sent.data() + at),
                          static_cast<unsigned>(take));
        }
        EXPECT_EQ(digest.verified(), c.verified);
        EXPECT_EQ(digest.wholeEnd(), c.wholeEnd);
        if (c.wholeEnd >= 0) {
            Md5 whole = digest.wholeDigest();
            EXPECT_EQ(whole.hexdigest(), md5Of(body.substr(0, static_cast<size_t>(c.wholeEnd))));
        }
    }
}

}  // namespace
