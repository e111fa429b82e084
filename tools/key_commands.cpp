/*
 * Connects the command line's key requests with the key format code and the file system.
 * loadSigningKey reads, parses and unlocks a secret key, turning each failure into a PublishResult
 * and a message. makeKeyPair checks the targets, gets the password, builds both texts and then
 * places the files in an order that lets it back out. Both keep the password in a SecretBuffer and
 * clear it as soon as the key work that needs it is done.
 */
#include "tools/key_commands.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/files.h"
#include "platform/secret_file.h"
#include "tools/file_output.h"

namespace fs = std::filesystem;

PublishResult loadSigningKey(const std::string& path, const PasswordSource& passwords,
                             SigningKey& key, std::string& message) {
    SecretKeyFile file;
    // Stays Malformed when the file is too large, so that case ends in the "not a secret key file"
    // message below.
    KeyFileCheck check = KeyFileCheck::Malformed;
    {
        platform::SecretBuffer text(kMaxSecretKeyFileBytes);
        switch (platform::readSecretFile(path, text)) {
            case platform::SecretFileRead::Read:
                check = parseSecretKeyFile(text.view(), file);
                break;
            case platform::SecretFileRead::TooLarge:
                break;
            case platform::SecretFileRead::Missing:
            case platform::SecretFileRead::Failed:
                message = "cannot read the secret key file: " + path;
                return PublishResult::KeyUnusable;
        }
    }  // the file's text is wiped here
    if (check == KeyFileCheck::Unsupported) {
        message = "not an Ed25519 secret key with scrypt and BLAKE2b: " + path;
        return PublishResult::KeyUnusable;
    }
    if (check == KeyFileCheck::LimitsTooHigh) {
        // The limits can be read from `file` although parsing refused it, because the decoded
        // bytes are already in place by then.
        const KdfLimits asked = secretKeyLimits(file);
        message = "the secret key asks more of its password's derivation (opslimit " +
                  std::to_string(asked.opslimit) + ", memlimit " +
                  std::to_string(asked.memlimit) + ") than the most this tool allows (" +
                  std::to_string(KdfLimits::kMaxOpslimit) + ", " +
                  std::to_string(KdfLimits::kMaxMemlimit) + "): " + path;
        return PublishResult::KeyUnusable;
    }
    if (check != KeyFileCheck::Ok) {
        message = "not a secret key file (a comment line, then a base64 line): " + path;
        return PublishResult::KeyUnusable;
    }
    platform::SecretBuffer password(platform::SecretBuffer::kPasswordCapacity);
    // An unencrypted key never asks, and its password stays empty. The source's own reason arrives
    // in `message` and is wrapped with the path.
    if (file.encrypted && !passwords(false, password, message)) {
        message = "the secret key " + path + " is encrypted: " + message;
        return PublishResult::WrongPassword;
    }
    // Reuses `check` for the second stage. The password is cleared before the outcome is looked
    // at, so every path out of the switch has it wiped.
    check = unlockSecretKey(file, password.view(), key);
    password.clear();
    switch (check) {
        case KeyFileCheck::Ok:
            return PublishResult::Ok;
        case KeyFileCheck::WrongPassword:
            message = "wrong password for the secret key: " + path;
            return PublishResult::WrongPassword;
        case KeyFileCheck::KdfFailed:
            message =
                "cannot derive the key from the password (not enough memory for the key's "
                "limits): " +
                path;
            return PublishResult::KeyUnusable;
        default:
            message =
                "the secret key is damaged (its checksum or public half does not match): " + path;
            return PublishResult::KeyUnusable;
    }
}

