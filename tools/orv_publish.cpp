// Publisher's command: writes the static server tree of one release, optionally signed, and makes
// signing keys. The forms and options are listed in tools/command_line.h (and by --help).
// Exit codes: 0 done, 1 usage, otherwise a PublishResult (tools/publish_release.h).
#include <cstdio>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/password_input.h"
#include "tools/command_line.h"
#include "tools/key_commands.h"
#include "tools/minisign_keys.h"
#include "tools/publish_release.h"

namespace {

const char kPasswordVariable[] = "ORV_SIGN_PASSWORD";

// The password from ORV_SIGN_PASSWORD, else typed on the terminal (twice for a new key).
bool askPassword(bool confirm, platform::SecretBuffer& password, std::string& message) {
    // The environment comes first, so a script can run without a terminal. A value that is too
    // long fails here instead of falling through to the prompt.
    switch (platform::environmentSecret(kPasswordVariable, password)) {
        case platform::EnvironmentSecret::Read:
            // A password from the environment is accepted without the second entry, even when
            // `confirm` is set.
            return true;
        case platform::EnvironmentSecret::TooLong:
            message = std::string(kPasswordVariable) + " is longer than a password may be";
            return false;
        case platform::EnvironmentSecret::Unset:
            break;
    }
    platform::SecretBuffer again(platform::SecretBuffer::kPasswordCapacity);
    platform::PasswordPrompt read = platform::readPasswordFromTerminal("Password: ", password);
    // The second prompt runs only after a successful first one, and its result replaces `read`.
    // The checks below therefore cover whichever prompt ran last, and a failure of the first is
    // not overwritten.
    if (read == platform::PasswordPrompt::Read && confirm) {
        read = platform::readPasswordFromTerminal("Password (again): ", again);
    }
    if (read == platform::PasswordPrompt::NoTerminal) {
        message = std::string("no terminal to ask for the password; set ") + kPasswordVariable;
        return false;
    }
    if (read == platform::PasswordPrompt::TooLong) {
        message = "the password typed is longer than a password may be";
        return false;
    }
    if (read != platform::PasswordPrompt::Read) {
        message = "the password could not be read from the terminal";
        return false;
    }
    // Both reads have succeeded by this point, because every other result has returned above.
    // Without `confirm`, `again` was never filled and must not be compared.
    if (confirm && !again.sameBytes(password)) {
        message = "the two passwords differ";
        return false;
    }
    return true;
}  // the confirmation is wiped with `again`

// The enum value becomes the process exit code through main. Failures start at 2, so they stay
// distinct from the 1 that main returns for a usage error.
int fail(PublishResult result, const std::string& message) {
    std::fprintf(stderr, "OrvPublish: %s\n", message.c_str());
    return static_cast<int>(result);
}

// makeKeyPair receives askPassword as a callback and fills `key`. The output names the key id, the
// two file paths and the public key; the secret half is not printed.
int keygen(const KeygenRequest& request) {
    SigningKey key;
    std::string message;
    PublishResult result = makeKeyPair(request, askPassword, key, message);
    if (result != PublishResult::Ok) return fail(result, message);
    std::printf("key id %s, %s secret key %s\npublic key %s:\n%s\n", keyIdText(key.keyId).c_str(),
                request.encrypt ? "encrypted" : "unencrypted", request.secretKeyFile.c_str(),
                request.publicKeyFile.c_str(), publicKeyBase64(key).c_str());
    return 0;
}

// Takes the request by value because signing fills in two of its fields. `request.signingKey`
// points at the local `key`, so the request must not outlive this call.
int publish(PublishRequest request, const std::string& signKeyFile) {
    SigningKey key;
    std::string message;
    if (!signKeyFile.empty()) {
        // Unlocked before anything is copied, so a wrong password leaves the tree untouched.
        PublishResult result = loadSigningKey(signKeyFile, askPassword, key, message);
        if (result != PublishResult::Ok) return fail(result, message);
        request.signingKey = &key;
        // Read after the key is unlocked, so time spent typing the password does not age the
        // timestamp. An expiry is counted from this moment too.
        request.signingTime = platform::nowSeconds();
    }
    std::vector<PublishedFile> files;
    PublishResult result = publishRelease(request, files, message);
    if (result != PublishResult::Ok) return fail(result, message);
    for (const PublishedFile& file : files) {
        std::printf("%s  %12lld  %s\n", file.md5.c_str(), static_cast<long long>(file.size),
                    file.addr.c_str());
    }
    // Reached only after publishRelease returned Ok, so the summary describes a tree that is
    // complete, with its manifest in place.
    std::printf("version %s, installer %s: %zu files, manifest %s/update_cfg/OrvDownload.json\n",
                request.version.c_str(), request.installerFileName.c_str(), files.size(),
                request.outputTree.c_str());
    if (request.pieceSize > 0) {
        std::printf("piece digests every %lld bytes\n", static_cast<long long>(request.pieceSize));
    }
    for (const std::string& mirror : request.mirrorBaseUrls) {
        std::printf("mirror %s\n", mirror.c_str());
    }
    if (request.connections > 0) std::printf("Connections %d\n", request.connections);
    if (request.signingKey) {
        std::printf("signed with key %s at timestamp %lld: OrvDownload.json.minisig\n",
                    keyIdText(key.keyId).c_str(), static_cast<long long>(request.signingTime));
        if (request.expiresAfterSeconds > 0) {
            // The same sum publishRelease puts in the trusted comment: signing at 1000 with 600
            // seconds to live prints 1600.
            std::printf("expires at %lld\n", static_cast<long long>(request.signingTime +
                                                                   request.expiresAfterSeconds));
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string program = argc > 0 ? argv[0] : "OrvPublish";
    // With an argc of 0 both iterators equal argv and the list is empty; otherwise the program
    // name is skipped.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    ToolArguments arguments;
    std::string message;
    if (!parseCommandLine(args, arguments, message)) {
        std::fprintf(stderr, "OrvPublish: %s\n%s", message.c_str(), usageText(program).c_str());
        return 1;
    }
    switch (arguments.command) {
        case ToolCommand::Help:
            std::printf("%s", usageText(program).c_str());
            return 0;
        case ToolCommand::Keygen:
            return keygen(arguments.keygen);
        case ToolCommand::Publish:
            // Publishing leaves the switch and runs below, which also gives main a return on its
            // last path.
            break;
    }
    return publish(arguments.publish, arguments.signKeyFile);
}
