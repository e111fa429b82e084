/*
 * Reads, unlocks, creates and writes Ed25519 keys in minisign's text formats, with libsodium doing
 * the cryptography. A secret key is one block of 158 bytes at fixed offsets, shown as a base64
 * line under a comment line. Loading goes through parseSecretKeyFile, which decodes and classifies
 * the block, and then unlockSecretKey, which decrypts and verifies it; secretKeyFileText builds
 * the same block in the other direction. The destructors wipe the key bytes, and working copies on
 * the stack are wiped by hand.
 */
#include "tools/minisign_keys.h"

#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <cstdint>

namespace {

// Layout of the decoded secret key line.
constexpr size_t kSigAlgAt = 0;
// Each offset is the previous one plus that field's size: three 2-byte tags, a 32-byte salt up to
// 38, two 8-byte limits up to 54, an 8-byte key id up to 62, a 64-byte key up to 126 and a 32-byte
// checksum up to 158.
constexpr size_t kKdfAlgAt = 2;
constexpr size_t kChkAlgAt = 4;
constexpr size_t kSaltAt = 6;
constexpr size_t kOpsAt = 38;
constexpr size_t kMemAt = 46;
constexpr size_t kKeyIdAt = 54;  // start of the encrypted part
constexpr size_t kSecretAt = 62;
constexpr size_t kChecksumAt = 126;
constexpr size_t kEncryptedBytes = 104;  // key id + secret key + checksum
constexpr size_t kFileBytes = 158;
static_assert(kChecksumAt + 32 == kFileBytes, "secret key layout");
static_assert(kKeyIdAt + kEncryptedBytes == kFileBytes, "secret key layout");

const char kCommentPrefix[] = "untrusted comment: ";

void initSodium() {
    // Idempotent and thread-safe; it only fails when no random source exists.
    if (sodium_init() < 0) abort();
}

// Starts with the highest byte, so the first byte ends up lowest: 00 01 followed by six zero bytes
// gives 256. Shifting makes the result independent of the machine's byte order.
uint64_t loadLe64(const unsigned char* p) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
    return value;
}

void storeLe64(unsigned char* p, uint64_t value) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The first two lines of a key file, without their line ends, as views into `text`. False when
// it has fewer than two lines.
bool firstTwoLines(std::string_view text, std::string_view& first, std::string_view& second) {
    std::string_view found[2];
    size_t start = 0;
    for (std::string_view& line : found) {
        // An empty text fails at once. After a last line without a line end, `start` lies past the
        // end, so asking for one more line fails too.
        if (start >= text.size()) return false;
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        start = end + 1;
    }
    first = found[0];
    second = found[1];
    return true;
}

// Decodes exactly `size` bytes from the whole of `text`.
bool base64Decode(std::string_view text, unsigned char* bytes, size_t size) {
    size_t decoded = 0;
    const char* end = nullptr;
    // With `end` given, the decoder stops at the first character that is not base64 and may still
    // report success. The return below therefore also demands that the whole line was used and the
    // size is exact.
    if (sodium_base642bin(bytes, size, text.data(), text.size(), nullptr, &decoded, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return false;
    }
    return decoded == size && end == text.data() + text.size();
}

// BLAKE2b-256 of the signature algorithm, the key id and the secret key.
void keyChecksum(const unsigned char* sigAlg, const unsigned char* keyId,
                 const unsigned char* secretKey, unsigned char* checksum) {
    // The three parts are hashed as one run of 2 + 8 + 64 bytes, in this order; the same order has
    // to be used for making and for checking a key.
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, 32);
    crypto_generichash_update(&state, sigAlg, 2);
    crypto_generichash_update(&state, keyId, 8);
    crypto_generichash_update(&state, secretKey, 64);
    crypto_generichash_final(&state, checksum, 32);
}

// The limits come from the file, so they are bounded before any memory or time is spent on them.
// The SIZE_MAX test matters where size_t has 32 bits, as the memory limit is cast to it later.
bool limitsAllowed(const unsigned char* bytes) {
    const uint64_t memlimit = loadLe64(bytes + kMemAt);
    return loadLe64(bytes + kOpsAt) <= KdfLimits::kMaxOpslimit &&
           memlimit <= KdfLimits::kMaxMemlimit && memlimit <= SIZE_MAX;
}

