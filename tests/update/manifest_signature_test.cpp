/*
 * Checks signature verification, key list parsing and the readers of trusted comment fields, using
 * signature files made by the real minisign tool. Suite set-up creates three keys and signs one
 * manifest in several ways; the tests share the results through one pointer and change only
 * copies. Each table case turns a fixture into a signature file, manifest and key list, checks the
 * verdict and, unless it opts out, asks the tool about the same files. The last two tests need no
 * keys and pass comment texts straight to the readers.
 */
#include "update/manifest_signature.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/minisign_tool.h"
#include "tests/support/temp_files.h"

namespace {

using testing_support::MinisignKey;
using testing_support::TempFolder;
using testing_support::writeFile;

// These exact bytes are what gets signed and, unless a case supplies its own, what gets verified.
// One table case relies on the text 2.0 occurring in it.
const char kManifest[] =
    R"({"ver":"2.0","Execute":"setup.exe","Info":[{"addr":"http://h/a.pak","md5":"00","size":1}]})";
// A fixed time lets tests compare the signed timestamp exactly, where the tool's own comment only
// allows a range.
const int64_t kOldTimestamp = 1700000000;
// Thirty days later: 1700000000 + 2592000 = 1702592000.
const int64_t kOldExpiry = kOldTimestamp + 30 * 86400;

// Returns lines without their ends. A final newline adds no empty last line, so "a\nb\n" and
// "a\nb" both give two lines, while an empty line in the middle is kept.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Every line gets the end, the last one included, so splitting and joining a file that ends in a
// newline gives the same bytes back.
std::string joinLines(const std::vector<std::string>& lines, const char* end = "\n") {
    std::string text;
    for (const std::string& line : lines) text += line + end;
    return text;
}

// Returns an empty string for bad base64. The buffer is as long as the text, which is more than
// enough because four characters carry at most three bytes; it is cut to the real length
// afterwards. With no end pointer passed, libsodium also refuses text that it could not read to
// its end.
std::string decode(const std::string& base64) {
    std::string bytes(base64.size(), '\0');
    size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(&bytes[0]), bytes.size(), base64.data(),
                          base64.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::string();
    }
    bytes.resize(length);
    return bytes;
}

std::string encode(const std::string& bytes) {
    // The length macro counts the terminating zero: 3 bytes need 4 characters plus 1.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(&text[0], text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating zero
    return text;
}

// Applies `change` to the decoded bytes of line `index` of a signature file.
std::string changeDecodedLine(const std::string& signature, size_t index,
                              const std::function<void(std::string&)>& change) {
    std::vector<std::string> lines = splitLines(signature);
    // at() throws when the file has too few lines, so a short signature fails the test here
    // instead of being read out of bounds.
    std::string bytes = decode(lines.at(index));
    change(bytes);
    lines[index] = encode(bytes);
    return joinLines(lines);
}

// Puts the text in as it is, with no base64 step, which suits the two comment lines. The index
// counts from 0, and one past the end throws.
std::string replaceLine(const std::string& signature, size_t index, const std::string& line) {
    std::vector<std::string> lines = splitLines(signature);
    lines.at(index) = line;
    return joinLines(lines);
}

// Keys and signatures made once by the real tool for the whole suite.
struct Fixtures {
    // Declared first and therefore destroyed last, after the keys that were made in it.
    TempFolder folder;
    MinisignKey first, second, unknown;
    std::string manifestPath;
    std::string prehashed;    // "ED" by `first`, the tool's own trusted comment
    std::string legacy;       // "Ed" by `first`
    std::string old;          // "ED" by `first`, trusted comment with kOldTimestamp
    std::string noTimestamp;  // "ED" by `first`, trusted comment without a timestamp
    std::string bySecond;     // "ED" by `second`
    std::string byUnknown;    // "ED" by `unknown`
    std::string expiring;     // "ED" by `first`, trusted comment with kOldTimestamp and expires:
    std::string badExpiry;    // "ED" by `first`, trusted comment whose expires: is no number
    // Clock readings around the signings whose timestamp the tool chooses itself; that timestamp
    // must lie between them, both ends included.
    int64_t signedFrom = 0, signedUntil = 0;
};

// Null outside a suite's run. The table of cases is built before main, so its entries must not
// read this until a test calls them.
Fixtures* fixtures = nullptr;

class ManifestSignatureTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        fixtures = new Fixtures;
        Fixtures& f = *fixtures;
        f.first = testing_support::makeMinisignKey(f.folder, "first");
        f.second = testing_support::makeMinisignKey(f.folder, "second");
        f.unknown = testing_support::makeMinisignKey(f.folder, "unknown");
        f.manifestPath = f.folder.file("OrvDownload.json");
        writeFile(f.manifestPath, kManifest);
        // Only the prehashed and the legacy signature fall between the two clock readings. A
        // further signature whose timestamp is to be checked against them must be made before
        // signedUntil is taken.
        f.signedFrom = static_cast<int64_t>(std::time(nullptr));
        f.prehashed = testing_support::minisignSign(f.first, f.manifestPath);
        // The empty comment leaves the tool's own one in place, and true asks for the legacy
        // algorithm.
        f.legacy = testing_support::minisignSign(f.first, f.manifestPath, "", true);
        f.signedUntil = static_cast<int64_t>(std::time(nullptr));
        // Fields in a trusted comment are separated by tabs, which is what the field readers split
        // on.
        f.old = testing_support::minisignSign(
            f.first, f.manifestPath,
            "timestamp:" + std::to_string(kOldTimestamp) + "\tfile:OrvDownload.json");
        f.noTimestamp =
            testing_support::minisignSign(f.first, f.manifestPath, "file:OrvDownload.json");
        f.bySecond = testing_support::minisignSign(f.second, f.manifestPath);
        f.byUnknown = testing_support::minisignSign(f.unknown, f.manifestPath);
        f.expiring = testing_support::minisignSign(
            f.first, f.manifestPath,
            "timestamp:" + std::to_string(kOldTimestamp) + "\tfile:OrvDownload.json\texpires:" +
                std::to_string(kOldExpiry));
        f.badExpiry = testing_support::minisignSign(
            f.first, f.manifestPath,
            "timestamp:" + std::to_string(kOldTimestamp) + "\texpires:soon");
    }
    static void TearDownTestSuite() {
        delete fixtures;
        fixtures = nullptr;
    }

    // A fatal failure in SetUp keeps the test body from running, so a tool that did not work shows
    // up as one clear message and not as a series of wrong verdicts.
    void SetUp() override {
        ASSERT_FALSE(fixtures->first.publicKey.empty()) << "minisign could not make a key";
        ASSERT_FALSE(fixtures->prehashed.empty()) << "minisign could not sign";
    }
};

// The keys of a ';'-separated list, blanks removed.
std::vector<std::string> splitKeyList(const std::string& list) {
    std::vector<std::string> keys;
    std::string key;
    // The added separator flushes the last key, so the end of the list needs no code of its own.
    // Empty entries are dropped: " A ; B;" gives A and B.
    for (char c : list + ";") {
        if (c == ';') {
            if (!key.empty()) keys.push_back(key);
            key.clear();
        } else if (c != ' ') {
            key += c;
        }
    }
    return keys;
}

// Uses EXPECT because the ASSERT macros need a function that returns void. After a failure the
// test goes on with whatever keys were stored.
std::vector<ReleaseKey> keysOf(const std::string& list) {
    std::vector<ReleaseKey> keys;
    EXPECT_TRUE(parseReleaseKeys(list, &keys)) << list;
    return keys;
}

TEST_F(ManifestSignatureTest, TheToolsSignaturesVerify) {
    const Fixtures& f = *fixtures;
    // Both signing algorithms must be accepted, and both signatures carry a timestamp taken from
    // the clock during set-up.
    for (const std::string* signature : {&f.prehashed, &f.legacy}) {
        SignatureVerdict verdict =
            verifyManifestSignature(kManifest, *signature, keysOf(f.first.publicKey));
        EXPECT_EQ(verdict.check, SignatureCheck::Valid) << *signature;
        EXPECT_GE(verdict.timestamp, f.signedFrom);
        EXPECT_LE(verdict.timestamp, f.signedUntil);
    }
    SignatureVerdict old = verifyManifestSignature(kManifest, f.old, keysOf(f.first.publicKey));
    EXPECT_EQ(old.check, SignatureCheck::Valid);
    EXPECT_EQ(old.timestamp, kOldTimestamp);
    EXPECT_FALSE(old.expires.has_value());
    SignatureVerdict expiring =
        verifyManifestSignature(kManifest, f.expiring, keysOf(f.first.publicKey));
    // Valid although the expiry time has long passed: verification reports the time but does not
    // compare it with the clock.
    EXPECT_EQ(expiring.check, SignatureCheck::Valid);
    EXPECT_EQ(expiring.timestamp, kOldTimestamp);
    EXPECT_EQ(expiring.expires, std::optional<int64_t>(kOldExpiry));
}