// Nothing is written until both targets have been checked, the password obtained and the secret
// text built, so a refusal up to there leaves the disk as it was.
PublishResult makeKeyPair(const KeygenRequest& request, const PasswordSource& passwords,
                          SigningKey& key, std::string& message) {
    std::error_code error;
    const std::string& secretPath = request.secretKeyFile;
    const std::string& publicPath = request.publicKeyFile;
    // The paths are normalised as text before comparing, so "keys/../a.key" and "a.key" count as
    // the same file.
    if (publicPath.empty() || secretPath.empty() ||
        fs::path(publicPath).lexically_normal() == fs::path(secretPath).lexically_normal()) {
        message = "the public and the secret key need two different files";
        return PublishResult::BadArguments;
    }
    // The public key's path is checked first, so it is the one named when both are taken.
    for (const bool secret : {false, true}) {
        const std::string& path = secret ? secretPath : publicPath;
        // symlink_status looks at the link itself, so a link whose target is missing still counts
        // as standing in the way.
        const fs::file_status standing = fs::symlink_status(path, error);
        if (!fs::exists(standing)) continue;
        if (!request.overwrite) {
            message = "will not overwrite " + path + " (use --force to replace it)";
            return PublishResult::KeyFileExists;
        }
        // --force replaces a key file, never a link or anything else in the secret key's place.
        if (secret && !fs::is_regular_file(standing)) {
            message = "will not replace " + path + ": it is no regular file (a link or a folder)";
            return PublishResult::KeyFileExists;
        }
    }
    platform::SecretBuffer password(platform::SecretBuffer::kPasswordCapacity);
    if (request.encrypt) {
        if (!passwords(true, password, message)) return PublishResult::WrongPassword;
        // An empty password is refused rather than taken as a wish for no encryption; that has to
        // be asked for.
        if (password.empty()) {
            message = "the password is empty; use --no-password for an unencrypted key";
            return PublishResult::WrongPassword;
        }
    }
    generateSigningKey(key);
    platform::SecretBuffer secretText(kSecretKeyTextBytes);
    // nullopt, not an empty password, is what selects an unencrypted key file.
    bool derived = secretKeyFileText(
        key, request.encrypt ? std::optional<std::string_view>(password.view()) : std::nullopt,
        request.limits, secretText);
    password.clear();
    if (!derived) {
        message = "cannot derive a key from the password (not enough memory)";
        return PublishResult::WriteFailed;
    }
    const std::string cannotWrite =
        "cannot write the key files " + publicPath + " and " + secretPath;
    // The public key is first written only under its partial name. If that fails, no secret key
    // has been created yet and there is nothing to undo.
    if (!writePartialFile(publicPath, publicKeyFileText(key))) {
        message = cannotWrite;
        return PublishResult::WriteFailed;
    }
    // Without --force the secret key is created at its own path, so nothing that came to stand
    // there meanwhile is replaced; with it, beside it and renamed over the old key.
    const std::string created =
        request.overwrite ? partialPath(secretPath).string() : secretPath;
    if (request.overwrite) fs::remove(created, error);  // a link there goes, not its target
    const platform::SecretFileWrite wrote = platform::createSecretFile(created, secretText.view());
    secretText.clear();
    bool done = wrote == platform::SecretFileWrite::Written;
    // A failed rename turns `done` off while `wrote` still says Written, so it ends in the general
    // write error and not in KeyFileExists.
    if (done && request.overwrite && !platform::renameFile(created, secretPath)) {
        platform::removeFile(created);
        done = false;
    }
    if (!done) {
        fs::remove(partialPath(publicPath), error);
        if (wrote == platform::SecretFileWrite::Exists) {
            message = "will not overwrite " + created + ": something came to stand there";
            return PublishResult::KeyFileExists;
        }
        message = cannotWrite;
        return PublishResult::WriteFailed;
    }
    // The public key takes its final name last, so it appears only once its secret key has been
    // written.
    if (!commitPartialFile(publicPath)) {
        if (!request.overwrite) platform::removeFile(secretPath);
        message = cannotWrite;
        return PublishResult::WriteFailed;
    }
    return PublishResult::Ok;
}
