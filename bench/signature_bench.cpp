// Times the check of a manifest's signature as the update check does it: read the manifest and
// its signature file, parse the release key, verify. Prints the median and the best of N runs.
// Usage: bench_signature <manifest> <signature file> <public key (base64 line)> [runs]
// Exits 0 when the signature holds, 1 when it does not, 2 on a usage or file error.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "update/manifest_signature.h"

namespace {

bool readWhole(const char* path, std::string* bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <manifest> <signature> <public key> [runs]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 101;
    std::vector<double> milliseconds;
    SignatureCheck check = SignatureCheck::Malformed;
    size_t manifestBytes = 0;
    for (int run = 0; run < runs; ++run) {
        const auto begin = std::chrono::steady_clock::now();
        std::string manifest, signature;
        if (!readWhole(argv[1], &manifest) || !readWhole(argv[2], &signature)) {
            std::fprintf(stderr, "cannot read the files\n");
            return 2;
        }
        std::vector<ReleaseKey> keys;
        if (!parseReleaseKeys(argv[3], &keys)) {
            std::fprintf(stderr, "not a public key: %s\n", argv[3]);
            return 2;
        }
        check = verifyManifestSignature(manifest, signature, keys).check;
        const std::chrono::duration<double, std::milli> spent =
            std::chrono::steady_clock::now() - begin;
        milliseconds.push_back(spent.count());
        manifestBytes = manifest.size();
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    std::printf("verifyManifestSignature: median %.3f ms, best %.3f ms of %d runs, %zu-byte "
                "manifest, %s\n",
                milliseconds[milliseconds.size() / 2], milliseconds.front(), runs, manifestBytes,
                check == SignatureCheck::Valid ? "valid" : "NOT VALID");
    return check == SignatureCheck::Valid ? 0 : 1;
}
