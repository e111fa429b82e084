// Times verifyFile on one file and prints the seconds and the throughput.
// Usage: bench_md5 <file> [expected digest]; exits 0 when the digest matches (or none was given).
#include <chrono>
#include <cstdio>
#include <string>

#include "download/md5.h"
#include "platform/files.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <file> [expected md5]\n", argv[0]);
        return 2;
    }
    std::string path = argv[1];
    std::string expected = argc > 2 ? argv[2] : "";
    int64_t size = platform::fileSize(path);
    if (size < 0) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 2;
    }
    auto begin = std::chrono::steady_clock::now();
    bool matches = verifyFile(path, expected);
    std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - begin;
    std::printf("verifyFile: %.3f s, %.1f MiB/s, digest %s\n", seconds.count(),
                static_cast<double>(size) / (1024.0 * 1024.0) / seconds.count(),
                expected.empty() ? "not checked" : (matches ? "matches" : "DIFFERS"));
    return expected.empty() || matches ? 0 : 1;
}
