#include "download/md5.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/file_path.h"

namespace {

// Initial chaining values of RFC 1321, section 3.3.
constexpr uint32_t kInit[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

// A stream is read in pieces of this size; verifyFile reads a file in larger ones, so that the
// pieces do not each cost a system call.
constexpr std::streamsize kReadPiece = 1024;
constexpr size_t kFileBufferSize = 1 << 16;

inline uint32_t rotateLeft(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// Little-endian 32-bit load; memcpy keeps it free of alignment and aliasing trouble and compiles
// to one move on little-endian machines.
inline uint32_t loadLe32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

// One step of RFC 1321 in the order that keeps the chain from one step to the next short: what
// does not depend on `b` (the message word, the constant, and G's half of c and d) is added to
// `a` first, so only the auxiliary function's part with `b`, one add, the rotation and the last
// add wait for the previous step. F and I take two operations on `b`, G and H one.
#define ORV_MD5_STEP_F(a, b, c, d, x, s, ac) \
    do {                                     \
        (a) += (x) + (ac);                   \
        (a) += (d) ^ ((b) & ((c) ^ (d)));    \
        (a) = rotateLeft((a), (s)) + (b);    \
    } while (0)
#define ORV_MD5_STEP_G(a, b, c, d, x, s, ac) \
    do {                                     \
        (a) += (x) + (ac);                   \
        (a) += (c) & ~(d);                   \
        (a) += (b) & (d);                    \
        (a) = rotateLeft((a), (s)) + (b);    \
    } while (0)
#define ORV_MD5_STEP_H(a, b, c, d, x, s, ac) \
    do {                                     \
        (a) += (x) + (ac);                   \
        (a) += (b) ^ ((c) ^ (d));            \
        (a) = rotateLeft((a), (s)) + (b);    \
    } while (0)
#define ORV_MD5_STEP_I(a, b, c, d, x, s, ac) \
    do {                                     \
        (a) += (x) + (ac);                   \
        (a) += (c) ^ ((b) | ~(d));           \
        (a) = rotateLeft((a), (s)) + (b);    \
    } while (0)

// Runs `blocks` blocks of 64 bytes at `data` through the chaining values `state`. The values stay
// in registers from one block to the next.
void compressBlocks(uint32_t state[4], const unsigned char* data, size_t blocks) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; blocks > 0; --blocks, data += 64) {
        const uint32_t oldA = a, oldB = b, oldC = c, oldD = d;
        const uint32_t x0 = loadLe32(data), x1 = loadLe32(data + 4), x2 = loadLe32(data + 8),
                       x3 = loadLe32(data + 12), x4 = loadLe32(data + 16), x5 = loadLe32(data + 20),
                       x6 = loadLe32(data + 24), x7 = loadLe32(data + 28), x8 = loadLe32(data + 32),
                       x9 = loadLe32(data + 36), x10 = loadLe32(data + 40),
                       x11 = loadLe32(data + 44), x12 = loadLe32(data + 48),
                       x13 = loadLe32(data + 52), x14 = loadLe32(data + 56),
                       x15 = loadLe32(data + 60);

        // Round 1
        ORV_MD5_STEP_F(a, b, c, d, x0, 7, 0xd76aa478u);
        ORV_MD5_STEP_F(d, a, b, c, x1, 12, 0xe8c7b756u);
        ORV_MD5_STEP_F(c, d, a, b, x2, 17, 0x242070dbu);
        ORV_MD5_STEP_F(b, c, d, a, x3, 22, 0xc1bdceeeu);
        ORV_MD5_STEP_F(a, b, c, d, x4, 7, 0xf57c0fafu);
        ORV_MD5_STEP_F(d, a, b, c, x5, 12, 0x4787c62au);
        ORV_MD5_STEP_F(c, d, a, b, x6, 17, 0xa8304613u);
        ORV_MD5_STEP_F(b, c, d, a, x7, 22, 0xfd469501u);
        ORV_MD5_STEP_F(a, b, c, d, x8, 7, 0x698098d8u);
        ORV_MD5_STEP_F(d, a, b, c, x9, 12, 0x8b44f7afu);
        ORV_MD5_STEP_F(c, d, a, b, x10, 17, 0xffff5bb1u);
        ORV_MD5_STEP_F(b, c, d, a, x11, 22, 0x895cd7beu);
        ORV_MD5_STEP_F(a, b, c, d, x12, 7, 0x6b901122u);
        ORV_MD5_STEP_F(d, a, b, c, x13, 12, 0xfd987193u);
        ORV_MD5_STEP_F(c, d, a, b, x14, 17, 0xa679438eu);
        ORV_MD5_STEP_F(b, c, d, a, x15, 22, 0x49b40821u);

        // Round 2
        ORV_MD5_STEP_G(a, b, c, d, x1, 5, 0xf61e2562u);
        ORV_MD5_STEP_G(d, a, b, c, x6, 9, 0xc040b340u);
        ORV_MD5_STEP_G(c, d, a, b, x11, 14, 0x265e5a51u);
        ORV_MD5_STEP_G(b, c, d, a, x0, 20, 0xe9b6c7aau);
        ORV_MD5_STEP_G(a, b, c, d, x5, 5, 0xd62f105du);
        ORV_MD5_STEP_G(d, a, b, c, x10, 9, 0x02441453u);
        ORV_MD5_STEP_G(c, d, a, b, x15, 14, 0xd8a1e681u);
        ORV_MD5_STEP_G(b, c, d, a, x4, 20, 0xe7d3fbc8u);
        ORV_MD5_STEP_G(a, b, c, d, x9, 5, 0x21e1cde6u);
        ORV_MD5_STEP_G(d, a, b, c, x14, 9, 0xc33707d6u);
        ORV_MD5_STEP_G(c, d, a, b, x3, 14, 0xf4d50d87u);
        ORV_MD5_STEP_G(b, c, d, a, x8, 20, 0x455a14edu);
        ORV_MD5_STEP_G(a, b, c, d, x13, 5, 0xa9e3e905u);
        ORV_MD5_STEP_G(d, a, b, c, x2, 9, 0xfcefa3f8u);
        ORV_MD5_STEP_G(c, d, a, b, x7, 14, 0x676f02d9u);
        ORV_MD5_STEP_G(b, c, d, a, x12, 20, 0x8d2a4c8au);

        // Round 3
        ORV_MD5_STEP_H(a, b, c, d, x5, 4, 0xfffa3942u);
        ORV_MD5_STEP_H(d, a, b, c, x8, 11, 0x8771f681u);
        ORV_MD5_STEP_H(c, d, a, b, x11, 16, 0x6d9d6122u);
        ORV_MD5_STEP_H(b, c, d, a, x14, 23, 0xfde5380cu);
        ORV_MD5_STEP_H(a, b, c, d, x1, 4, 0xa4beea44u);
        ORV_MD5_STEP_H(d, a, b, c, x4, 11, 0x4bdecfa9u);
        ORV_MD5_STEP_H(c, d, a, b, x7, 16, 0xf6bb4b60u);
        ORV_MD5_STEP_H(b, c, d, a, x10, 23, 0xbebfbc70u);
        ORV_MD5_STEP_H(a, b, c, d, x13, 4, 0x289b7ec6u);
        ORV_MD5_STEP_H(d, a, b, c, x0, 11, 0xeaa127fau);
        ORV_MD5_STEP_H(c, d, a, b, x3, 16, 0xd4ef3085u);
        ORV_MD5_STEP_H(b, c, d, a, x6, 23, 0x04881d05u);
        ORV_MD5_STEP_H(a, b, c, d, x9, 4, 0xd9d4d039u);
        ORV_MD5_STEP_H(d, a, b, c, x12, 11, 0xe6db99e5u);
        ORV_MD5_STEP_H(c, d, a, b, x15, 16, 0x1fa27cf8u);
        ORV_MD5_STEP_H(b, c, d, a, x2, 23, 0xc4ac5665u);

        // Round 4
        ORV_MD5_STEP_I(a, b, c, d, x0, 6, 0xf4292244u);
        ORV_MD5_STEP_I(d, a, b, c, x7, 10, 0x432aff97u);
        ORV_MD5_STEP_I(c, d, a, b, x14, 15, 0xab9423a7u);
        ORV_MD5_STEP_I(b, c, d, a, x5, 21, 0xfc93a039u);
        ORV_MD5_STEP_I(a, b, c, d, x12, 6, 0x655b59c3u);
        ORV_MD5_STEP_I(d, a, b, c, x3, 10, 0x8f0ccc92u);
        ORV_MD5_STEP_I(c, d, a, b, x10, 15, 0xffeff47du);
        ORV_MD5_STEP_I(b, c, d, a, x1, 21, 0x85845dd1u);
        ORV_MD5_STEP_I(a, b, c, d, x8, 6, 0x6fa87e4fu);
        ORV_MD5_STEP_I(d, a, b, c, x15, 10, 0xfe2ce6e0u);
        ORV_MD5_STEP_I(c, d, a, b, x6, 15, 0xa3014314u);
        ORV_MD5_STEP_I(b, c, d, a, x13, 21, 0x4e0811a1u);
        ORV_MD5_STEP_I(a, b, c, d, x4, 6, 0xf7537e82u);
        ORV_MD5_STEP_I(d, a, b, c, x11, 10, 0xbd3af235u);
        ORV_MD5_STEP_I(c, d, a, b, x2, 15, 0x2ad7d2bbu);
        ORV_MD5_STEP_I(b, c, d, a, x9, 21, 0xeb86d391u);

        a += oldA;
        b += oldB;
        c += oldC;
        d += oldD;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

#undef ORV_MD5_STEP_F
#undef ORV_MD5_STEP_G
#undef ORV_MD5_STEP_H
#undef ORV_MD5_STEP_I

inline void storeLe32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

}  // namespace

Md5::Md5() : count_{0, 0}, buffer_{}, digest_{}, finalized_(false) {
    std::memcpy(state_, kInit, sizeof state_);
}

void Md5::update(const unsigned char* data, unsigned length) {
    finalized_ = false;
    if (length == 0) return;

    unsigned index = (count_[0] >> 3) & 0x3f;  // bytes already in the buffer
    // Bit count, with the carry into the high word.
    uint32_t bitsLow = static_cast<uint32_t>(length) << 3;
    count_[0] += bitsLow;
    if (count_[0] < bitsLow) ++count_[1];
    count_[1] += static_cast<uint32_t>(length) >> 29;

    unsigned firstPart = 64 - index;
    unsigned i = 0;
    if (length >= firstPart) {
        std::memcpy(&buffer_[index], data, firstPart);
        compressBlocks(state_, buffer_, 1);
        // Whole blocks straight from the caller's bytes, without copying them first.
        const unsigned wholeBlocks = (length - firstPart) / 64;
        compressBlocks(state_, &data[firstPart], wholeBlocks);
        i = firstPart + wholeBlocks * 64;
        index = 0;
    }
    std::memcpy(&buffer_[index], &data[i], length - i);
}

void Md5::update(std::istream& stream) {
    if (!stream.good()) return;
    char piece[kReadPiece];
    while (!stream.eof()) {
        stream.read(piece, kReadPiece);
        std::streamsize got = stream.gcount();
        if (got > 0)
            update(reinterpret_cast<const unsigned char*>(piece), static_cast<unsigned>(got));
        // A read error before the end stops here; the digest of what was read then won't match.
        if (stream.bad() || (stream.fail() && !stream.eof())) break;
    }
    stream.clear();
}

std::string Md5::hexdigest() {
    if (!finalized_) finalize();
    static const char kHex[] = "0123456789abcdef";
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i) {
        text[2 * i] = kHex[digest_[i] >> 4];
        text[2 * i + 1] = kHex[digest_[i] & 0x0f];
    }
    return text;
}

void Md5::finalize() {
    // Work on the side: the running state stays as it was, so more data may follow.
    uint32_t savedState[4];
    uint32_t savedCount[2];
    unsigned char savedBuffer[64];
    std::memcpy(savedState, state_, sizeof state_);
    std::memcpy(savedCount, count_, sizeof count_);
    std::memcpy(savedBuffer, buffer_, sizeof buffer_);

    unsigned char bits[8];
    storeLe32(bits, count_[0]);
    storeLe32(bits + 4, count_[1]);

    static const unsigned char kPadding[64] = {0x80};
    unsigned index = (count_[0] >> 3) & 0x3f;
    unsigned padLength = index < 56 ? 56 - index : 120 - index;
    update(kPadding, padLength);
    update(bits, 8);

    for (int i = 0; i < 4; ++i) storeLe32(&digest_[4 * i], state_[i]);

    std::memcpy(state_, savedState, sizeof state_);
    std::memcpy(count_, savedCount, sizeof count_);
    std::memcpy(buffer_, savedBuffer, sizeof buffer_);
    finalized_ = true;
}

namespace {

std::string asciiLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

bool digestMatches(std::string computedHex, std::string expectedMd5) {
    return asciiLower(std::move(computedHex)) == asciiLower(std::move(expectedMd5));
}

bool verifyFile(std::string path, std::string expectedMd5, const VerifyStatus& status) {
    if (status) status(path);
    std::FILE* file = platform::openFile(path, "rb");
    if (!file) {
        if (status) status("");
        return false;
    }
    // Read in large pieces straight into the digest: no second buffer in between.
    std::setvbuf(file, nullptr, _IONBF, 0);
    std::vector<unsigned char> piece(kFileBufferSize);
    Md5 md5;
    size_t got = 0;
    while ((got = std::fread(piece.data(), 1, piece.size(), file)) > 0) {
        md5.update(piece.data(), static_cast<unsigned>(got));
    }
    // A read error before the end leaves a digest that does not match.
    std::fclose(file);
    if (status) status("");
    return digestMatches(md5.hexdigest(), std::move(expectedMd5));
}

std::optional<bool> verifyFileUnlessStopped(const std::string& path, const std::string& expectedMd5,
                                            const StopReading& stop) {
    std::FILE* file = platform::openFile(path, "rb");
    if (!file) return false;
    std::setvbuf(file, nullptr, _IONBF, 0);
    std::vector<unsigned char> chunk(kFileBufferSize);
    Md5 md5;
    for (;;) {
        if (stop && stop()) {
            std::fclose(file);
            return std::nullopt;
        }
        const size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
        if (got > 0) md5.update(chunk.data(), static_cast<unsigned>(got));
        // The end, or a read error: a digest of what was read does not match then.
        if (got < chunk.size()) break;
    }
    std::fclose(file);
    return digestMatches(md5.hexdigest(), expectedMd5);
}
