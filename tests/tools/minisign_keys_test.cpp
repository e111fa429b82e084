/*
 * Checks the minisign key and signature formats byte by byte, in both directions. Keys are
 * generated or taken from a minisign sample, written as text, decoded to raw bytes, altered at
 * fixed offsets and encoded again for the parser. Reading a key has two stages that the tests keep
 * apart: parseSecretKeyFile judges form and limits, then unlockSecretKey judges the password and
 * the key's integrity. Signatures are verified with libsodium directly, so the writer is not
 * checked against its own code.
 */
#include "tools/minisign_keys.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/minisign_signature.h"

namespace {

// The smallest limits libsodium allows: an encrypted key unlocks in milliseconds.
const KdfLimits kCheap{32768, 16777216};

// A key written by minisign 0.11 with -W (unencrypted; it leaves the checksum zero), and its
// public key line.
const char kMinisignUnencrypted[] =
    "untrusted comment: minisign encrypted secret key\n"
    "RWQAAEIyAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAUDa2giwwW0Y0qJUKAAIH20"
    "Dt"
    "L5qC7vY14Rf6NxAiVoI9iCbCkq9HESeoAwfiBCUDfrootU2maj47VqldY4WDuA0in30NM81zAAAAAAAAAAAAAAAAAAAAAA"
    "AA"
    "AAAAAAAAAAAAAAAAAAA=\n";
const char kMinisignUnencryptedPublic[] =
    "RWRQNraCLDBbRieoAwfiBCUDfrootU2maj47VqldY4WDuA0in30NM81z";

// Lines count from 0, so 1 is the payload under the untrusted comment and 3 is a signature file's
// second signature. The asked-for line must exist. Bad base64 is recorded as a test failure, but
// the function still returns what was decoded.
std::vector<unsigned char> decodeLine(const std::string& text, size_t line) {
    size_t start = 0;
    for (size_t i = 0; i < line; ++i) start = text.find('\n', start) + 1;
    std::string base64 = text.substr(start, text.find('\n', start) - start);
    // Base64 text is longer than the bytes it holds, so its own length is always room enough; the
    // real size is set after decoding.
    std::vector<unsigned char> bytes(base64.size());
    size_t size = 0;
    EXPECT_EQ(sodium_base642bin(bytes.data(), bytes.size(), base64.data(), base64.size(), nullptr,
                                &size, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    bytes.resize(size);
    return bytes;
}

std::string keyFile(const std::vector<unsigned char>& bytes) {
    return "untrusted comment: k\n" + base64Encode(bytes.data(), bytes.size()) + "\n";
}

// A null password writes an unencrypted key, while a pointer to an empty string would still ask
// for encryption. The result is an ordinary string copied out of the secret buffer, so pass only
// keys generated for a test.
std::string written(const SigningKey& key, const std::string* password,
                    const KdfLimits& limits = kCheap) {
    platform::SecretBuffer text(kSecretKeyTextBytes);
    EXPECT_TRUE(secretKeyFileText(
        key, password ? std::optional<std::string_view>(*password) : std::nullopt, limits, text));
    return std::string(text.view());
}

TEST(MinisignKeys, WrittenKeysUnlockToTheSameKey) {
    const std::string password = "secret words";
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "unencrypted");
        SigningKey key;
        generateSigningKey(key);
        SecretKeyFile file;
        ASSERT_EQ(parseSecretKeyFile(written(key, encrypted ? &password : nullptr), file),
                  KeyFileCheck::Ok);
        EXPECT_EQ(file.encrypted, encrypted);
        SigningKey unlocked;
        // The password is passed for the unencrypted key too, where it must make no difference.
        ASSERT_EQ(unlockSecretKey(file, password, unlocked), KeyFileCheck::Ok);
        EXPECT_EQ(unlocked.keyId, key.keyId);
        EXPECT_EQ(unlocked.secretKey, key.secretKey);
        if (encrypted) {
            // One letter short of the real password: a prefix must not unlock the key. The empty
            // password is tried as well, since for an encrypted key it must count as wrong and not
            // as absent.
            EXPECT_EQ(unlockSecretKey(file, "secret word", unlocked), KeyFileCheck::WrongPassword);
            EXPECT_EQ(unlockSecretKey(file, "", unlocked), KeyFileCheck::WrongPassword);
        }
    }
}

TEST(MinisignKeys, PublicKeyFileNamesTheKeyIdAsMinisignPrintsIt) {
    SigningKey key;
    // The id is stored lowest byte first but printed as one hexadecimal number, highest byte
    // first: stored 50 36 ... 5b 46 prints as 465B...3650.
    key.keyId = {0x50, 0x36, 0xb6, 0x82, 0x2c, 0x30, 0x5b, 0x46};
    EXPECT_EQ(keyIdText(key.keyId), "465B302C82B63650");
    std::string text = publicKeyFileText(key);
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "untrusted comment: minisign public key 465B302C82B63650");
    std::vector<unsigned char> bytes = decodeLine(text, 1);
    // 2 bytes of algorithm, 8 of key id and 32 of public key make 42.
    ASSERT_EQ(bytes.size(), 42u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 2), "Ed");
    EXPECT_TRUE(std::equal(key.keyId.begin(), key.keyId.end(), bytes.begin() + 2));
}

