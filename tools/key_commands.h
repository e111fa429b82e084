// The publisher tool's key handling: unlocking the secret key given to --sign, and the keygen
// command that makes a key pair. Both ask for a password through a PasswordSource, so the
// program decides where passwords come from (environment, terminal) and tests give their own.
#pragma once

#include <functional>
#include <string>

#include "tools/minisign_keys.h"
#include "tools/publish_release.h"

// Gives the password of a key: `confirm` asks for it twice (a new key), so a typing error cannot
// lock the key away. False, with `message`, when no password can be had.
using PasswordSource =
    std::function<bool(bool confirm, std::string& password, std::string& message)>;

// Reads the secret key file at `path` and unlocks it, asking `passwords` only for an encrypted
// key. Returns Ok, KeyUnusable (unreadable, malformed, unsupported, damaged, or limits this
// machine cannot meet) or WrongPassword, with `message` naming the file.
[[nodiscard]] PublishResult loadSigningKey(const std::string& path, const PasswordSource& passwords,
                                           SigningKey& key, std::string& message);

struct KeygenRequest {
    std::string publicKeyFile;
    std::string secretKeyFile;
    bool encrypt = true;     // false: an unencrypted secret key (minisign -W)
    bool overwrite = false;  // replace existing files instead of refusing
    KdfLimits limits;        // the password's derivation cost written into the key
};

// Makes a key pair and writes both files (the secret one readable by its owner only), each
// through a temporary file and a rename. Returns Ok, BadArguments (both paths the same),
// KeyFileExists, WrongPassword (no password, an empty one, or two that differ) or WriteFailed;
// `key` holds the new key on Ok.
[[nodiscard]] PublishResult makeKeyPair(const KeygenRequest& request,
                                        const PasswordSource& passwords, SigningKey& key,
                                        std::string& message);