// One signature file against one manifest and key list: what we decide, and what the tool
// itself says of the same files (it accepts exactly what we accept, plus signatures without a
// timestamp or with an expiry that is no number, which only the launcher's rollback rule
// refuses).
struct VerifyCase {
    // Also becomes part of the GoogleTest name, so it must be unique and made of letters and
    // digits.
    const char* name;
    // The signature file and manifest bytes, made from the fixtures.
    std::function<std::string(const Fixtures&)> signature;
    // An empty function means kManifest. These members are functions because the table exists
    // before the fixtures do; they run inside the test.
    std::function<std::string(const Fixtures&)> manifest;
    // An empty function means the public key of `first` alone.
    std::function<std::string(const Fixtures&)> keys;
    SignatureCheck expected;
    // False where the launcher is deliberately stricter than the tool (which ignores what follows
    // the fourth line).
    bool comparedWithTool = true;
};
void PrintTo(const VerifyCase& c, std::ostream* out) {
    *out << c.name;
}

// GoogleTest treats this as a suite of its own and runs the inherited set-up and tear-down for it
// too, so it works with freshly made keys. Suites run one after the other, so the shared pointer
// holds one set at a time.
class VerifyTableTest : public ManifestSignatureTest,
                        public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(VerifyTableTest, DecidesLikeTheTool) {
    const VerifyCase& c = GetParam();
    const Fixtures& f = *fixtures;
    const std::string signature = c.signature(f);
    const std::string manifest = c.manifest ? c.manifest(f) : std::string(kManifest);
    const std::string keyList = c.keys ? c.keys(f) : f.first.publicKey;
    SignatureVerdict verdict = verifyManifestSignature(manifest, signature, keysOf(keyList));
    EXPECT_EQ(verdict.check, c.expected);
    // A refused signature must not hand out a time. This holds for BadExpiry as well, even though
    // its signed comment does contain a readable timestamp.
    if (verdict.check != SignatureCheck::Valid) {
        EXPECT_EQ(verdict.timestamp, 0);
    }

    // The same files through `minisign -V`, with each trusted key in turn.
    if (!c.comparedWithTool) return;
    TempFolder scratch;
    writeFile(scratch.file("m"), manifest);
    writeFile(scratch.file("m.minisig"), signature);
    bool toolAccepts = false;
    // The tool is given one public key per call, so a list is accepted as soon as one of its keys
    // is. Once that happens the short circuit skips further runs.
    for (const std::string& key : splitKeyList(keyList)) {
        toolAccepts = toolAccepts || testing_support::minisignVerifies(key, scratch.file("m"),
                                                                       scratch.file("m.minisig"));
    }
    // Derived from the expected result and not from the verdict, so the tool confirms the table
    // itself even when the code under test decides wrongly.
    const bool weAccept = c.expected == SignatureCheck::Valid ||
                          c.expected == SignatureCheck::MissingTimestamp ||
                          c.expected == SignatureCheck::BadExpiry;
    EXPECT_EQ(toolAccepts, weAccept) << "minisign -V decides otherwise";
}

// The key list during a rotation, when signatures by the old key and by the new one must both
// pass.
std::string firstAndSecond(const Fixtures& f) {
    return f.first.publicKey + ";" + f.second.publicKey;
}

