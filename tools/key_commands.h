// The publisher tool's key handling: unlocking the secret key given to --sign, and the keygen
// command that makes a key pair. Both ask for a password through a PasswordSource, so the
// program decides where passwords come from (environment, terminal) and tests give their own.
// The secret key file is read and written through platform/secret_file.h, and every secret
// (the file's text, passwords, the unlocked key) stays in storage that is wiped after use.
#pragma once

#include <functional>
#include <string>

#include "platform/secret_buffer.h"
#include "tools/minisign_keys.h"
#include "tools/publish_release.h"

// Gives the password of a key into `password` (a buffer of SecretBuffer::kPasswordCapacity):
// `confirm` asks for it twice (a new key), so a typing error cannot lock the key away. False,
// with `message`, when no password can be had.
using PasswordSource =
    std::function<bool(bool confirm, platform::SecretBuffer& password, std::string& message)>;

// A secret key file is two short lines; anything longer is not one.
constexpr size_t kMaxSecretKeyFileBytes = 64 * 1024;

// Reads the secret key file at `path` and unlocks it, asking `passwords` only for an encrypted
// key whose derivation limits are allowed (KdfLimits' maximum). Returns Ok, KeyUnusable
// (unreadable, malformed, unsupported, damaged, limits above the maximum or beyond this
// machine's memory) or WrongPassword, with `message` naming the file.
[[nodiscard]] PublishResult loadSigningKey(const std::string& path, const PasswordSource& passwords,
                                           SigningKey& key, std::string& message);

struct KeygenRequest {
    std::string publicKeyFile;
    std::string secretKeyFile;
    bool encrypt = true;     // false: an unencrypted secret key (minisign -W)
    bool overwrite = false;  // replace existing files instead of refusing
    KdfLimits limits;        // the password's derivation cost written into the key
};

// Makes a key pair and writes both files. The secret one is created new with access for its
// owner alone from the start (platform::createSecretFile): at its own path, where nothing may
// stand, or with `overwrite` as "<path>.part" renamed over an existing regular file. A link at
// the secret key's path is refused either way and left as it is, its target untouched. The
// public one goes through a temporary file and a rename. Returns Ok, BadArguments (both paths
// the same), KeyFileExists (a file or link in the way), WrongPassword (no password, an empty
// one, or two that differ) or WriteFailed; `key` holds the new key on Ok. On failure no new
// file is left.
[[nodiscard]] PublishResult makeKeyPair(const KeygenRequest& request,
                                        const PasswordSource& passwords, SigningKey& key,
                                        std::string& message);
