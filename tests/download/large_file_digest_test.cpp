// Digests of files past the sizes where MD5's 64-bit bit counter carries into its high word
// (2^29 bytes) and where a byte count leaves 32 bits (2^32 bytes), checked against md5sum: the
// whole-file check (verifyFile) and the streaming digest a transfer feeds (FileDigest). The
// files are sparse: mostly holes that read as zeros, with a few written bytes around the
// boundaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "download/file_digest.h"
#include "download/md5.h"
#include "tests/support/temp_files.h"

namespace {

constexpr int64_t kMib = 1024 * 1024;
constexpr int64_t kGib = 1024 * kMib;

// md5sum of a file, running as a process of its own from construction on, so that it hashes
// while the test does; result() waits for it.
class Md5sum {
  public:
    explicit Md5sum(const std::string& path)
        : pipe_(popen(("md5sum '" + path + "'").c_str(), "r")) {}
    ~Md5sum() {
        if (pipe_) pclose(pipe_);
    }
    Md5sum(const Md5sum&) = delete;
    Md5sum& operator=(const Md5sum&) = delete;

    // The 32 hexadecimal characters it printed; empty when it failed.
    std::string result() {
        if (!pipe_) return "";
        char line[256] = {};
        const std::string out = std::fgets(line, sizeof line, pipe_) ? line : "";
        pclose(pipe_);
        pipe_ = nullptr;
        return out.size() >= 32 ? out.substr(0, 32) : "";
    }

  private:
    FILE* pipe_;
};

const char kMark[] = "MD5 carries";
constexpr int64_t kMarkLength = sizeof kMark - 1;

// A sparse file of `size` bytes with kMark written at `marks` (offsets), zeros elsewhere.
void makeSparseFile(const std::string& path, int64_t size, const std::vector<int64_t>& marks) {
    std::filesystem::resize_file(path, static_cast<uintmax_t>(size));
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    for (int64_t mark : marks) {
        file.seekp(mark);
        file.write(kMark, kMarkLength);
    }
}

// Feeds the same bytes to a FileDigest in 1 MiB pieces, as a transfer hands it its body; built
// in memory (zeros and the marks), so that only md5sum and verifyFile read the file.
std::string streamedDigest(int64_t size, const std::vector<int64_t>& marks, int64_t* fed) {
    FileDigest digest;
    std::vector<unsigned char> piece(static_cast<size_t>(kMib));
    for (int64_t at = 0; at < size; at += kMib) {
        const int64_t length = std::min(kMib, size - at);
        std::fill(piece.begin(), piece.end(), 0);
        for (int64_t mark : marks) {
            for (int64_t i = 0; i < kMarkLength; ++i) {
                if (mark + i >= at && mark + i < at + length) piece[mark + i - at] = kMark[i];
            }
        }
        digest.update(piece.data(), static_cast<size_t>(length));
    }
    digest.finish();
    *fed = digest.bytesHashed();
    return digest.valid() ? digest.hexdigest() : "invalid";
}

void checkAgainstMd5sum(int64_t size) {
    testing_support::TempFolder folder;
    const std::string path = folder.file("large.bin");
    std::ofstream(path, std::ios::binary).close();
    // Bytes at the start, astride the carry at 2^29 and at the end of the file.
    const std::vector<int64_t> marks = {0, 512 * kMib - 5, size - kMarkLength};
    makeSparseFile(path, size, marks);
    Md5sum reference(path);

    int64_t fed = 0;
    const std::string streamed = streamedDigest(size, marks, &fed);
    const std::string expected = reference.result();
    ASSERT_EQ(expected.size(), 32u) << "md5sum failed for " << path;
    EXPECT_EQ(streamed, expected) << "FileDigest, " << size << " bytes";
    EXPECT_EQ(fed, size);
    EXPECT_TRUE(verifyFile(path, expected)) << "verifyFile, " << size << " bytes";
}

TEST(LargeFileDigestTest, HalfAGibibytePlus13MatchesMd5sum) {
    checkAgainstMd5sum(512 * kMib + 13);
}

TEST(LargeFileDigestTest, PastFourGibibytesMatchesMd5sum) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Three passes over 4 GiB take about a minute with the sanitizers' checks; the plain build
    // runs it, and the 512 MiB case above runs everywhere.
    GTEST_SKIP() << "4 GiB digest runs in the plain build only";
#else
    checkAgainstMd5sum(4 * kGib + 13);
#endif
}

}  // namespace