// XORs the key id, secret key and checksum with the scrypt stream of the password. The limits
// must be allowed (limitsAllowed).
bool applyPasswordStream(unsigned char* bytes, std::string_view password) {
    // XOR undoes itself, so this one function both encrypts and decrypts. The salt and limits are
    // read from the block and must be in place before the call; on failure the block is unchanged.
    unsigned char stream[kEncryptedBytes];
    if (crypto_pwhash_scryptsalsa208sha256(stream, sizeof stream, password.data(), password.size(),
                                           bytes + kSaltAt, loadLe64(bytes + kOpsAt),
                                           static_cast<size_t>(loadLe64(bytes + kMemAt))) != 0) {
        sodium_memzero(stream, sizeof stream);
        return false;
    }
    for (size_t i = 0; i < kEncryptedBytes; ++i) bytes[kKeyIdAt + i] ^= stream[i];
    sodium_memzero(stream, sizeof stream);
    return true;
}

}  // namespace

SigningKey::~SigningKey() {
    sodium_memzero(secretKey.data(), secretKey.size());
}

SecretKeyFile::~SecretKeyFile() {
    sodium_memzero(bytes.data(), bytes.size());
}

std::string base64Encode(const unsigned char* bytes, size_t size) {
    // The encoded length includes a terminating zero, which strlen cuts off again below.
    std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(&text[0], text.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Decoding needs no password; this only tells whether one is needed. The limits are checked only
// for an encrypted key, and `file` keeps its decoded bytes when they are too high.
KeyFileCheck parseSecretKeyFile(std::string_view text, SecretKeyFile& file) {
    initSodium();
    std::string_view comment;
    std::string_view line;
    if (!firstTwoLines(text, comment, line) ||
        comment.substr(0, sizeof kCommentPrefix - 1) != kCommentPrefix) {
        return KeyFileCheck::Malformed;
    }
    if (!base64Decode(line, file.bytes.data(), file.bytes.size())) {
        return KeyFileCheck::Malformed;
    }
    const unsigned char* b = file.bytes.data();
    if (std::memcmp(b + kSigAlgAt, "Ed", 2) != 0 || std::memcmp(b + kChkAlgAt, "B2", 2) != 0) {
        return KeyFileCheck::Unsupported;
    }
    if (std::memcmp(b + kKdfAlgAt, "Sc", 2) == 0) {
        file.encrypted = true;
        if (!limitsAllowed(b)) return KeyFileCheck::LimitsTooHigh;
    } else if (b[kKdfAlgAt] == 0 && b[kKdfAlgAt + 1] == 0) {
        file.encrypted = false;
    } else {
        return KeyFileCheck::Unsupported;
    }
    return KeyFileCheck::Ok;
}

KdfLimits secretKeyLimits(const SecretKeyFile& file) {
    KdfLimits limits;
    limits.opslimit = loadLe64(file.bytes.data() + kOpsAt);
    limits.memlimit = loadLe64(file.bytes.data() + kMemAt);
    return limits;
}

// Works on a copy, so `file` stays encrypted and can be tried again with another password. `key`
// is written only after every check has passed.
KeyFileCheck unlockSecretKey(const SecretKeyFile& file, std::string_view password,
                             SigningKey& key) {
    initSodium();
    if (file.encrypted && !limitsAllowed(file.bytes.data())) return KeyFileCheck::LimitsTooHigh;
    SecretKeyFile plain = file;
    unsigned char* b = plain.bytes.data();
    if (file.encrypted && !applyPasswordStream(b, password)) return KeyFileCheck::KdfFailed;

    unsigned char checksum[32];
    // After a wrong password the block decrypts to noise and the checksum fails, which is how a
    // wrong password is noticed. For an unencrypted key the same mismatch can only mean damage.
    keyChecksum(b + kSigAlgAt, b + kKeyIdAt, b + kSecretAt, checksum);
    bool checksumHolds = sodium_memcmp(checksum, b + kChecksumAt, 32) == 0;
    sodium_memzero(checksum, sizeof checksum);
    // minisign -W (0.11) leaves an unencrypted key's checksum zero; the public half still has to
    // be the one the seed gives.
    bool noChecksum = !file.encrypted && sodium_is_zero(b + kChecksumAt, 32);
    if (!checksumHolds && !noChecksum) {
        return file.encrypted ? KeyFileCheck::WrongPassword : KeyFileCheck::Damaged;
    }
    unsigned char publicKey[32];
    unsigned char secretKey[64];
    // libsodium's 64-byte secret key is the 32-byte seed followed by the public key. Deriving the
    // pair from the seed again shows whether the stored second half belongs to it.
    crypto_sign_seed_keypair(publicKey, secretKey, b + kSecretAt);
    bool consistent = sodium_memcmp(publicKey, b + kSecretAt + 32, 32) == 0;
    sodium_memzero(secretKey, sizeof secretKey);
    if (!consistent) return KeyFileCheck::Damaged;

    std::memcpy(key.keyId.data(), b + kKeyIdAt, 8);
    std::memcpy(key.secretKey.data(), b + kSecretAt, 64);
    return KeyFileCheck::Ok;
}

void generateSigningKey(SigningKey& key) {
    initSodium();
    randombytes_buf(key.keyId.data(), key.keyId.size());
    unsigned char publicKey[32];
    // The public key needs no storing of its own, as the last 32 bytes of the secret key hold it.
    crypto_sign_keypair(publicKey, key.secretKey.data());
}

bool secretKeyFileText(const SigningKey& key, std::optional<std::string_view> password,
                       const KdfLimits& limits, platform::SecretBuffer& text) {
    initSodium();
    text.clear();
    SecretKeyFile file;
    unsigned char* b = file.bytes.data();
    std::memcpy(b + kSigAlgAt, "Ed", 2);
    std::memcpy(b + kChkAlgAt, "B2", 2);
    std::memcpy(b + kKeyIdAt, key.keyId.data(), 8);
    std::memcpy(b + kSecretAt, key.secretKey.data(), 64);
    // The checksum has to be computed before encryption, because it covers the plain key and is
    // itself part of the encrypted bytes.
    keyChecksum(b + kSigAlgAt, b + kKeyIdAt, b + kSecretAt, b + kChecksumAt);
    if (password) {
        std::memcpy(b + kKdfAlgAt, "Sc", 2);
        // A fresh salt for each file makes the stream differ even when the password is the same.
        randombytes_buf(b + kSaltAt, 32);
        storeLe64(b + kOpsAt, limits.opslimit);
        storeLe64(b + kMemAt, limits.memlimit);
        if (!applyPasswordStream(b, *password)) return false;
    }
    // The base64 line is encoded in place, into the buffer: no other copy of it is made.
    const size_t encodedRoom = sodium_base64_ENCODED_LEN(kFileBytes, sodium_base64_VARIANT_ORIGINAL);
    // append and resize report failure when the text does not fit the buffer; each such exit
    // clears it, so no part of a secret line is left behind.
    if (!text.append(kCommentPrefix) ||
        !text.append(password ? "OrvPublish encrypted secret key\n"
                              : "OrvPublish unencrypted secret key\n")) {
        text.clear();
        return false;
    }
    const size_t lineAt = text.size();
    if (!text.resize(lineAt + encodedRoom)) {
        text.clear();
        return false;
    }
    sodium_bin2base64(text.data() + lineAt, encodedRoom, b, kFileBytes,
                      sodium_base64_VARIANT_ORIGINAL);
    // The room counts the terminating zero, which is no part of the line.
    if (!text.resize(lineAt + std::strlen(text.data() + lineAt)) || !text.append('\n')) {
        text.clear();
        return false;
    }
    return true;
}

// The 42 bytes are the 2-byte tag, the 8-byte key id and the 32-byte public half. As 42 divides by
// three, the base64 text has 56 characters and no padding.
std::string publicKeyBase64(const SigningKey& key) {
    unsigned char bytes[42];
    std::memcpy(bytes, "Ed", 2);
    std::memcpy(bytes + 2, key.keyId.data(), 8);
    std::memcpy(bytes + 10, key.secretKey.data() + 32, 32);
    return base64Encode(bytes, sizeof bytes);
}

std::string publicKeyFileText(const SigningKey& key) {
    return std::string(kCommentPrefix) + "minisign public key " + keyIdText(key.keyId) + "\n" +
           publicKeyBase64(key) + "\n";
}

// Prints the last byte first, as a little-endian number is read: an id of 01 followed by seven
// zero bytes gives "0000000000000001".
std::string keyIdText(const std::array<unsigned char, 8>& keyId) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 7; i >= 0; --i) {
        text += digits[keyId[static_cast<size_t>(i)] >> 4];
        text += digits[keyId[static_cast<size_t>(i)] & 0x0F];
    }
    return text;
}
