#include "tools/key_commands.h"

#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "tools/file_output.h"

namespace fs = std::filesystem;

namespace {

// A key file is two short lines; anything much bigger is not one.
constexpr std::streamsize kMaxKeyFileBytes = 64 * 1024;

void wipe(std::string& secret) {
    if (!secret.empty()) sodium_memzero(&secret[0], secret.size());
    secret.clear();
}

}  // namespace

PublishResult loadSigningKey(const std::string& path, const PasswordSource& passwords,
                             SigningKey& key, std::string& message) {
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<size_t>(kMaxKeyFileBytes) + 1, '\0');
    if (in) {
        in.read(&text[0], kMaxKeyFileBytes + 1);
        text.resize(static_cast<size_t>(in.gcount()));
    }
    if (!in && !in.eof()) {
        message = "cannot read the secret key file: " + path;
        return PublishResult::KeyUnusable;
    }
    SecretKeyFile file;
    KeyFileCheck check = text.size() > static_cast<size_t>(kMaxKeyFileBytes)
                             ? KeyFileCheck::Malformed
                             : parseSecretKeyFile(text, file);
    wipe(text);
    if (check == KeyFileCheck::Unsupported) {
        message = "not an Ed25519 secret key with scrypt and BLAKE2b: " + path;
        return PublishResult::KeyUnusable;
    }
    if (check != KeyFileCheck::Ok) {
        message = "not a secret key file (a comment line, then a base64 line): " + path;
        return PublishResult::KeyUnusable;
    }
    std::string password;
    if (file.encrypted && !passwords(false, password, message)) {
        message = "the secret key " + path + " is encrypted: " + message;
        return PublishResult::WrongPassword;
    }
    check = unlockSecretKey(file, password, key);
    wipe(password);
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

PublishResult makeKeyPair(const KeygenRequest& request, const PasswordSource& passwords,
                          SigningKey& key, std::string& message) {
    std::error_code error;
    if (request.publicKeyFile.empty() || request.secretKeyFile.empty() ||
        fs::path(request.publicKeyFile).lexically_normal() ==
            fs::path(request.secretKeyFile).lexically_normal()) {
        message = "the public and the secret key need two different files";
        return PublishResult::BadArguments;
    }
    if (!request.overwrite) {
        for (const std::string& path : {request.publicKeyFile, request.secretKeyFile}) {
            if (fs::exists(fs::symlink_status(path, error))) {
                message = "will not overwrite " + path + " (use --force to replace it)";
                return PublishResult::KeyFileExists;
            }
        }
    }
    std::string password;
    if (request.encrypt) {
        if (!passwords(true, password, message)) return PublishResult::WrongPassword;
        if (password.empty()) {
            message = "the password is empty; use --no-password for an unencrypted key";
            return PublishResult::WrongPassword;
        }
    }
    generateSigningKey(key);
    std::string secretText;
    bool derived =
        secretKeyFileText(key, request.encrypt ? &password : nullptr, request.limits, secretText);
    wipe(password);
    if (!derived) {
        message = "cannot derive a key from the password (not enough memory)";
        return PublishResult::WriteFailed;
    }
    bool written = writePartialFile(request.secretKeyFile, secretText, true) &&
                   writePartialFile(request.publicKeyFile, publicKeyFileText(key), false);
    wipe(secretText);
    if (!written || !commitPartialFile(request.secretKeyFile) ||
        !commitPartialFile(request.publicKeyFile)) {
        fs::remove(partialPath(request.secretKeyFile), error);
        fs::remove(partialPath(request.publicKeyFile), error);
        message =
            "cannot write the key files " + request.publicKeyFile + " and " + request.secretKeyFile;
        return PublishResult::WriteFailed;
    }
    return PublishResult::Ok;
}