TEST(MinisignKeys, ReadsMinisignsUnencryptedKey) {
    SecretKeyFile file;
    ASSERT_EQ(parseSecretKeyFile(kMinisignUnencrypted, file), KeyFileCheck::Ok);
    EXPECT_FALSE(file.encrypted);
    SigningKey key;
    ASSERT_EQ(unlockSecretKey(file, "", key), KeyFileCheck::Ok);
    // The expected line comes from minisign itself, so this catches an error that writer and
    // reader share and that a round trip would miss.
    EXPECT_EQ(publicKeyBase64(key), kMinisignUnencryptedPublic);
    EXPECT_EQ(keyIdText(key.keyId), "465B302C82B63650");
}

TEST(MinisignKeys, RefusesMalformedAndForeignKeyFiles) {
    SigningKey key;
    generateSigningKey(key);
    std::vector<unsigned char> good = decodeLine(written(key, nullptr), 1);
    // Overwrites the two-byte algorithm mark at the given offset in a copy of the good key. The
    // marks stand at 0 (signature), 2 (key derivation) and 4 (checksum), and the rest stays valid,
    // so a refusal can only come from the mark.
    auto changed = [&](size_t at, const char* bytes) {
        std::vector<unsigned char> copy = good;
        copy[at] = static_cast<unsigned char>(bytes[0]);
        copy[at + 1] = static_cast<unsigned char>(bytes[1]);
        return keyFile(copy);
    };
    std::string base64 = base64Encode(good.data(), good.size());
    struct Case {
        const char* what;
        std::string text;
        KeyFileCheck expected;
    };
    // Malformed means the text does not have the form of a key file; Unsupported means the form is
    // right but names an algorithm not handled. The last two rows are accepted variations: CRLF
    // line ends, and a payload line that simply stops.
    const Case cases[] = {
        {"empty", "", KeyFileCheck::Malformed},
        {"comment only", "untrusted comment: k\n", KeyFileCheck::Malformed},
        {"no comment line", base64 + "\n" + base64 + "\n", KeyFileCheck::Malformed},
        {"not base64", "untrusted comment: k\n" + base64.substr(0, 20) + "!" + base64.substr(21),
         KeyFileCheck::Malformed},
        {"one byte short", keyFile(std::vector<unsigned char>(good.begin(), good.end() - 1)),
         KeyFileCheck::Malformed},
        {"trailing text", "untrusted comment: k\n" + base64 + "AAAA\n", KeyFileCheck::Malformed},
        {"public key file", publicKeyFileText(key), KeyFileCheck::Malformed},
        {"signature algorithm", changed(0, "EX"), KeyFileCheck::Unsupported},
        {"key derivation", changed(2, "Ar"), KeyFileCheck::Unsupported},
        {"checksum algorithm", changed(4, "SH"), KeyFileCheck::Unsupported},
        {"lines ending CRLF", "untrusted comment: k\r\n" + base64 + "\r\n", KeyFileCheck::Ok},
        {"no final line end", "untrusted comment: k\n" + base64, KeyFileCheck::Ok},
    };
    for (const Case& c : cases) {
        SecretKeyFile file;
        EXPECT_EQ(parseSecretKeyFile(c.text, file), c.expected) << c.what;
    }
}

