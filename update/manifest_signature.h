// Checks a release manifest's detached signature in the signature tool's text format: the
// publisher's public keys (the build setting ORV_RELEASE_PUBLIC_KEYS) name who may sign, the
// ".minisig" file beside the manifest carries the signature and a signed "trusted comment" whose
// "timestamp:" field dates the release. Pure: no I/O, no state; any thread.
//
//   std::vector<ReleaseKey> keys;
//   if (!parseReleaseKeys(releasePublicKeys(), &keys)) ...;      // a broken setting: refuse
//   SignatureVerdict v = verifyManifestSignature(manifestBytes, signatureText, keys);
//   if (v.check == SignatureCheck::Valid) ... v.timestamp ... v.expires ...
//
// Layouts (all binary parts in standard base64):
// - public key: "Ed" + 8-byte key id + 32-byte Ed25519 public key (42 bytes, "RW..." in base64);
// - signature file, four lines: "untrusted comment: <any text>", then "Ed" or "ED" + key id +
//   64-byte signature, then "trusted comment: <text>", then the 64-byte global signature over
//   the signature bytes followed by <text>. "Ed" signs the file itself, "ED" its BLAKE2b-512.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One trusted public key.
struct ReleaseKey {
    std::array<unsigned char, 8> keyId{};
    std::array<unsigned char, 32> publicKey{};
};

enum class SignatureCheck {
    Valid,             // signed by a configured key; trusted comment intact, timestamp read
    Malformed,         // not four lines with the right prefixes, bad base64, wrong lengths, or
                       // an unknown signature algorithm
    UnknownKey,        // the key id names none of the configured keys (also: no keys at all)
    BadSignature,      // the signature does not hold for these manifest bytes
    BadComment,        // the global signature over the trusted comment does not hold
    MissingTimestamp,  // everything holds, but the trusted comment has no "timestamp:<seconds>"
    BadExpiry,         // everything holds, but the trusted comment's "expires:" field is not a
                       // number of seconds
    NoCrypto,          // the crypto library could not be initialised
};

struct SignatureVerdict {
    SignatureCheck check = SignatureCheck::Malformed;
    // Seconds since 1970 from the trusted comment's first "timestamp:" field; set only when
    // `check` is Valid.
    int64_t timestamp = 0;
    // Seconds since 1970 from the trusted comment's first "expires:" field, after which the
    // release is no longer to be taken; empty when the comment has none. Only when Valid.
    std::optional<int64_t> expires;
};

// Size limits of what is checked: a manifest or signature file above them is not a release's.
constexpr int64_t kMaxManifestBytes = 16 * 1024 * 1024;
constexpr int64_t kMaxSignatureBytes = 4 * 1024;

// Parses `list`: public keys in base64 separated by ';' (blanks around each are ignored, empty
// entries skipped). Returns false, with `keys` unspecified, when any entry is not a public key.
// An empty list gives true and no keys.
[[nodiscard]] bool parseReleaseKeys(const std::string& list, std::vector<ReleaseKey>* keys);

// Verifies `signatureFile` (the ".minisig" text) for `manifest` with `keys`. Line ends may be
// "\n" or "\r\n"; a last line without its end is accepted.
[[nodiscard]] SignatureVerdict verifyManifestSignature(const std::string& manifest,
                                                       const std::string& signatureFile,
                                                       const std::vector<ReleaseKey>& keys);

// The first "timestamp:<digits>" field of a trusted comment (a field starts the text or follows
// a tab). False when there is none, or its value is not 1 to 18 decimal digits.
[[nodiscard]] bool trustedCommentTimestamp(const std::string& comment, int64_t* timestamp);

// The trusted comment's first "expires:<digits>" field (optional; found as "timestamp:" is).
enum class ExpiryField {
    Absent,     // no such field: the release does not expire
    Present,    // `expires` holds its value
    Malformed,  // the field is there, but its value is not 1 to 18 decimal digits
};
[[nodiscard]] ExpiryField trustedCommentExpiry(const std::string& comment, int64_t* expires);
