// The key commands on files: keygen never writes through anything standing at the secret key's
// path and creates the key for its owner alone; unlocking reads the key file whole, refuses one
// that asks too much of the password's derivation before asking for the password.
#include "tools/key_commands.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/scoped_umask.h"
#include "tests/support/temp_files.h"

namespace {

using testing_support::readFile;
using testing_support::TempFolder;
using testing_support::writeFile;

// Opslimit comes first, then memlimit in bytes: 16777216 is 16 MiB, so the one key made here with
// a password costs little to derive, both when written and at each unlock.
const KdfLimits kCheap{32768, 16777216};

// A password source that gives `password` and counts how often it was asked.
struct FakePasswords {
    // Handed over byte for byte with nothing trimmed, so a trailing blank counts as part of the
    // password.
    std::string password;
    int asked = 0;
    // The returned callable captures this object by pointer, so the FakePasswords must outlive
    // each source taken from it. Every call is counted before the buffer is filled, and sources
    // from one object share the count. A password that does not fit is reported through append's
    // own result.
    PasswordSource source() {
        return [this](bool, platform::SecretBuffer& into, std::string&) {
            ++asked;
            into.clear();
            return into.append(password);
        };
    }
};

using Umask = testing_support::ScopedUmask;

// Uses lstat so that a link is reported as a link and not as the file it leads to. A path that
// cannot be examined gives 0, which is neither S_ISREG nor S_ISLNK, so a missing file fails those
// checks instead of passing by accident.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

// Each row sets up a fresh folder, puts one kind of thing at the secret key's path and runs
// makeKeyPair once. The victim file and the "nowhere" path then show whether anything was written
// through a link, whatever result was expected.
TEST(Keygen, NeverWritesThroughWhatStandsAtTheSecretKeysPath) {
    enum class Standing { Nothing, File, LinkToFile, DanglingLink, LinkAsPartialFile };
    struct Case {
        const char* what;
        Standing standing;
        bool force;
        PublishResult expected;
    };
    const Case cases[] = {
        {"nothing", Standing::Nothing, false, PublishResult::Ok},
        {"a file", Standing::File, false, PublishResult::KeyFileExists},
        {"a link to a file", Standing::LinkToFile, false, PublishResult::KeyFileExists},
        {"a link that leads nowhere", Standing::DanglingLink, false, PublishResult::KeyFileExists},
        {"a file, --force", Standing::File, true, PublishResult::Ok},
        {"a link to a file, --force", Standing::LinkToFile, true, PublishResult::KeyFileExists},
        {"a link that leads nowhere, --force", Standing::DanglingLink, true,
         PublishResult::KeyFileExists},
        {"a file, and a link as its partial file, --force", Standing::LinkAsPartialFile, true,
         PublishResult::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string victim = folder.file("victim");
        const std::string nowhere = folder.file("nowhere");
        writeFile(victim, "someone else's");
        // Sets a known mode whatever umask the test runs under, so the later comparison with 0644
        // shows a chmod made through the link as well as a write.
        ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
        KeygenRequest request;
        request.publicKeyFile = folder.file("key.pub");
        request.secretKeyFile = folder.file("key.sec");
        request.encrypt = false;
        request.overwrite = c.force;
        switch (c.standing) {
            case Standing::Nothing:
                break;
            case Standing::File:
                writeFile(request.secretKeyFile, "old key");
                // The old key is readable by others on purpose: the 0600 expected after a forced
                // run then shows that the new file did not inherit the mode of the one it
                // replaced.
                ASSERT_EQ(chmod(request.secretKeyFile.c_str(), 0644), 0);
                break;
            case Standing::LinkToFile:
                ASSERT_EQ(symlink(victim.c_str(), request.secretKeyFile.c_str()), 0);
                break;
            case Standing::DanglingLink:
                ASSERT_EQ(symlink(nowhere.c_str(), request.secretKeyFile.c_str()), 0);
                break;
            case Standing::LinkAsPartialFile:
                writeFile(request.secretKeyFile, "old key");
                // This link stands at the name used while the key is being written. Opening that
                // name without care would truncate the victim, although the final path holds an
                // ordinary file.
                ASSERT_EQ(symlink(victim.c_str(), (request.secretKeyFile + ".part").c_str()), 0);
                break;
        }
        FakePasswords passwords;
        SigningKey key;
        std::string message;
        // With umask 0 the system removes no permission bits, so 0600 can only come from what
        // keygen itself asks for. It is set after the fixture files are made.
        Umask scoped(0);
        EXPECT_EQ(makeKeyPair(request, passwords.source(), key, message), c.expected) << message;
        EXPECT_EQ(readFile(victim), "someone else's");
        EXPECT_EQ(modeOf(victim) & 07777, 0644u);
        EXPECT_NE(access(nowhere.c_str(), F_OK), 0) << "nothing made where a link leads";
        if (c.expected == PublishResult::Ok) {
            const mode_t mode = modeOf(request.secretKeyFile);
            EXPECT_TRUE(S_ISREG(mode));
            EXPECT_EQ(mode & 07777, 0600u) << "for the owner alone, even with umask 0";
            EXPECT_EQ(readFile(request.secretKeyFile).rfind("untrusted comment: ", 0), 0u);
            // access follows links, so a ".part" link still leading to the victim would count as
            // present and fail here, just as a forgotten partial file would.
            EXPECT_NE(access((request.secretKeyFile + ".part").c_str(), F_OK), 0);
            EXPECT_EQ(readFile(request.publicKeyFile).rfind("untrusted comment: ", 0), 0u);
            continue;
        }
        EXPECT_FALSE(message.empty());
        // A public key without its secret half would be useless and could be mistaken for a
        // finished pair, so a refused run must leave neither.
        EXPECT_NE(access(request.publicKeyFile.c_str(), F_OK), 0) << "no public key alone";
        if (c.standing == Standing::File) {
            EXPECT_EQ(readFile(request.secretKeyFile), "old key");
        } else {
            EXPECT_TRUE(S_ISLNK(modeOf(request.secretKeyFile))) << "the link itself stays";
        }
    }
}

TEST(Keygen, AnEncryptedKeyUnlocksWithItsPasswordAndNoOther) {
    TempFolder folder;
    KeygenRequest request;
    request.publicKeyFile = folder.file("key.pub");
    request.secretKeyFile = folder.file("key.sec");
    request.limits = kCheap;
    FakePasswords passwords{"correct horse"};
    SigningKey made;
    std::string message;
    ASSERT_EQ(makeKeyPair(request, passwords.source(), made, message), PublishResult::Ok)
        << message;
    // Checked before the same object is used for unlocking, which asks again. The request leaves
    // "encrypt" at its default, so one question also shows that keys are encrypted unless told
    // otherwise.
    EXPECT_EQ(passwords.asked, 1);

    SigningKey unlocked;
    EXPECT_EQ(loadSigningKey(request.secretKeyFile, passwords.source(), unlocked, message),
              PublishResult::Ok)
        << message;
    EXPECT_EQ(unlocked.secretKey, made.secretKey);
    // Differs only by the trailing blank, so it would unlock the key if passwords were trimmed
    // anywhere on the way.
    FakePasswords wrong{"correct horse "};
    EXPECT_EQ(loadSigningKey(request.secretKeyFile, wrong.source(), unlocked, message),
              PublishResult::WrongPassword);
}

TEST(LoadSigningKey, RefusesUnusableFilesWithoutAskingForThePassword) {
    TempFolder folder;
    const std::string fixture = readFile(std::string(ORV_TEST_SOURCE_DIR) +
                                         "/tests/tools/keys/cheap-encrypted.key");
    ASSERT_FALSE(fixture.empty());
    // The fixture with its memlimit (bytes 46 to 53 of the decoded line) set to 2^40, above the
    // most allowed: refused as it is, whatever its opslimit would make the derivation use.
    std::string line = fixture.substr(fixture.find('\n') + 1);
    line = line.substr(0, line.find('\n'));
    std::vector<unsigned char> bytes(line.size());
    size_t size = 0;
    // With no pointer for the end of the parsed text, libsodium fails on input it cannot consume
    // completely, so a stray character in the fixture is noticed here.
    ASSERT_EQ(sodium_base642bin(bytes.data(), bytes.size(), line.data(), line.size(), nullptr,
                                &size, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    bytes.resize(size);
    // Guards the fixed offsets below: the edit at byte 46 hits the memlimit only in this layout.
    ASSERT_EQ(bytes.size(), 158u);
    // The number is stored lowest byte first, so a 1 in byte 5 and 0 elsewhere is 256^5 = 2^40 =
    // 1099511627776, the figure the message must name.
    for (int i = 0; i < 8; ++i) bytes[46 + static_cast<size_t>(i)] = i == 5 ? 1 : 0;
    writeFile(folder.file("costly.key"),
              "untrusted comment: k\n" + base64Encode(bytes.data(), bytes.size()) + "\n");
    // The padding alone is as long as the largest file allowed, so the whole is too long whatever
    // the fixture's size. It begins with a valid key, so a reader that stopped at the limit and
    // parsed what it had could accept it.
    writeFile(folder.file("long.key"), fixture + std::string(kMaxSecretKeyFileBytes, '\n'));
    struct Case {
        const char* what;
        std::string path;
        const char* named;  // in the message
    };
    // The three rows share the result KeyUnusable, so the text looked for in the message tells
    // which check refused the file.
    const Case cases[] = {
        {"memlimit 2^40", folder.file("costly.key"), "memlimit 1099511627776"},
        {"longer than a key file", folder.file("long.key"), "not a secret key file"},
        {"missing", folder.file("missing.key"), "cannot read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakePasswords passwords{"fixture password"};
        SigningKey key;
        std::string message;
        EXPECT_EQ(loadSigningKey(c.path, passwords.source(), key, message),
                  PublishResult::KeyUnusable);
        EXPECT_NE(message.find(c.named), std::string::npos) << message;
        EXPECT_EQ(passwords.asked, 0);
    }
    // The unchanged fixture opens with the same password, which shows that the refusals above came
    // from the changes and not from a bad fixture.
    FakePasswords passwords{"fixture password"};
    SigningKey key;
    std::string message;
    writeFile(folder.file("fixture.key"), fixture);
    EXPECT_EQ(loadSigningKey(folder.file("fixture.key"), passwords.source(), key, message),
              PublishResult::Ok)
        << message;
    EXPECT_EQ(passwords.asked, 1);
}

}  // namespace