TEST(MinisignKeys, DerivationLimitsAboveTheMostAllowedAreRefusedBeforeAnyDerivation) {
    SigningKey key;
    generateSigningKey(key);
    const std::string password = "secret words";
    std::vector<unsigned char> good = decodeLine(written(key, &password), 1);
    // Writes both limits lowest byte first over the good key: opslimit in bytes 38 to 45, memlimit
    // in 46 to 53. For 32768 (0x8000) byte 39 becomes 0x80 and the other seven are 0.
    auto withLimits = [&](uint64_t opslimit, uint64_t memlimit) {
        std::vector<unsigned char> bytes = good;
        for (int i = 0; i < 8; ++i) {
            bytes[38 + static_cast<size_t>(i)] = static_cast<unsigned char>(opslimit >> (8 * i));
            bytes[46 + static_cast<size_t>(i)] = static_cast<unsigned char>(memlimit >> (8 * i));
        }
        return keyFile(bytes);
    };
    const uint64_t ops = KdfLimits::kMaxOpslimit;
    const uint64_t mem = KdfLimits::kMaxMemlimit;
    struct Case {
        const char* what;
        uint64_t opslimit;
        uint64_t memlimit;
        KeyFileCheck expected;
    };
    // The rows with "more" exceed one limit by 1 while the other stands exactly at its maximum, so
    // each limit is shown to be checked by itself. UINT64_MAX would show a check that overflows.
    const Case cases[] = {
        {"what keygen and minisign write", 33554432, 1073741824, KeyFileCheck::Ok},
        {"the cheapest", 32768, 16777216, KeyFileCheck::Ok},
        {"one operation more", ops + 1, mem, KeyFileCheck::LimitsTooHigh},
        {"one byte more", ops, mem + 1, KeyFileCheck::LimitsTooHigh},
        {"memlimit 2^40", 32768, uint64_t{1} << 40, KeyFileCheck::LimitsTooHigh},
        {"opslimit 2^40", uint64_t{1} << 40, 16777216, KeyFileCheck::LimitsTooHigh},
        {"both at their largest", UINT64_MAX, UINT64_MAX, KeyFileCheck::LimitsTooHigh},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SecretKeyFile file;
        EXPECT_EQ(parseSecretKeyFile(withLimits(c.opslimit, c.memlimit), file), c.expected);
        // The limits must be readable even from a refused file, so that a caller can name them in
        // its message.
        EXPECT_EQ(secretKeyLimits(file).opslimit, c.opslimit);
        EXPECT_EQ(secretKeyLimits(file).memlimit, c.memlimit);
        // Accepted rows stop here because unlocking would really run the derivation, which for the
        // first row means 1 GiB of memory.
        if (c.expected == KeyFileCheck::Ok) continue;
        // Unlocking refuses it too, before the derivation would allocate memlimit bytes or run
        // opslimit steps (a derivation would end in KdfFailed or WrongPassword).
        SigningKey unlocked;
        EXPECT_EQ(unlockSecretKey(file, password, unlocked), KeyFileCheck::LimitsTooHigh);
    }
    // Unencrypted keys carry no limits that count.
    SecretKeyFile plain;
    std::vector<unsigned char> bytes = decodeLine(written(key, nullptr), 1);
    // Sets bytes 38 to 53, so both limits read as UINT64_MAX, a value refused above for an
    // encrypted key.
    std::fill(bytes.begin() + 38, bytes.begin() + 54, 0xFF);
    EXPECT_EQ(parseSecretKeyFile(keyFile(bytes), plain), KeyFileCheck::Ok);
}