// A nullptr in the third or fourth place selects the default manifest or key list. Most rows start
// from a good signature and damage one thing, so the expected value names the check that has to
// catch it.
const VerifyCase kVerifyCases[] = {
    {"Prehashed", [](const Fixtures& f) { return f.prehashed; }, nullptr, nullptr,
     SignatureCheck::Valid},
    {"Legacy", [](const Fixtures& f) { return f.legacy; }, nullptr, nullptr, SignatureCheck::Valid},
    {"CrLfLineEnds", [](const Fixtures& f) { return joinLines(splitLines(f.prehashed), "\r\n"); },
     nullptr, nullptr, SignatureCheck::Valid},
    {"NoFinalLineEnd",
     [](const Fixtures& f) { return f.prehashed.substr(0, f.prehashed.size() - 1); }, nullptr,
     nullptr, SignatureCheck::Valid},
    {"RotationNewKey", [](const Fixtures& f) { return f.bySecond; }, nullptr, firstAndSecond,
     SignatureCheck::Valid},
    {"RotationOldKey", [](const Fixtures& f) { return f.prehashed; }, nullptr, firstAndSecond,
     SignatureCheck::Valid},
    {"RotationOtherOrder", [](const Fixtures& f) { return f.prehashed; }, nullptr,
     [](const Fixtures& f) { return " " + f.second.publicKey + " ; " + f.first.publicKey + ";"; },
     SignatureCheck::Valid},
    {"UnknownKey", [](const Fixtures& f) { return f.byUnknown; }, nullptr, firstAndSecond,
     SignatureCheck::UnknownKey},
    {"NewKeyNotYetTrusted", [](const Fixtures& f) { return f.bySecond; }, nullptr, nullptr,
     SignatureCheck::UnknownKey},
    {"ManifestChangedByOneByte", [](const Fixtures& f) { return f.prehashed; },
     [](const Fixtures&) {
         std::string m = kManifest;
         // Changes the last character of 2.0, giving 2.1: the length stays the same and the text
         // is still valid JSON.
         m[m.find("2.0") + 2] = '1';
         return m;
     },
     nullptr, SignatureCheck::BadSignature},
    {"LegacyManifestChangedByOneByte", [](const Fixtures& f) { return f.legacy; },
     [](const Fixtures&) { return std::string(kManifest) + " "; }, nullptr,
     SignatureCheck::BadSignature},
    {"SignatureBitFlipped",
     [](const Fixtures& f) {
         // The decoded line holds 2 bytes of algorithm, 8 of key id and 64 of signature. Byte 20
         // is therefore inside the signature, and the key is still found.
         return changeDecodedLine(f.prehashed, 1, [](std::string& b) { b[20] ^= 0x01; });
     },
     nullptr, nullptr, SignatureCheck::BadSignature},
    {"PrehashedRelabelledLegacy",
     [](const Fixtures& f) {
         // Turns ED into Ed. The signature was made over a hash of the manifest but is now checked
         // against the manifest itself, so it cannot match.
         return changeDecodedLine(f.prehashed, 1, [](std::string& b) { b[1] = 'd'; });
     },
     nullptr, nullptr, SignatureCheck::BadSignature},
    {"UnknownAlgorithm",
     [](const Fixtures& f) {
         // An algorithm that is not known counts as a format error, not as a failed signature.
         return changeDecodedLine(f.prehashed, 1, [](std::string& b) { b[1] = 'X'; });
     },
     nullptr, nullptr, SignatureCheck::Malformed},
    {"TrustedCommentAltered",
     [](const Fixtures& f) {
         // The manifest signature still holds here. What fails is the global signature, which
         // covers the first signature together with the trusted comment.
         return replaceLine(f.old, 2,
                            "trusted comment: timestamp:1900000000\tfile:OrvDownload.json");
     },
     nullptr, nullptr, SignatureCheck::BadComment},
    // Same key, same file, but the other algorithm: another signature, whose comment and global
    // signature cannot be moved over.
    {"TrustedCommentOfAnotherSignature",
     [](const Fixtures& f) {
         std::vector<std::string> lines = splitLines(f.prehashed);
         std::vector<std::string> old = splitLines(f.legacy);
         lines[2] = old[2];
         lines[3] = old[3];
         return joinLines(lines);
     },
     nullptr, nullptr, SignatureCheck::BadComment},
    {"GlobalSignatureBitFlipped",
     [](const Fixtures& f) {
         // This line decodes to the bare 64-byte global signature with no header in front, so byte
         // 0 is already part of it.
         return changeDecodedLine(f.prehashed, 3, [](std::string& b) { b[0] ^= 0x80; });
     },
     nullptr, nullptr, SignatureCheck::BadComment},
    {"MissingTimestamp", [](const Fixtures& f) { return f.noTimestamp; }, nullptr, nullptr,
     SignatureCheck::MissingTimestamp},
    {"WithExpiry", [](const Fixtures& f) { return f.expiring; }, nullptr, nullptr,
     SignatureCheck::Valid},
    {"ExpiryNotANumber", [](const Fixtures& f) { return f.badExpiry; }, nullptr, nullptr,
     SignatureCheck::BadExpiry},
    {"ExpiryAltered",
     [](const Fixtures& f) {
         std::vector<std::string> lines = splitLines(f.expiring);
         // The expiry 1702592000 becomes 17025920000, still a well-formed number, so nothing but
         // the global signature can reveal the change.
         lines[2] += "0";
         return joinLines(lines);
     },
     nullptr, nullptr, SignatureCheck::BadComment},
    {"SignatureLineBadBase64",
     [](const Fixtures& f) {
         std::vector<std::string> lines = splitLines(f.prehashed);
         // An exclamation mark is outside the base64 alphabet; the line keeps its length.
         lines[1][10] = '!';
         return joinLines(lines);
     },
     nullptr, nullptr, SignatureCheck::Malformed},
    {"GlobalLineBadBase64",
     [](const Fixtures& f) {
         std::vector<std::string> lines = splitLines(f.prehashed);
         // 64 bytes encode to 88 characters ending in two padding signs. Only the last character
         // before the padding is replaced, so a decoder that stops early without complaint would
         // miss it.
         lines[3] = lines[3].substr(0, lines[3].size() - 3) + "*==";
         return joinLines(lines);
     },
     nullptr, nullptr, SignatureCheck::Malformed},
    {"SignatureLineShort",
     [](const Fixtures& f) {
         // Leaves 73 of the 74 bytes; the next case makes it 75. Both are valid base64, so the
         // decoded length itself has to be checked.
         return changeDecodedLine(f.prehashed, 1, [](std::string& b) { b.pop_back(); });
     },
     nullptr, nullptr, SignatureCheck::Malformed},
    {"SignatureLineLong",
     [](const Fixtures& f) {
         // Appends a real zero byte because it is a char; the string literal "\0" would append
         // nothing.
         return changeDecodedLine(f.prehashed, 1, [](std::string& b) { b += '\0'; });
     },
     nullptr, nullptr, SignatureCheck::Malformed},
    {"GlobalSignatureShort",
     [](const Fixtures& f) {
         return changeDecodedLine(f.prehashed, 3, [](std::string& b) { b.resize(63); });
     },
     nullptr, nullptr, SignatureCheck::Malformed},
    {"TrustedCommentLineMissing",
     [](const Fixtures& f) {
         std::vector<std::string> lines = splitLines(f.prehashed);
         // The global signature moves up into the place of the trusted comment, and the fourth
         // line is gone.
         lines.erase(lines.begin() + 2);
         return joinLines(lines);
     },
     nullptr, nullptr, SignatureCheck::Malformed},
    {"ExtraLine", [](const Fixtures& f) { return f.prehashed + "more\n"; }, nullptr, nullptr,
     SignatureCheck::Malformed, false},
    {"UntrustedPrefixMissing",
     [](const Fixtures& f) { return replaceLine(f.prehashed, 0, "signature from a key"); }, nullptr,
     nullptr, SignatureCheck::Malformed},
    {"TrustedPrefixMissing",
     [](const Fixtures& f) {
         std::vector<std::string> lines = splitLines(f.prehashed);
         // Cuts off the prefix and leaves the comment text itself unchanged.
         lines[2] = lines[2].substr(std::string("trusted comment: ").size());
         return joinLines(lines);
     },
     nullptr, nullptr, SignatureCheck::Malformed},
    {"Empty", [](const Fixtures&) { return std::string(); }, nullptr, nullptr,
     SignatureCheck::Malformed},
    {"AnHtmlPage",
     [](const Fixtures&) { return std::string("<html>\n<body>\nnot found\n</body>\n"); }, nullptr,
     nullptr, SignatureCheck::Malformed},
    {"OverTheSizeLimit",
     [](const Fixtures& f) {
         // No signature covers the untrusted comment, so both signatures would still match; the
         // length is the only thing wrong.
         return replaceLine(f.prehashed, 0, "untrusted comment: " + std::string(4096, 'x'));
     },
     nullptr, nullptr, SignatureCheck::Malformed},
};

