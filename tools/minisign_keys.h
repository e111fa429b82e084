// Signing keys in minisign's file formats, so a publisher can use keys made by minisign and
// minisign can use keys made here.
//   public key file:  "untrusted comment: ..." line, then base64 of "Ed" + key id (8) + key (32)
//   secret key file:  "untrusted comment: ..." line, then base64 of "Ed" + KDF ("Sc", or two zero
//                     bytes when unencrypted) + "B2" + salt (32) + opslimit (8, LE) + memlimit (8,
//                     LE)
//                     + [key id (8) + secret key (64) + checksum (32)], the bracket XORed with
//                     scrypt(password) when encrypted; checksum = BLAKE2b-256("Ed" + id + key).
// Read a secret key with parseSecretKeyFile, then unlockSecretKey (with the password when
// `encrypted`); make one with generateSigningKey and write it with secretKeyFileText and
// publicKeyFileText. Every function is thread-safe; failures are returned, nothing throws.
// Secret bytes (key file texts, passwords, the unlocked key) live in wiped storage only: the
// texts in platform::SecretBuffer, taken and given without copies.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/secret_buffer.h"

// Cost of the password's key derivation (scrypt). minisign uses the "sensitive" limits: about a
// second and 1 GiB of memory; a key file carries its own limits, which unlocking follows.
struct KdfLimits {
    uint64_t opslimit = 33554432;    // libsodium's OPSLIMIT_SENSITIVE
    uint64_t memlimit = 1073741824;  // libsodium's MEMLIMIT_SENSITIVE

    // The most a key file may ask for: the limits above, which keygen and minisign both write.
    // The derivation may allocate up to memlimit bytes and runs about opslimit steps before the
    // password can be checked, so a key file asking more (a memlimit of 2^40, say) is refused
    // before any derivation rather than left to exhaust the machine's memory or time.
    static constexpr uint64_t kMaxOpslimit = 33554432;
    static constexpr uint64_t kMaxMemlimit = 1073741824;
};

// An unlocked Ed25519 signing key and its minisign key id. Wiped when destroyed.
struct SigningKey {
    std::array<unsigned char, 8> keyId{};
    std::array<unsigned char, 64> secretKey{};  // libsodium's form: the seed, then the public key
    SigningKey() = default;
    SigningKey(const SigningKey&) = default;
    SigningKey& operator=(const SigningKey&) = default;
    ~SigningKey();
};

// A secret key file as read from disk, still locked when `encrypted`.
struct SecretKeyFile {
    bool encrypted = false;
    std::array<unsigned char, 158> bytes{};  // the decoded base64 line
    ~SecretKeyFile();
};

enum class KeyFileCheck {
    Ok,
    Malformed,      // not two lines of comment and base64 of the right length
    Unsupported,    // an algorithm other than Ed25519 / scrypt / BLAKE2b
    WrongPassword,  // the checksum does not match after decrypting
    Damaged,        // an unencrypted key whose checksum or public half does not match
    KdfFailed,      // the key derivation could not run (limits beyond this machine's memory)
    LimitsTooHigh,  // an encrypted key whose opslimit or memlimit is above KdfLimits' maximum
};

// Reads the text of a secret key file without copying it. Returns Ok, Malformed, Unsupported or
// LimitsTooHigh (`file` then holds the key, so secretKeyLimits can name its limits).
[[nodiscard]] KeyFileCheck parseSecretKeyFile(std::string_view text, SecretKeyFile& file);

// The derivation limits an encrypted key file carries.
KdfLimits secretKeyLimits(const SecretKeyFile& file);

// Decrypts (when `file.encrypted`; `password` is ignored otherwise) and checks the key. Returns
// Ok, WrongPassword, Damaged, KdfFailed or LimitsTooHigh (checked before any derivation); `key`
// is set only on Ok.
[[nodiscard]] KeyFileCheck unlockSecretKey(const SecretKeyFile& file, std::string_view password,
                                           SigningKey& key);

// A fresh random key pair with a random key id.
void generateSigningKey(SigningKey& key);

// The secret key file's text into `text` (replacing what it held), encrypted with `password`
// under `limits` unless `password` is empty (an unencrypted key, as minisign -W writes). False
// when the key derivation cannot run or the text does not fit in `text` (kSecretKeyTextBytes).
[[nodiscard]] bool secretKeyFileText(const SigningKey& key,
                                     std::optional<std::string_view> password,
                                     const KdfLimits& limits, platform::SecretBuffer& text);

// Room for any secret key file's text secretKeyFileText writes.
constexpr size_t kSecretKeyTextBytes = 512;

// The public key's base64 line ("RW..."), as the launcher's key list and minisign -P take it.
std::string publicKeyBase64(const SigningKey& key);

// The public key file's text: minisign's comment with the key id, then publicKeyBase64.
std::string publicKeyFileText(const SigningKey& key);

// The key id as minisign prints it: 16 upper-case hex digits of the id read little-endian.
std::string keyIdText(const std::array<unsigned char, 8>& keyId);

// Base64 (standard alphabet, padded) of `size` bytes.
std::string base64Encode(const unsigned char* bytes, size_t size);