TEST(MinisignKeys, DamagedUnencryptedKeyIsRefused) {
    SigningKey key;
    generateSigningKey(key);
    std::vector<unsigned char> good = decodeLine(written(key, nullptr), 1);
    struct Case {
        const char* what;
        size_t at;          // byte flipped
        bool zeroChecksum;  // as minisign -W writes
    };
    // The offsets fall in different fields of the 158 bytes: seed 62 to 93, public half 94 to 125,
    // checksum 126 to 157. In the last row the checksum is zeroed and cannot show the damage, so
    // the public half has to be found not to belong to the seed.
    const Case cases[] = {{"seed", 70, false},
                          {"public half", 110, false},
                          {"checksum", 130, false},
                          {"public half, no checksum", 110, true}};
    for (const Case& c : cases) {
        std::vector<unsigned char> bytes = good;
        if (c.zeroChecksum) std::fill(bytes.begin() + 126, bytes.end(), 0);
        bytes[c.at] ^= 0x01;
        SecretKeyFile file;
        // Parsing still succeeds, since the form is intact; the damage is found only on unlocking.
        ASSERT_EQ(parseSecretKeyFile(keyFile(bytes), file), KeyFileCheck::Ok) << c.what;
        SigningKey unlocked;
        EXPECT_EQ(unlockSecretKey(file, "", unlocked), KeyFileCheck::Damaged) << c.what;
    }
}

TEST(MinisignSignature, BothSignaturesHoldAndTheTrustedCommentIsTheReleases) {
    SigningKey key;
    generateSigningKey(key);
    const std::string content = "{\"ver\" : \"1.0\"}\n";
    std::string comment = releaseTrustedComment(1700000000, "OrvDownload.json");
    EXPECT_EQ(comment, "timestamp:1700000000\tfile:OrvDownload.json");
    std::string text = signatureFileText(key, content, comment, "signature from a test");

    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "untrusted comment: signature from a test");
    EXPECT_EQ(lines[2], "trusted comment: " + comment);
    std::vector<unsigned char> signature = decodeLine(text, 1);
    std::vector<unsigned char> global = decodeLine(text, 3);
    // The first signature line holds 2 bytes of algorithm, 8 of key id and 64 of signature, 74 in
    // all. The global one is a bare 64-byte signature.
    ASSERT_EQ(signature.size(), 74u);
    ASSERT_EQ(global.size(), 64u);
    EXPECT_EQ(std::string(signature.begin(), signature.begin() + 2), "ED");
    EXPECT_TRUE(std::equal(key.keyId.begin(), key.keyId.end(), signature.begin() + 2));

    // An Ed25519 secret key in libsodium is the 32-byte seed followed by the 32-byte public key.
    const unsigned char* publicKey = key.secretKey.data() + 32;
    unsigned char digest[64];
    // "ED" marks a prehashed signature: what is signed is the 64-byte BLAKE2b digest of the
    // content and not the content itself.
    crypto_generichash(digest, sizeof digest,
                       reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                       nullptr, 0);
    EXPECT_EQ(crypto_sign_verify_detached(signature.data() + 10, digest, 64, publicKey), 0);
    // The global signature covers the 64 signature bytes followed by the comment's text without
    // its "trusted comment: " label. This binds the comment to one signature, so it cannot be
    // moved to another file.
    std::vector<unsigned char> signedComment(signature.begin() + 10, signature.end());
    signedComment.insert(signedComment.end(), comment.begin(), comment.end());
    EXPECT_EQ(crypto_sign_verify_detached(global.data(), signedComment.data(), signedComment.size(),
                                          publicKey),
              0);
    // One flipped bit must make the check fail, which shows that the success above depends on the
    // digest.
    digest[0] ^= 1;
    EXPECT_NE(crypto_sign_verify_detached(signature.data() + 10, digest, 64, publicKey), 0);
}

}  // namespace