INSTANTIATE_TEST_SUITE_P(Cases, VerifyTableTest, ::testing::ValuesIn(kVerifyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty key list must refuse even a good signature, with the same result as for a key that is
// not in the list.
TEST_F(ManifestSignatureTest, WithoutKeysNothingVerifies) {
    SignatureVerdict verdict = verifyManifestSignature(kManifest, fixtures->prehashed, {});
    EXPECT_EQ(verdict.check, SignatureCheck::UnknownKey);
}

TEST_F(ManifestSignatureTest, KeyListsThatAreNotKeysAreRefused) {
    const std::string key = fixtures->first.publicKey;
    std::vector<ReleaseKey> keys;
    // A list that is empty or holds only blanks and separators is accepted and gives no keys; it
    // is not an error.
    EXPECT_TRUE(parseReleaseKeys("", &keys));
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(parseReleaseKeys(" ; ;", &keys));
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(parseReleaseKeys(key, &keys));
    ASSERT_EQ(keys.size(), 1u);
    // A key decodes to 2 bytes of algorithm, 8 of key id and 32 of public key, 42 in all. The two
    // checks below compare the parsed parts with those ranges.
    const std::string bytes = decode(key);
    EXPECT_EQ(std::string(keys[0].keyId.begin(), keys[0].keyId.end()), bytes.substr(2, 8));
    EXPECT_EQ(std::string(keys[0].publicKey.begin(), keys[0].publicKey.end()), bytes.substr(10));

    // 42 bytes make 56 characters without padding, so removing or adding four characters leaves
    // valid base64 of the wrong length. One broken entry refuses the whole list, even after a good
    // first key.
    const std::string notKeys[] = {
        "RW",                                          // too short
        key.substr(0, key.size() - 4),                 // 3 bytes short
        key + "AAAA",                                  // 3 bytes long
        key.substr(0, 10) + "!" + key.substr(11),      // not base64
        encode("Xd" + bytes.substr(2)),                // not an Ed25519 key
        key + ";" + fixtures->second.publicKey + "x",  // the second one is broken
        "untrusted comment: minisign public key " + key,
    };
    for (const std::string& list : notKeys) {
        EXPECT_FALSE(parseReleaseKeys(list, &keys)) << list;
    }
}

// A value may have up to 18 digits, which always fits in int64_t. Longer ones are refused by their
// length, even 1000000000000000000, which would still fit.
TEST(TrustedCommentTimestampTest, TakesTheFirstTimestampField) {
    const std::pair<std::string, int64_t> found[] = {
        {"timestamp:1797417778\tfile:OrvDownload.json\thashed", 1797417778},
        {"timestamp:0", 0},
        {"file:a\ttimestamp:42", 42},
        {"timestamp:7\ttimestamp:9", 7},
        {"timestamp:999999999999999999", 999999999999999999},
    };
    for (const auto& [comment, expected] : found) {
        // Starts at -1 so that a timestamp of 0 can be told from a value that was never written.
        int64_t timestamp = -1;
        EXPECT_TRUE(trustedCommentTimestamp(comment, &timestamp)) << comment;
        EXPECT_EQ(timestamp, expected) << comment;
    }
    // The field name has to stand at the start of the comment or right after a tab, and its value
    // must be digits up to the next tab or the end.
    const std::string missing[] = {
        "",
        "file:OrvDownload.json",
        "timestamp:",
        "timestamp:-5",
        "timestamp:12a\tfile:x",
        "timestamp: 12",
        "mytimestamp:12",
        "file:timestamp:12",
        "timestamp:1000000000000000000",  // 19 digits
    };
    for (const std::string& comment : missing) {
        int64_t timestamp = -1;
        EXPECT_FALSE(trustedCommentTimestamp(comment, &timestamp)) << comment;
    }
}

// Absent and malformed are kept apart because a comment without an expiry is acceptable, while one
// that cannot be read makes the signature BadExpiry.
TEST(TrustedCommentExpiryTest, TakesTheFirstExpiresFieldWhenThereIsOne) {
    struct Case {
        std::string comment;
        ExpiryField field;
        // -1, the value the variable starts with, where the reader must leave its output
        // untouched.
        int64_t expires;
    };
    const Case cases[] = {
        {"timestamp:1797417778\tfile:OrvDownload.json\texpires:1800000000",
         ExpiryField::Present, 1800000000},
        {"expires:5\ttimestamp:1", ExpiryField::Present, 5},
        {"timestamp:1\texpires:7\texpires:9", ExpiryField::Present, 7},
        {"timestamp:1797417778\tfile:OrvDownload.json", ExpiryField::Absent, -1},
        {"", ExpiryField::Absent, -1},
        {"timestamp:1\tnoexpires:5", ExpiryField::Absent, -1},
        {"file:expires:5", ExpiryField::Absent, -1},
        {"timestamp:1\texpires:", ExpiryField::Malformed, -1},
        {"timestamp:1\texpires:30d", ExpiryField::Malformed, -1},
        {"timestamp:1\texpires:-5", ExpiryField::Malformed, -1},
        {"timestamp:1\texpires:1000000000000000000", ExpiryField::Malformed, -1},
    };
    for (const Case& c : cases) {
        int64_t expires = -1;
        EXPECT_EQ(trustedCommentExpiry(c.comment, &expires), c.field) << c.comment;
        EXPECT_EQ(expires, c.expires) << c.comment;
    }
}

}  // namespace
