/*
 * Turns public key text and a four-line signature file into a verdict on a manifest. Keys and
 * signatures go through one exact-length base64 decoder, and the key id inside the signature picks
 * the public key. Verification then runs in a fixed order: the signature over the manifest, the
 * global signature over that signature plus the trusted comment, and last the comment's fields, so
 * it reads a timestamp or expiry only from text the key has signed. The first failing step decides
 * the verdict.
 */
#include "update/manifest_signature.h"

#include <sodium.h>

#include <cstring>

namespace {

constexpr size_t kAlgorithmBytes = 2;
constexpr size_t kKeyIdBytes = 8;
constexpr size_t kPublicKeyBytes = kAlgorithmBytes + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES;
constexpr size_t kSignatureLineBytes = kAlgorithmBytes + kKeyIdBytes + crypto_sign_BYTES;
constexpr size_t kPrehashBytes = crypto_generichash_BYTES_MAX;  // BLAKE2b-512

const char kUntrustedPrefix[] = "untrusted comment: ";
const char kTrustedPrefix[] = "trusted comment: ";
const char kTimestampField[] = "timestamp:";
const char kExpiresField[] = "expires:";

static_assert(crypto_generichash_BYTES_MAX == 64, "the prehash is BLAKE2b-512");

// A text shorter than the prefix compares unequal, so no length check is needed first.
bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string trimBlanks(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Standard base64 (with padding) of exactly `size` bytes; anything else fails.
bool decodeExactly(const std::string& text, unsigned char* out, size_t size) {
    // A longer text cannot decode to `size` bytes; refusing it early bounds the work.
    if (text.empty() || text.size() > (size + 2) / 3 * 4) return false;
    size_t length = 0;
    // The null ignore set makes blanks inside the text an error, and the null end pointer makes
    // leftover characters one. For 42 bytes the length limit above is (42 + 2) / 3 * 4 = 56
    // characters.
    if (sodium_base642bin(out, size, text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return false;
    }
    // Shorter base64 decodes without error, so the length must be compared before the caller reads
    // the whole buffer.
    return length == size;
}

// Splits the signature file into its lines; false unless there are exactly four (a final line
// end is optional, "\r\n" is taken like "\n").
bool splitLines(const std::string& text, std::string lines[4]) {
    size_t start = 0;
    int count = 0;
    while (start < text.size()) {
        // Text remains after the fourth line, be it only an empty line. One final "\n" does not
        // get here, because start then equals the text's size.
        if (count == 4) return false;
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines[count++] = std::move(line);
        start = end + 1;
    }
    return count == 4;
}

enum class FieldValue { Absent, Number, Malformed };

// The first field `name` ("timestamp:", "expires:") of a trusted comment, where a field starts
// the text or follows a tab, and its value, which must be 1 to 18 decimal digits up to the next
// tab or the end.
FieldValue commentField(const std::string& comment, const char* name, int64_t* value) {
    const size_t nameLength = std::strlen(name);
    size_t at = 0;
    while ((at = comment.find(name, at)) != std::string::npos) {
        // A match inside other text is skipped: in "xtimestamp:5\ttimestamp:7" the match at 1
        // follows an 'x', so the search goes on to the one at 13 and yields 7.
        if (at == 0 || comment[at - 1] == '\t') break;
        at += nameLength;
    }
    if (at == std::string::npos) return FieldValue::Absent;
    size_t position = at + nameLength;
    int64_t number = 0;
    int digits = 0;
    while (position < comment.size() && comment[position] >= '0' && comment[position] <= '9') {
        // 18 digits always fit into 63 bits.
        if (++digits > 18) return FieldValue::Malformed;
        number = number * 10 + (comment[position] - '0');
        ++position;
    }
    if (digits == 0) return FieldValue::Malformed;
    // Digits must run up to a tab or the end, so "12s" is malformed. A later field of the same
    // name is not tried, and the output is left untouched.
    if (position < comment.size() && comment[position] != '\t') return FieldValue::Malformed;
    *value = number;
    return FieldValue::Number;
}

}  // namespace

bool parseReleaseKeys(const std::string& list, std::vector<ReleaseKey>* keys) {
    keys->clear();
    size_t start = 0;
    // The bound includes the size itself, so an empty list or a trailing ';' gives one last empty
    // entry, which is skipped. Start then passes the size and the loop ends.
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        const std::string entry = trimBlanks(list.substr(start, end - start));
        start = end + 1;
        if (entry.empty()) continue;
        unsigned char bytes[kPublicKeyBytes];
        if (!decodeExactly(entry, bytes, sizeof bytes)) return false;
        // Keys carry only the "Ed" mark; "ED" is accepted solely in signatures, where it selects
        // the prehashed form.
        if (bytes[0] != 'E' || bytes[1] != 'd') return false;
        ReleaseKey key;
        std::memcpy(key.keyId.data(), bytes + kAlgorithmBytes, kKeyIdBytes);
        std::memcpy(key.publicKey.data(), bytes + kAlgorithmBytes + kKeyIdBytes,
                    crypto_sign_PUBLICKEYBYTES);
        keys->push_back(key);
    }
    return true;
}

bool trustedCommentTimestamp(const std::string& comment, int64_t* timestamp) {
    return commentField(comment, kTimestampField, timestamp) == FieldValue::Number;
}

ExpiryField trustedCommentExpiry(const std::string& comment, int64_t* expires) {
    switch (commentField(comment, kExpiresField, expires)) {
        case FieldValue::Absent:
            return ExpiryField::Absent;
        case FieldValue::Number:
            return ExpiryField::Present;
        case FieldValue::Malformed:
            break;
    }
    return ExpiryField::Malformed;
}

SignatureVerdict verifyManifestSignature(const std::string& manifest,
                                         const std::string& signatureFile,
                                         const std::vector<ReleaseKey>& keys) {
    // The verdict starts as Malformed, so the bare returns below report a file that does not
    // parse.
    SignatureVerdict verdict;
    // A negative result is the only failure; libsodium returns 1 when it was already initialised,
    // so repeated calls are fine.
    if (sodium_init() < 0) {
        verdict.check = SignatureCheck::NoCrypto;
        return verdict;
    }
    if (signatureFile.size() > static_cast<size_t>(kMaxSignatureBytes)) return verdict;
    std::string lines[4];
    if (!splitLines(signatureFile, lines)) return verdict;
    // Of the first line only the prefix is checked. The rest of it is covered by neither signature
    // and is not used.
    if (!startsWith(lines[0], kUntrustedPrefix) || !startsWith(lines[2], kTrustedPrefix)) {
        return verdict;
    }
    unsigned char signature[kSignatureLineBytes];
    unsigned char globalSignature[crypto_sign_BYTES];
    if (!decodeExactly(lines[1], signature, sizeof signature) ||
        !decodeExactly(lines[3], globalSignature, sizeof globalSignature)) {
        return verdict;
    }
    const bool prehashed = signature[0] == 'E' && signature[1] == 'D';
    const bool pure = signature[0] == 'E' && signature[1] == 'd';
    if (!prehashed && !pure) return verdict;

    const ReleaseKey* key = nullptr;
    // The first key with a matching id is the only one tried. If two keys share an id, the later
    // one has no effect.
    for (const ReleaseKey& candidate : keys) {
        if (std::memcmp(candidate.keyId.data(), signature + kAlgorithmBytes, kKeyIdBytes) == 0) {
            key = &candidate;
            break;
        }
    }
    if (!key) {
        verdict.check = SignatureCheck::UnknownKey;
        return verdict;
    }

    const unsigned char* fileSignature = signature + kAlgorithmBytes + kKeyIdBytes;
    const auto* manifestBytes = reinterpret_cast<const unsigned char*>(manifest.data());
    int fileCheck;
    // The algorithm mark decides which bytes were signed: the 64-byte digest for "ED", the
    // manifest itself for "Ed". Checking the other form would fail for a genuine signature.
    if (prehashed) {
        unsigned char digest[kPrehashBytes];
        crypto_generichash(digest, sizeof digest, manifestBytes, manifest.size(), nullptr, 0);
        fileCheck = crypto_sign_verify_detached(fileSignature, digest, sizeof digest,
                                                key->publicKey.data());
    } else {
        fileCheck = crypto_sign_verify_detached(fileSignature, manifestBytes, manifest.size(),
                                                key->publicKey.data());
    }
    if (fileCheck != 0) {
        verdict.check = SignatureCheck::BadSignature;
        return verdict;
    }

    // The global signature covers the file's signature and the trusted comment together, so
    // neither can be swapped for another release's.
    const std::string comment = lines[2].substr(std::strlen(kTrustedPrefix));
    std::string globalMessage(reinterpret_cast<const char*>(fileSignature), crypto_sign_BYTES);
    globalMessage += comment;
    if (crypto_sign_verify_detached(globalSignature,
                                    reinterpret_cast<const unsigned char*>(globalMessage.data()),
                                    globalMessage.size(), key->publicKey.data()) != 0) {
        verdict.check = SignatureCheck::BadComment;
        return verdict;
    }
    int64_t timestamp = 0;
    // The timestamp is judged before the expiry, so a comment with faults in both reports
    // MissingTimestamp. A malformed timestamp gives the same result as an absent one.
    if (!trustedCommentTimestamp(comment, &timestamp)) {
        verdict.check = SignatureCheck::MissingTimestamp;
        return verdict;
    }
    int64_t expires = 0;
    switch (trustedCommentExpiry(comment, &expires)) {
        case ExpiryField::Absent:
            break;
        case ExpiryField::Present:
            // Setting this before the verdict is Valid is harmless, as no later step can fail. The
            // number is only passed on, not compared with a clock here.
            verdict.expires = expires;
            break;
        case ExpiryField::Malformed:
            verdict.check = SignatureCheck::BadExpiry;
            return verdict;
    }
    verdict.check = SignatureCheck::Valid;
    verdict.timestamp = timestamp;
    return verdict;
}
