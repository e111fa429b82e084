// Times the check of a manifest's signature as the update check does it: read the manifest and
// its signature file, parse the release key, verify. Prints the median and the best of N runs.
// Usage: bench_signature <manifest> <signature file> <public key (base64 line)> [runs]
// Exits 0 when the signature holds, 1 when it does not, 2 on a usage or file error.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "update/manifest_signature.h"

namespace {

// Reads the file in pieces, as the update check does.
bool readWhole(const char* path, std::string* bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    bytes->clear();
    file.seekg(0, std::ios::end);
    bytes->reserve(static_cast<size_t>(std::max<std::streamoff>(0, file.tellg())));
    file.seekg(0, std::ios::beg);
    char piece[64 * 1024];
    while (file) {
        file.read(piece, sizeof piece);
        bytes->append(piece, static_cast<size_t>(file.gcount()));
    }
    return !file.bad();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <manifest> <signature> <public key> [runs]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 101;
    // Whole: read both files, parse the key, verify. Verify only: the same bytes from memory.
    std::vector<double> whole, verifyOnly;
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
        const auto verifying = std::chrono::steady_clock::now();
        check = verifyManifestSignature(manifest, signature, keys).check;
        const auto end = std::chrono::steady_clock::now();
        whole.push_back(std::chrono::duration<double, std::milli>(end - begin).count());
        verifyOnly.push_back(std::chrono::duration<double, std::milli>(end - verifying).count());
        manifestBytes = manifest.size();
    }
    std::printf(
        "verifyManifestSignature: median %.3f ms (files read, key parsed, verified), "
        "best %.3f ms; verification alone median %.3f ms; %d runs, %zu-byte manifest, "
        "%s\n",
        median(whole), *std::min_element(whole.begin(), whole.end()), median(verifyOnly), runs,
        manifestBytes, check == SignatureCheck::Valid ? "valid" : "NOT VALID");
    return check == SignatureCheck::Valid ? 0 : 1;
}
