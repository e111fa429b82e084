// FileDigest: the digest of the bytes fed in pieces of any size equals the MD5 of them all, across
// finish() and more bytes after it, and a finished digest keeps no hashing thread.
#include "download/file_digest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "download/md5.h"

namespace {

std::string md5Of(const std::vector<unsigned char>& bytes) {
    Md5 md5;
    md5.update(bytes.data(), static_cast<unsigned>(bytes.size()));
    return md5.hexdigest();
}

std::vector<unsigned char> patternBytes(size_t count) {
    std::vector<unsigned char> bytes(count);
    uint32_t x = 12345;
    for (unsigned char& byte : bytes) {
        x = x * 1103515245u + 12345u;
        byte = static_cast<unsigned char>(x >> 16);
    }
    return bytes;
}

// Threads of this process, from the kernel's own count.
int threadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 8, "Threads:") == 0) return std::stoi(line.substr(8));
    }
    return -1;
}

TEST(FileDigestTest, PiecesOfAnySizeGiveTheDigestOfAllBytes) {
    constexpr size_t kKib = 1024;
    struct Case {
        const char* name;
        std::vector<size_t> pieces;  // fed in this order; 0 is an empty update
        bool finishBetween;          // finish() after every piece, as ended transfers do
    };
    const std::vector<Case> cases = {
        {"nothing", {}, false},
        {"an empty piece", {0}, false},
        {"one byte", {1}, false},
        {"pieces around a block", {64 * kKib - 1, 1, 64 * kKib, 64 * kKib + 1}, false},
        {"many small pieces, more than the blocks hold", std::vector<size_t>(700, 1000), false},
        {"one piece larger than all blocks together", {1024 * kKib + 3}, false},
        {"finished between pieces", {5, 256 * kKib, 0, 70 * kKib, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t total = 0;
        for (size_t piece : c.pieces) total += piece;
        const std::vector<unsigned char> bytes = patternBytes(total);
        FileDigest digest;
        size_t at = 0;
        for (size_t piece : c.pieces) {
            digest.update(bytes.data() + at, piece);
            at += piece;
            if (c.finishBetween) digest.finish();
        }
        digest.finish();
        EXPECT_EQ(digest.bytesHashed(), static_cast<int64_t>(total));
        EXPECT_TRUE(digest.valid());
        EXPECT_EQ(digest.hexdigest(), md5Of(bytes));
    }
}

TEST(FileDigestTest, ACopyGoesOnFromTheFinishedDigest) {
    const std::vector<unsigned char> bytes = patternBytes(300 * 1024);
    FileDigest first;
    first.update(bytes.data(), 100 * 1024);
    first.finish();
    FileDigest resumed(first);
    resumed.update(bytes.data() + 100 * 1024, bytes.size() - 100 * 1024);
    resumed.finish();
    EXPECT_EQ(resumed.bytesHashed(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(resumed.hexdigest(), md5Of(bytes));

    resumed.reset();
    resumed.update(bytes.data(), 10);
    resumed.finish();
    EXPECT_EQ(resumed.hexdigest(),
              md5Of(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 10)));
}

// A download state keeps the digest of every packet it fetched until the run ends: a finished
// digest must not keep its hashing thread (nor its blocks) all that time.
TEST(FileDigestTest, AFinishedDigestKeepsNoHashingThread) {
    const std::vector<unsigned char> bytes = patternBytes(200 * 1024);
    // A thread started and ended first: a runtime that adds a helper thread of its own at the
    // first thread creation (ThreadSanitizer does) has done so before the count.
    std::thread([] {}).join();
    const int before = threadCount();
    ASSERT_GT(before, 0);
    std::vector<FileDigest> kept(3);
    for (FileDigest& digest : kept) {
        digest.update(bytes.data(), bytes.size());
        digest.finish();
    }
    EXPECT_EQ(threadCount(), before);
    for (FileDigest& digest : kept) EXPECT_EQ(digest.hexdigest(), md5Of(bytes));
}

}  // namespace
