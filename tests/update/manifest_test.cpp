/*
 * Exercises the path from manifest text to stored release: text is parsed to JSON, the reader
 * checks and converts it, and the resulting release is put into the launcher controller. Most
 * tests are tables of documents run through one test body, either expecting converted values or a
 * particular rejection reason with nothing written. The controller is one shared instance, so the
 * common fixture resets it around each test. Small helpers build documents with one altered
 * member, so that the altered member is the cause of the outcome. The largest documents probe the
 * limits on sizes, on the total and on the text itself.
 */
#include "update/manifest.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/launcher_controller.h"
#include "platform/program_start.h"
#include "update/json_document.h"
#include "update/manifest_signature.h"

namespace {

// The reader's release stored the way the update check stores it.
bool readInto(const Json::Value& document, LauncherController* controller) {
    // A rejected manifest yields an empty optional, and the function returns before the controller
    // is touched. The rejection tests rely on this when they check that the earlier version is
    // still there.
    std::optional<ManifestRelease> release = readManifest(document);
    if (!release) return false;
    controller->storeRelease(*release);
    return true;
}

// A parse failure is recorded but does not stop the test, because the fatal ASSERT macros cannot
// be used in a function that returns a value. The text is attached to the failure so that the
// broken input can be identified.
Json::Value parse(const std::string& text) {
    Json::Value document;
    EXPECT_TRUE(parseJsonDocument(text, &document)) << text;
    return document;
}

// One input and the segment expected from it; an empty expectation means that no usable segment
// exists.
struct SegmentCase {
    std::string text;
    std::string expected;
};
// Parameters print as a short label; the assertions name the input.
void PrintTo(const SegmentCase&, std::ostream* out) {
    *out << "segment case";
}

class LastPathSegmentTest : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(LastPathSegmentTest, TakesTheTextAfterTheLastSlash) {
    EXPECT_EQ(lastPathSegment(GetParam().text, "/", true), GetParam().expected) << GetParam().text;
}

// Besides the one-character rule, a text with no slash at all gives nothing: "file.zip" yields ""
// while "/ab" yields "ab". A text made up of slashes has nothing left after stripping, so it
// yields "" too.
INSTANTIATE_TEST_SUITE_P(
    Cases, LastPathSegmentTest,
    ::testing::Values(SegmentCase{"http://h/dir/file.zip", "file.zip"},
                      SegmentCase{"http://h/dir/", "dir"}, SegmentCase{"http://h/dir//", "dir"},
                      SegmentCase{"http://h/dir/a", ""},  // one character counts as no segment
                      SegmentCase{"file.zip", ""}, SegmentCase{"", ""}, SegmentCase{"///", ""},
                      SegmentCase{"/ab", "ab"}));

// With stripping off, a trailing slash ends the text and the segment after it is empty. The second
// argument is a set of delimiters, not a sequence: with "/\\" the last of either character counts,
// so "a\\b/cd" and "a/b\\cd" both give "cd".
TEST(LastPathSegment, WithoutStrippingATrailingDelimiterGivesNothing) {
    EXPECT_EQ(lastPathSegment("http://h/dir/", "/", false), "");
    EXPECT_EQ(lastPathSegment("a\\b/cd", "/\\", false), "cd");
    EXPECT_EQ(lastPathSegment("a/b\\cd", "/\\", false), "cd");
}

// Base for the tests that go through the controller. Its state outlives a single test, so it is
// reset before a test, in case something else left data behind, and again afterwards, so that
// pending packets do not leak into later tests.
class ReadManifestTest : public ::testing::Test {
  protected:
    void SetUp() override { controller()->resetForTesting(); }
    void TearDown() override { controller()->resetForTesting(); }
    static LauncherController* controller() { return LauncherController::getInstance(); }
};

// Follows a complete manifest into the controller. The unknown member "Other" must be ignored, and
// each packet must be found under a key built as version, "_p", index in "Info", ".", file name,
// ".crdownload". The second packet of version 3.1 is therefore "3.1_p1.data.pak.crdownload".
TEST_F(ReadManifestTest, ReadsVersionInstallerAndPacketsUnderTheirKeys) {
    ASSERT_TRUE(readInto(parse(R"({"ver":"3.1","Execute":"setup.exe","Other":[1],
        "Info":[{"addr":"http://h/x/setup.exe","md5":"AB12","size":100},
                {"addr":"http://h/data.pak","md5":"cd34","size":20}]})"),
                         controller()));
    EXPECT_EQ(controller()->manifestVersion(), "3.1");
    EXPECT_EQ(controller()->installerFileName(), "setup.exe");
    const PacketMap& pending = controller()->pendingPackets();
    ASSERT_EQ(pending.size(), 2u);
    // Looking the packet up by its full key is itself the check of the key's format. The size was
    // asserted first, so a missing packet is reported before this lookup.
    const PacketPtr& data = pending.at("3.1_p1.data.pak.crdownload");
    EXPECT_EQ(data->addr, "http://h/data.pak");
    EXPECT_EQ(data->md5, "cd34");
    EXPECT_EQ(data->name, "data.pak");
    EXPECT_EQ(data->size, 20);
    // A fresh packet has everything still to fetch, so the remaining count starts at the full
    // size, with no retries and no speed measured.
    EXPECT_EQ(data->remaining, 20);
    EXPECT_EQ(data->retries, 0);
    EXPECT_EQ(data->lastSpeed, 0.0f);
    EXPECT_EQ(pending.at("3.1_p0.setup.exe.crdownload")->size, 100);
    // Without the optional delivery members: one address, no pieces, one transfer at a time.
    EXPECT_TRUE(data->mirrors.empty());
    EXPECT_EQ(data->pieceSize, 0);
    EXPECT_TRUE(data->pieceMd5.empty());
    // Uses the shortest file name the reader accepts, "ab", and leaves out the version, which is
    // optional. Reading directly, without the controller, gives access to the connection count of
    // the release.
    std::optional<ManifestRelease> release =
        readManifest(parse(R"({"Info":[{"addr":"http://h/ab"}]})"));
    ASSERT_TRUE(release);
    EXPECT_EQ(release->connections, 1);
}

// The index in a key is the packet's position in "Info", counted from 0. The addresses differ in
// both folder and file name, so a key paired with the wrong packet would show up in the address
// check at the end.
TEST_F(ReadManifestTest, PacketsKeepTheirIndicesInTheirKeys) {
    ASSERT_TRUE(readInto(parse(R"({"ver":"1","Info":[{"addr":"http://h/a/f.bin"},
        {"addr":"http://h/b/g.bin"},{"addr":"http://h/c/h.bin"}]})"),
                         controller()));
    std::vector<std::string> keys;
    for (const auto& entry : controller()->pendingPackets()) keys.push_back(entry.first);
    // Comparing whole lists checks the number of keys and their order during iteration as well as
    // their text.
    EXPECT_EQ(keys, (std::vector<std::string>{"1_p0.f.bin.crdownload", "1_p1.g.bin.crdownload",
                                              "1_p2.h.bin.crdownload"}));
    EXPECT_EQ(controller()->pendingPackets().at("1_p2.h.bin.crdownload")->addr, "http://h/c/h.bin");
}

// Storing a release merges into the pending packets instead of clearing them. Version "1", index 0
// and name "f.bin" produce "1_p0.f.bin.crdownload", a key that is already taken, so two entries
// remain and not three.
TEST_F(ReadManifestTest, KeepsEarlierEntriesAndReplacesARepeatedKey) {
    auto earlier = std::make_shared<UpdatePacketInfo>();
    controller()->addPendingPacket("old", earlier);
    controller()->addPendingPacket("1_p0.f.bin.crdownload", earlier);
    ASSERT_TRUE(readInto(parse(R"({"ver":"1","Info":[{"addr":"http://h/f.bin"}]})"), controller()));
    EXPECT_EQ(controller()->pendingPackets().size(), 2u);
    // These two checks compare pointers, not contents. The unrelated entry must still be the same
    // object, while the entry under the repeated key must be a new one built by the reader.
    EXPECT_EQ(controller()->pendingPackets().at("old"), earlier);
    EXPECT_NE(controller()->pendingPackets().at("1_p0.f.bin.crdownload"), earlier);
}

// Conversions of the reader: each document has one packet whose size is checked, or none.
struct ConversionCase {
    // The fields hold pointers to string literals, which live for the whole program, so cases can
    // be copied freely. A document assembled at run time would need an owning string instead.
    const char* document;
    const char* version;
    const char* installer;
    // The same number is expected for the remaining byte count. Zero is a real expectation, one
    // packet of unknown or empty size, which is why "no packets" needs a negative marker.
    int64_t size;  // -1: no packets
};
// Without this overload googletest would print the raw bytes of the struct, including pointer
// values that can differ from one run to the next.
void PrintTo(const ConversionCase&, std::ostream* out) {
    *out << "conversion case";
}

// Inherits the fixture for the controller resets and adds the parameter separately, because a
// plain parameterized test class would not bring the fixture with it.
class ManifestConversionTest : public ReadManifestTest,
                               public ::testing::WithParamInterface<ConversionCase> {};

// Runs one document through reader and controller and compares the converted texts and the size.
// Which branch runs can depend on the platform: installer names such as "true" or "7" are
// converted fine, but where they cannot be started directly the reader reports them as not a
// program.
TEST_P(ManifestConversionTest, ConvertsLikeTheReader) {
    const ConversionCase& c = GetParam();
    // The first operand skips cases with an empty installer name: a manifest without "Execute" is
    // valid on every platform and goes on to the checks below.
    if (*c.installer && !platform::isDirectlyStartableName(c.installer)) {
        // Converted like any other text, then refused: Windows starts only programs (.exe).
        ManifestRelease release;
        // The reason is asked from extractRelease, since readManifest gives only a release or
        // nothing.
        EXPECT_EQ(extractRelease(parse(c.document), &release), ManifestCheck::NotAProgram);
        return;
    }
    // Fatal on purpose: if the release was not stored, the comparisons below would run against the
    // freshly reset controller and report misleading differences.
    ASSERT_TRUE(readInto(parse(c.document), controller())) << c.document;
    EXPECT_EQ(controller()->manifestVersion(), c.version);
    EXPECT_EQ(controller()->installerFileName(), c.installer);
    const PacketMap& pending = controller()->pendingPackets();
    if (c.size < 0) {
        EXPECT_TRUE(pending.empty());
        return;
    }
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending.begin()->second->size, c.size);
    EXPECT_EQ(pending.begin()->second->remaining, c.size);
}

// The reader is lenient with scalars. A size of 1.9 is cut to 1, true counts as 1, and false, null
// or a missing size count as 0. For texts, the number 2 becomes "2", true becomes "true" and null
// becomes "". An "Info" that is not an array, even a single packet object, means no packets and is
// not an error. Comments in the JSON are accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestConversionTest,
    ::testing::Values(
        ConversionCase{R"({"ver":"1","Info":[{"addr":"http://h/p/ab","size":1.9}]})", "1", "", 1},
        ConversionCase{R"({"ver":"1","Info":[{"addr":"http://h/p/ab","size":true}]})", "1", "", 1},
        ConversionCase{R"({"ver":"1","Info":[{"addr":"http://h/p/ab","size":false}]})", "1", "", 0},
        ConversionCase{R"({"ver":"1","Info":[{"addr":"http://h/p/ab","size":null}]})", "1", "", 0},
        ConversionCase{R"({"ver":"1","Info":[{"addr":"http://h/p/ab"}]})", "1", "", 0},
        // The largest size a packet may have: 2^50 bytes (1 PiB).
        ConversionCase{
            R"({"ver":"1","Info":[{"addr":"http://h/p/ab","size":1125899906842624}]})", "1", "",
            kMaxPacketSize},
        ConversionCase{
            R"({"ver":"1","Info":[{"addr":"http://h/p/ab","size":1125899906842624.0}]})", "1", "",
            kMaxPacketSize},
        ConversionCase{R"({"ver":2,"Execute":true,"Info":[{"addr":"http://h/p/ab"}]})", "2", "true",
                       0},
        ConversionCase{R"({"ver":null,"Execute":7,"Info":[{"addr":"http://h/p/ab"}]})", "", "7", 0},
        ConversionCase{R"({"Execute":"s.exe"})", "", "s.exe", -1},
        ConversionCase{R"({"ver":"1","Info":{"addr":"http://h/p/ab"}})", "1", "", -1},
        ConversionCase{R"({"ver":"1","Info":"x"})", "1", "", -1},
        ConversionCase{R"({"ver":"1","Info":null})", "1", "", -1},
        ConversionCase{R"({"ver":"1","Info":[]})", "1", "", -1},
        ConversionCase{"// comment\n{\"ver\":\"1\" /* c */}", "1", "", -1}));

// Documents the reader cannot convert, and names that would leave the download folder: nothing
// is written and the reason is reported.
struct RejectCase {
    // The check stored beside the document is the exact reason expected, so a document refused for
    // a different reason than intended fails the test.
    const char* document;
    ManifestCheck check;
};
void PrintTo(const RejectCase&, std::ostream* out) {
    *out << "reject case";
}

// Each case starts from a reset controller, so the pending packets are known to be empty before
// the document is read.
class ManifestRejectTest : public ReadManifestTest,
                           public ::testing::WithParamInterface<RejectCase> {};

// Asks for the reason through extractRelease and then goes through readInto, which must fail and
// leave the controller as it was. Both calls see the same parsed document.
TEST_P(ManifestRejectTest, WritesNothing) {
    // A recognisable old version is planted first. Without it, a reader that wrongly stored an
    // empty version could not be told apart from one that stored nothing.
    controller()->setManifestVersion("before");
    Json::Value document = parse(GetParam().document);
    ManifestRelease release;
    EXPECT_EQ(extractRelease(document, &release), GetParam().check) << GetParam().document;
    // The output must stay empty even when an earlier packet was good, as in a valid packet
    // followed by "[]". A half-read list must not reach the caller.
    EXPECT_TRUE(release.packets.empty());
    EXPECT_FALSE(readInto(document, controller()));
    EXPECT_EQ(controller()->manifestVersion(), "before");
    EXPECT_TRUE(controller()->pendingPackets().empty());
}

// Covers roots that are not objects, containers where a scalar belongs, packets that are not
// objects, and sizes out of range. Unlike in the conversion cases, a size given as text, even
// "12", is refused. Several cases use "/p/ab", which has no scheme, yet expect Malformed: the
// conversion errors are reported ahead of the scheme error.
INSTANTIATE_TEST_SUITE_P(
    Malformed, ManifestRejectTest,
    ::testing::Values(
        RejectCase{"null", ManifestCheck::Malformed}, RejectCase{"[]", ManifestCheck::Malformed},
        RejectCase{R"("text")", ManifestCheck::Malformed},
        RejectCase{"12", ManifestCheck::Malformed},
        RejectCase{R"({"ver":["1"]})", ManifestCheck::Malformed},
        RejectCase{R"({"ver":{}})", ManifestCheck::Malformed},
        RejectCase{R"({"Execute":[]})", ManifestCheck::Malformed},
        RejectCase{R"({"Info":[1]})", ManifestCheck::Malformed},
        RejectCase{R"({"Info":[null]})", ManifestCheck::Malformed},
        RejectCase{R"({"Info":[{"addr":"http://h/p/ab"},[]]})", ManifestCheck::Malformed},
        RejectCase{R"({"Info":[{"addr":["/p/ab"]}]})", ManifestCheck::Malformed},
        RejectCase{R"({"Info":[{"addr":"/p/ab","md5":{}}]})", ManifestCheck::Malformed},
        RejectCase{R"({"Info":[{"addr":"/p/ab","size":"12"}]})", ManifestCheck::Malformed},
        RejectCase{R"({"Info":[{"addr":"/p/ab","size":[12]}]})", ManifestCheck::Malformed},
        RejectCase{R"({"Info":[{"addr":"/p/ab","size":{}}]})", ManifestCheck::Malformed},
        RejectCase{R"({"Info":[{"addr":"/p/ab","size":-1}]})", ManifestCheck::Malformed},
        RejectCase{R"({"Info":[{"addr":"/p/ab","size":18446744073709551615}]})",
                   ManifestCheck::Malformed},
        RejectCase{R"({"Info":[{"addr":"/p/ab","size":9.3e18}]})", ManifestCheck::Malformed},
        RejectCase{R"({"Info":[{"addr":"/p/ab","size":1e300}]})", ManifestCheck::Malformed},
        // Above 2^50 bytes: sizes, offsets and piece ends could overflow 64 bits.
        RejectCase{R"({"Info":[{"addr":"http://h/p/ab","size":1125899906842625}]})",
                   ManifestCheck::Malformed},
        RejectCase{R"({"Info":[{"addr":"http://h/p/ab","size":1125899906842626.0}]})",
                   ManifestCheck::Malformed},
        RejectCase{R"({"Info":[{"addr":"http://h/p/ab","size":9223372036854775807}]})",
                   ManifestCheck::Malformed},
        // Every size fits, but the release's total does not.
        RejectCase{R"({"Info":[{"addr":"http://h/p/ab","size":4611686018427387904},
                              {"addr":"http://h/p/cd","size":4611686018427387904}]})",
                   ManifestCheck::Malformed},
        RejectCase{R"({"Info":[{"addr":"http://h/p/ab","size":9223372036854775807},
                              {"addr":"http://h/p/cd","size":0},
                              {"addr":"http://h/p/ef","size":true}]})",
                   ManifestCheck::Malformed}));

// Many addresses here lack a scheme as well, so these cases also fix the order of the checks: a
// bad name or version is reported before an unsupported scheme. "file.zip" and "/p/a" fail because
// the segment rule gives them an empty name. Backslashes do not split an address, so
// "..\\..\\x.exe" remains one name and is refused for what it contains.
INSTANTIATE_TEST_SUITE_P(
    UnsafeNames, ManifestRejectTest,
    ::testing::Values(
        RejectCase{R"({"Info":[{"addr":""}]})", ManifestCheck::UnsafeName},
        RejectCase{R"({"Info":[{"addr":"file.zip"}]})", ManifestCheck::UnsafeName},
        RejectCase{R"({"Info":[{"addr":"/p/a"}]})", ManifestCheck::UnsafeName},
        RejectCase{R"({"Info":[{"addr":"/p/.."}]})", ManifestCheck::UnsafeName},
        RejectCase{R"({"Info":[{"addr":"/p/../"}]})", ManifestCheck::UnsafeName},
        RejectCase{R"({"Info":[{"addr":"/p/..\\..\\x.exe"}]})", ManifestCheck::UnsafeName},
        RejectCase{R"({"Info":[{"addr":"/p/C:x.exe"}]})", ManifestCheck::UnsafeName},
        RejectCase{R"({"Info":[{"addr":"/p/a\u0001b"}]})", ManifestCheck::UnsafeName},
        RejectCase{R"({"Info":[{"addr":"/p/ab\u0000"}]})", ManifestCheck::UnsafeName},
        RejectCase{R"({"Execute":"../setup.exe"})", ManifestCheck::UnsafeName},
        RejectCase{R"({"Execute":"..\\setup.exe"})", ManifestCheck::UnsafeName},
        RejectCase{R"({"Execute":".."})", ManifestCheck::UnsafeName},
        RejectCase{R"({"Execute":"."})", ManifestCheck::UnsafeName},
        RejectCase{R"({"Execute":"C:setup.exe"})", ManifestCheck::UnsafeName},
        RejectCase{R"({"Execute":"/bin/sh"})", ManifestCheck::UnsafeName},
        RejectCase{R"({"Execute":"a\tb"})", ManifestCheck::UnsafeName},
        // The version starts every partial file's name.
        RejectCase{R"({"ver":"../1","Info":[{"addr":"/p/ab"}]})", ManifestCheck::UnsafeName},
        RejectCase{R"({"ver":"1\\2"})", ManifestCheck::UnsafeName},
        RejectCase{R"({"ver":"1?","Info":[{"addr":"http://h/p/ab"}]})",
                   ManifestCheck::UnsafeName},
        // A version that makes the partial file a Windows device: "aux.3.1_p0.ab.crdownload"
        // opens AUX.
        RejectCase{R"({"ver":"aux.3.1","Info":[{"addr":"http://h/p/ab"}]})",
                   ManifestCheck::UnsafeName}));

// Names a Windows folder cannot hold as ordinary files, refused on every platform.
INSTANTIATE_TEST_SUITE_P(
    WindowsNames, ManifestRejectTest,
    ::testing::Values(
        RejectCase{R"({"Info":[{"addr":"http://h/p/CON"}]})", ManifestCheck::UnsafeName},
        RejectCase{R"({"Info":[{"addr":"http://h/p/con.pak"}]})", ManifestCheck::UnsafeName},
        RejectCase{R"({"Info":[{"addr":"http://h/p/Nul.tar.gz"}]})", ManifestCheck::UnsafeName},
        RejectCase{R"({"Info":[{"addr":"http://h/p/COM1"}]})", ManifestCheck::UnsafeName},
        RejectCase{R"({"Info":[{"addr":"http://h/p/lpt9.txt"}]})", ManifestCheck::UnsafeName},
        RejectCase{R"({"Info":[{"addr":"http://h/p/aux"}]})", ManifestCheck::UnsafeName},
        RejectCase{R"({"Info":[{"addr":"http://h/p/PRN.log"}]})", ManifestCheck::UnsafeName},
        RejectCase{R"({"Info":[{"addr":"http://h/p/data.pak."}]})", ManifestCheck::UnsafeName},
        RejectCase{R"({"Info":[{"addr":"http://h/p/data.pak "}]})", ManifestCheck::UnsafeName},
        RejectCase{R"({"Info":[{"addr":"http://h/p/a<b"}]})", ManifestCheck::UnsafeName},
        RejectCase{R"({"Info":[{"addr":"http://h/p/a>b"}]})", ManifestCheck::UnsafeName},
        RejectCase{R"({"Info":[{"addr":"http://h/p/a\u0022b"}]})", ManifestCheck::UnsafeName},
        RejectCase{R"({"Info":[{"addr":"http://h/p/a|b"}]})", ManifestCheck::UnsafeName},
        RejectCase{R"({"Info":[{"addr":"http://h/p/a.pak?x=1"}]})", ManifestCheck::UnsafeName},
        RejectCase{R"({"Info":[{"addr":"http://h/p/a*b"}]})", ManifestCheck::UnsafeName},
        RejectCase{R"({"Execute":"CON"})", ManifestCheck::UnsafeName},
        RejectCase{R"({"Execute":"setup.exe."})", ManifestCheck::UnsafeName},
        RejectCase{R"({"Execute":"set|up.exe"})", ManifestCheck::UnsafeName},
        // Two packets that one case-insensitive folder would hold as one file.
        RejectCase{R"({"ver":"1","Info":[{"addr":"http://h/p/Data.pak"},
                                          {"addr":"http://h/q/data.pak"}]})",
                   ManifestCheck::UnsafeName},
        RejectCase{R"({"ver":"1","Info":[{"addr":"http://h/p/a1"},{"addr":"http://h/p/SETUP.EXE"},
                                          {"addr":"http://h/p/a2"},{"addr":"http://h/p/setup.exe"}]})",
                   ManifestCheck::UnsafeName},
        // The same name from two addresses: one final file for two packets.
        RejectCase{R"({"ver":"1","Info":[{"addr":"http://h/a/f.bin"},{"addr":"http://h/b/f.bin"},
                                          {"addr":"http://h/c/f.bin"}]})",
                   ManifestCheck::UnsafeName},
        RejectCase{R"({"ver":"1","Info":[{"addr":"http://h/a/f.bin"},{"addr":"http://h/a/f.bin"}]})",
                   ManifestCheck::UnsafeName},
        // Letter case outside ASCII: Ä and ä, Σ and ς, fullwidth ＡＢ and ａｂ, Cyrillic Я and я.
        RejectCase{R"({"ver":"1","Info":[{"addr":"http://h/p/\u00c4.bin"},
                                          {"addr":"http://h/q/\u00e4.bin"}]})",
                   ManifestCheck::UnsafeName},
        RejectCase{R"({"ver":"1","Info":[{"addr":"http://h/p/\u03a3.bin"},
                                          {"addr":"http://h/q/\u03c2.bin"}]})",
                   ManifestCheck::UnsafeName},
        RejectCase{R"({"ver":"1","Info":[{"addr":"http://h/p/\uff21\uff22.bin"},
                                          {"addr":"http://h/q/\uff41\uff42.bin"}]})",
                   ManifestCheck::UnsafeName},
        RejectCase{R"({"ver":"1","Info":[{"addr":"http://h/p/\u042f.pak"},{"addr":"http://h/p/ab"},
                                          {"addr":"http://h/q/\u044f.pak"}]})",
                   ManifestCheck::UnsafeName},
        // Names that are not UTF-8: a raw byte, a lone surrogate.
        RejectCase{"{\"ver\":\"1\",\"Info\":[{\"addr\":\"http://h/p/\xFF.bin\"}]}",
                   ManifestCheck::UnsafeName},
        RejectCase{R"({"ver":"1","Info":[{"addr":"http://h/p/\udc00.bin"}]})",
                   ManifestCheck::UnsafeName},
        RejectCase{R"({"Execute":"setup\udc00.exe"})", ManifestCheck::UnsafeName},
        RejectCase{R"({"ver":"1\udc00","Info":[{"addr":"http://h/p/ab"}]})",
                   ManifestCheck::UnsafeName},
        RejectCase{"{\"ver\":\"1\xC3\"}", ManifestCheck::UnsafeName}));

// Packets are fetched over HTTP or HTTPS only; any other scheme (or none, which leaves libcurl
// to guess one from the host name) makes the manifest unusable.
INSTANTIATE_TEST_SUITE_P(
    Schemes, ManifestRejectTest,
    ::testing::Values(
        RejectCase{R"({"Info":[{"addr":"file:///etc/passwd"}]})", ManifestCheck::UnsupportedScheme},
        RejectCase{R"({"Info":[{"addr":"FILE://localhost/etc/passwd"}]})",
                   ManifestCheck::UnsupportedScheme},
        RejectCase{R"({"Info":[{"addr":"ftp://h/p/ab"}]})", ManifestCheck::UnsupportedScheme},
        RejectCase{R"({"Info":[{"addr":"sftp://h/p/ab"}]})", ManifestCheck::UnsupportedScheme},
        RejectCase{R"({"Info":[{"addr":"gopher://h/p/ab"}]})", ManifestCheck::UnsupportedScheme},
        RejectCase{R"({"Info":[{"addr":"httpx://h/p/ab"}]})", ManifestCheck::UnsupportedScheme},
        RejectCase{R"({"Info":[{"addr":"http:/h/p/ab"}]})", ManifestCheck::UnsupportedScheme},
        RejectCase{R"({"Info":[{"addr":" http://h/p/ab"}]})", ManifestCheck::UnsupportedScheme},
        RejectCase{R"({"Info":[{"addr":"/p/ab"}]})", ManifestCheck::UnsupportedScheme},
        RejectCase{R"({"Info":[{"addr":"ftp.example.org/p/ab"}]})",
                   ManifestCheck::UnsupportedScheme},
        // One packet of another scheme spoils the whole manifest.
        RejectCase{R"({"Info":[{"addr":"http://h/p/ab"},{"addr":"dict://h/p/cd"}]})",
                   ManifestCheck::UnsupportedScheme}));

// The optional delivery members, each present but not valid: the release is unusable.
const char kDigest[] = "0123456789abcdef0123456789abcdef";

// The given text lands inside the packet object straight after "size":10, so it must begin with
// its own comma. Everything around it is valid, and the fixed size of 10 bytes is what the piece
// counts in the cases below are worked out from.
std::string withPacket(const std::string& members) {
    return R"({"ver":"1","Info":[{"addr":"http://h/p/ab","size":10)" + members + "}]}";
}

// Owns its document as a string, unlike the earlier case types, because these documents are put
// together by helpers at run time and a pointer into a temporary would dangle.
struct NewFieldRejectCase {
    std::string document;
    ManifestCheck check;
};
void PrintTo(const NewFieldRejectCase&, std::ostream* out) {
    *out << "new field reject case";
}

// Separate from the earlier rejection class because its parameter type differs; the controller
// resets come from the same fixture.
class NewFieldRejectTest : public ReadManifestTest,
                           public ::testing::WithParamInterface<NewFieldRejectCase> {};

// Same procedure as for the older members, with one more check on the output: the connection count
// must keep its default of 1 when the document is refused.
TEST_P(NewFieldRejectTest, WritesNothing) {
    controller()->setManifestVersion("before");
    Json::Value document = parse(GetParam().document);
    ManifestRelease release;
    EXPECT_EQ(extractRelease(document, &release), GetParam().check) << GetParam().document;
    EXPECT_TRUE(release.packets.empty());
    EXPECT_EQ(release.connections, 1);
    EXPECT_FALSE(readInto(document, controller()));
    EXPECT_EQ(controller()->manifestVersion(), "before");
    EXPECT_TRUE(controller()->pendingPackets().empty());
}

// Both arguments are pasted in as raw JSON, not quoted. This lets a case pass a number, "true",
// "null" or a quoted "4" as the piece size, and anything at all between the brackets of the digest
// list.
std::string pieces(const std::string& size, const std::string& digests) {
    return R"(,"pieces":{"size":)" + size + R"(,"md5":[)" + digests + "]}";
}
// Gives the quoted digests separated by commas and without brackets, ready for the digest argument
// of pieces(). The comma is put before each entry except the first, so a count of 0 gives an empty
// text and the list never ends in a comma.
std::string digests(int count) {
    std::string list;
    for (int i = 0; i < count; ++i) list += std::string(i ? "," : "") + "\"" + kDigest + "\"";
    return list;
}

INSTANTIATE_TEST_SUITE_P(
    Mirrors, NewFieldRejectTest,
    ::testing::Values(
        NewFieldRejectCase{withPacket(R"(,"mirrors":[])"), ManifestCheck::Malformed},
        NewFieldRejectCase{withPacket(R"(,"mirrors":null)"), ManifestCheck::Malformed},
        NewFieldRejectCase{withPacket(R"(,"mirrors":"http://m/p/ab")"), ManifestCheck::Malformed},
        NewFieldRejectCase{withPacket(R"(,"mirrors":{"a":"http://m/p/ab"})"),
                           ManifestCheck::Malformed},
        NewFieldRejectCase{withPacket(R"(,"mirrors":[7])"), ManifestCheck::Malformed},
        NewFieldRejectCase{withPacket(R"(,"mirrors":[null])"), ManifestCheck::Malformed},
        NewFieldRejectCase{withPacket(R"(,"mirrors":["http://m/p/ab",["http://n/p/ab"]])"),
                           ManifestCheck::Malformed},
        // Bad URLs: no host, a blank or a control character.
        NewFieldRejectCase{withPacket(R"(,"mirrors":["http:///p/ab"])"), ManifestCheck::Malformed},
        NewFieldRejectCase{withPacket(R"(,"mirrors":["http://"])"), ManifestCheck::Malformed},
        NewFieldRejectCase{withPacket(R"(,"mirrors":["https://user@:80/p/ab"])"),
                           ManifestCheck::Malformed},
        NewFieldRejectCase{withPacket(R"(,"mirrors":["http://m/p/a b"])"),
                           ManifestCheck::Malformed},
        NewFieldRejectCase{withPacket(R"(,"mirrors":["http://m/p/ab\n"])"),
                           ManifestCheck::Malformed},
        NewFieldRejectCase{withPacket(R"(,"mirrors":["http://m/p/ab\u007f"])"),
                           ManifestCheck::Malformed},
        // The scheme rules of "addr".
        NewFieldRejectCase{withPacket(R"(,"mirrors":["ftp://m/p/ab"])"),
                           ManifestCheck::UnsupportedScheme},
        NewFieldRejectCase{withPacket(R"(,"mirrors":["http://m/p/ab","file:///p/ab"])"),
                           ManifestCheck::UnsupportedScheme},
        NewFieldRejectCase{withPacket(R"(,"mirrors":["m.example/p/ab"])"),
                           ManifestCheck::UnsupportedScheme},
        NewFieldRejectCase{withPacket(R"(,"mirrors":[""])"), ManifestCheck::UnsupportedScheme}));

// The digest count must equal the packet size divided by the piece size, rounded up. The bad piece
// sizes are paired with the count they would need if they were converted leniently: "true" as 1
// would need 10 digests and "4.0" would need 3, and those are supplied, so the type alone causes
// the refusal. The packet's own "size" is looser and does accept fractions. The bad digests are 31
// or 33 characters long, hold a non-hex character, or are not texts.
INSTANTIATE_TEST_SUITE_P(
    Pieces, NewFieldRejectTest,
    ::testing::Values(
        // A piece count that does not match the size: 10 bytes in 4-byte pieces are 3 pieces.
        NewFieldRejectCase{withPacket(pieces("4", digests(2))), ManifestCheck::Malformed},
        NewFieldRejectCase{withPacket(pieces("4", digests(4))), ManifestCheck::Malformed},
        NewFieldRejectCase{withPacket(pieces("10", "")), ManifestCheck::Malformed},
        NewFieldRejectCase{withPacket(pieces("4611686018427387904", "")), ManifestCheck::Malformed},
        // One piece, but larger than any packet may be: the piece count's rounding up would
        // overflow.
        NewFieldRejectCase{withPacket(pieces("1125899906842625", digests(1))),
                           ManifestCheck::Malformed},
        NewFieldRejectCase{withPacket(pieces("9223372036854775807", digests(1))),
                           ManifestCheck::Malformed},
        NewFieldRejectCase{
            R"({"Info":[{"addr":"http://h/p/ab","size":0,"pieces":{"size":4,"md5":[")" +
                std::string(kDigest) + R"("]}}]})",
            ManifestCheck::Malformed},
        // Bad digests.
        NewFieldRejectCase{withPacket(pieces("10", R"("0123456789abcdef0123456789abcde")")),
                           ManifestCheck::Malformed},
        NewFieldRejectCase{withPacket(pieces("10", R"("0123456789abcdef0123456789abcdef0")")),
                           ManifestCheck::Malformed},
        NewFieldRejectCase{withPacket(pieces("10", R"("0123456789abcdef0123456789abcdeg")")),
                           ManifestCheck::Malformed},
        NewFieldRejectCase{withPacket(pieces("10", R"(" 123456789abcdef0123456789abcdef")")),
                           ManifestCheck::Malformed},
        NewFieldRejectCase{withPacket(pieces("10", "null")), ManifestCheck::Malformed},
        NewFieldRejectCase{withPacket(pieces("10", "12345678901234567890123456789012")),
                           ManifestCheck::Malformed},
        NewFieldRejectCase{withPacket(pieces("10", R"([")" + std::string(kDigest) + R"("])")),
                           ManifestCheck::Malformed},
        // Bad piece sizes: zero, negative, not an integer, missing.
        NewFieldRejectCase{withPacket(pieces("0", digests(1))), ManifestCheck::Malformed},
        NewFieldRejectCase{withPacket(pieces("-4", digests(3))), ManifestCheck::Malformed},
        NewFieldRejectCase{withPacket(pieces("4.0", digests(3))), ManifestCheck::Malformed},
        NewFieldRejectCase{withPacket(pieces("4.5", digests(3))), ManifestCheck::Malformed},
        NewFieldRejectCase{withPacket(pieces(R"("4")", digests(3))), ManifestCheck::Malformed},
        NewFieldRejectCase{withPacket(pieces("true", digests(10))), ManifestCheck::Malformed},
        NewFieldRejectCase{withPacket(pieces("null", digests(1))), ManifestCheck::Malformed},
        NewFieldRejectCase{withPacket(pieces("18446744073709551615", digests(1))),
                           ManifestCheck::Malformed},
        NewFieldRejectCase{withPacket(R"(,"pieces":{"md5":[")" + std::string(kDigest) + R"("]})"),
                           ManifestCheck::Malformed},
        // The object itself missing its digests, or not an object.
        NewFieldRejectCase{withPacket(R"(,"pieces":{"size":10})"), ManifestCheck::Malformed},
        NewFieldRejectCase{
            withPacket(R"(,"pieces":{"size":10,"md5":")" + std::string(kDigest) + R"("})"),
            ManifestCheck::Malformed},
        NewFieldRejectCase{withPacket(R"(,"pieces":[10])"), ManifestCheck::Malformed},
        NewFieldRejectCase{withPacket(R"(,"pieces":null)"), ManifestCheck::Malformed},
        NewFieldRejectCase{withPacket(R"(,"pieces":4)"), ManifestCheck::Malformed}));

// `count` packets of the largest size each: 8192 of them sum to 2^63, one byte past 64 bits.
std::string packetsOfTheLargestSize(int count) {
    // The file names f0, f1 and so on must differ, otherwise the release would be refused for
    // clashing names before the sum could matter. They also have at least two characters, as the
    // segment rule requires.
    std::string info;
    for (int i = 0; i < count; ++i) {
        info += std::string(i ? "," : "") + R"({"addr":"http://h/p/f)" + std::to_string(i) +
                R"(","size":1125899906842624})";
    }
    return R"({"ver":"1","Info":[)" + info + "]}";
}

// Each packet is within its own limit, so only the sum can be at fault: 8192 times 2^50 is 2^63,
// one more than a signed 64-bit integer holds. The test that reads a total of 2^63 - 1 covers the
// other side of this boundary.
INSTANTIATE_TEST_SUITE_P(
    Total, NewFieldRejectTest,
    ::testing::Values(NewFieldRejectCase{packetsOfTheLargestSize(8192), ManifestCheck::Malformed}));

// The count must be a JSON integer from 1 to 8; 0 and 9 are the nearest values outside. No lenient
// conversion applies here: 4.0, "4" and true are refused, and so is null, although leaving the
// member out means 1. Most of these documents have no "Info", which is valid by itself, so the
// count is what gets them refused.
INSTANTIATE_TEST_SUITE_P(
    Connections, NewFieldRejectTest,
    ::testing::Values(
        NewFieldRejectCase{R"({"Connections":0})", ManifestCheck::Malformed},
        NewFieldRejectCase{R"({"Connections":9})", ManifestCheck::Malformed},
        NewFieldRejectCase{R"({"Connections":-1})", ManifestCheck::Malformed},
        NewFieldRejectCase{R"({"Connections":"4"})", ManifestCheck::Malformed},
        NewFieldRejectCase{R"({"Connections":2.5})", ManifestCheck::Malformed},
        NewFieldRejectCase{R"({"Connections":4.0})", ManifestCheck::Malformed},
        NewFieldRejectCase{R"({"Connections":true})", ManifestCheck::Malformed},
        NewFieldRejectCase{R"({"Connections":null})", ManifestCheck::Malformed},
        NewFieldRejectCase{R"({"Connections":[4]})", ManifestCheck::Malformed},
        NewFieldRejectCase{R"({"Connections":18446744073709551615})", ManifestCheck::Malformed},
        // Checked whatever "Info" holds.
        NewFieldRejectCase{R"({"Connections":0,"Info":null})", ManifestCheck::Malformed},
        NewFieldRejectCase{R"({"Info":[{"addr":"http://h/p/ab"}],"Connections":9})",
                           ManifestCheck::Malformed}));

// The accepting counterpart of the delivery rejections, with three piece layouts: 10 bytes in
// 4-byte pieces need 3 digests, an empty packet needs none, and 4 bytes in pieces of 2^50, the
// largest allowed, need 1. The unknown member "later" inside "pieces" must not cause a refusal.
TEST_F(ReadManifestTest, ReadsMirrorsPiecesAndConnections) {
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
    std::optional<ManifestRelease> release = readManifest(parse(
        R"({"ver":"2","Connections":8,"Info":[
            {"addr":"http://h/p/ab","size":10,"mirrors":["https://m1/x/ab","HTTP://u:p@m2:8080/ab?k=1"],
             "pieces":{"size":4,"md5":[")" +
        std::string(kDigest) + R"(",")" + upper + R"(",")" + kDigest + R"("],"later":1}},
            {"addr":"http://h/p/empty","size":0,"pieces":{"size":1,"md5":[]}},
            {"addr":"http://h/p/one","size":4,"pieces":{"size":1125899906842624,"md5":[")" +
        kDigest + R"("]}}]})"));
    ASSERT_TRUE(release);
    EXPECT_EQ(release->connections, 8);
    ASSERT_EQ(release->packets.size(), 3u);
    // The release lists packets as pairs of key and packet, in manifest order. This reference
    // points into a packet owned by the release, so the release must outlive it.
    const UpdatePacketInfo& ab = *release->packets[0].second;
    // Mirror addresses are kept character for character, in their given order: the upper-case
    // scheme, the user part, the port and the query all survive.
    EXPECT_EQ(ab.mirrors,
              (std::vector<std::string>{"https://m1/x/ab", "HTTP://u:p@m2:8080/ab?k=1"}));
    EXPECT_EQ(ab.pieceSize, 4);
    // Digests are kept in lower case whatever case the manifest used.
    EXPECT_EQ(ab.pieceMd5, (std::vector<std::string>{kDigest, kDigest, kDigest}));
    // The piece size is kept even though a packet of 0 bytes has no pieces, so an empty digest
    // list does not by itself mean that "pieces" was absent.
    EXPECT_EQ(release->packets[1].second->pieceSize, 1);
    EXPECT_TRUE(release->packets[1].second->pieceMd5.empty());
    EXPECT_EQ(release->packets[2].second->pieceMd5.size(), 1u);
    EXPECT_TRUE(release->packets[2].second->mirrors.empty());

    // Runs through the whole accepted range, both ends included, with documents that hold nothing
    // but the count.
    for (int connections = 1; connections <= 8; ++connections) {
        std::optional<ManifestRelease> read =
            readManifest(parse(R"({"Connections":)" + std::to_string(connections) + "}"));
        ASSERT_TRUE(read) << connections;
        EXPECT_EQ(read->connections, connections);
    }
}

// A launcher that knows nothing of the delivery members reads a manifest that has them as if
// they were not there: with them or without, every older member reads the same.
TEST_F(ReadManifestTest, DeliveryMembersLeaveTheOlderMembersAsTheyWere) {
    // Five bytes in 2-byte pieces need the three digests given. The second packet has mirrors but
    // no pieces, and its fractional size shows that the lenient conversion to 1 is the same with
    // and without the delivery members.
    Json::Value full = parse(R"({"ver":"5","Execute":"setup.exe","Connections":4,"Info":[
        {"addr":"http://h/p/setup.exe","md5":"AB","size":5,"mirrors":["http://m/setup.exe"],
         "pieces":{"size":2,"md5":[")" +
                             std::string(kDigest) + R"(",")" + kDigest + R"(",")" + kDigest +
                             R"("]}},
        {"addr":"http://h/p/data.pak","md5":"cd","size":1.5,"mirrors":["https://m/data.pak"]}]})");
    // Copying a JSON value copies the whole tree, so the removals below leave the full document
    // intact and the two can be read side by side.
    Json::Value older = full;
    older.removeMember("Connections");
    // The loop variable must be a reference; a copy would lose the members while the document kept
    // them.
    for (Json::Value& packet : older["Info"]) {
        packet.removeMember("mirrors");
        packet.removeMember("pieces");
    }
    std::optional<ManifestRelease> withMembers = readManifest(full);
    std::optional<ManifestRelease> without = readManifest(older);
    // Both optionals are dereferenced below, so an empty one has to end the test here.
    ASSERT_TRUE(withMembers);
    ASSERT_TRUE(without);
    EXPECT_EQ(withMembers->version, without->version);
    EXPECT_EQ(withMembers->installerFileName, without->installerFileName);
    ASSERT_EQ(withMembers->packets.size(), without->packets.size());
    for (size_t i = 0; i < without->packets.size(); ++i) {
        const UpdatePacketInfo& a = *withMembers->packets[i].second;
        const UpdatePacketInfo& b = *without->packets[i].second;
        // Equal keys mean that version, index and file name were combined in the same way for both
        // documents.
        EXPECT_EQ(withMembers->packets[i].first, without->packets[i].first);
        EXPECT_EQ(a.addr, b.addr);
        EXPECT_EQ(a.md5, b.md5);
        EXPECT_EQ(a.size, b.size);
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.remaining, b.remaining);
        // Guards the comparison itself: if the mirrors had been lost from the full document too,
        // the two would match without proving anything. Pieces are checked just on the stripped
        // side, because the second packet has none in either document.
        EXPECT_FALSE(a.mirrors.empty());
        EXPECT_TRUE(b.mirrors.empty());
        EXPECT_EQ(b.pieceSize, 0);
    }
    EXPECT_EQ(withMembers->connections, 4);
    EXPECT_EQ(without->connections, 1);
}

// Names near devices stay usable, and so do names that look alike but are different letters: the
// Cyrillic А, the Greek Α and the Latin A; "ß" and "ss" (no one-to-one folding joins them).
TEST_F(ReadManifestTest, NamesNearDevicesAndLookAlikeNamesStayUsable) {
    // The device rule looks at the whole part of the name before the first dot, so "CONSOLE" and
    // "nul-log" are ordinary while "con.pak" is not, and COM names are reserved for a single
    // digit, which "com10" exceeds. The installer is also an .exe, so the program check passes on
    // Windows too.
    ASSERT_TRUE(readInto(parse(R"({"ver":"1","Execute":"CONSOLE.exe","Info":[
        {"addr":"http://h/p/CONSOLE.exe"},{"addr":"http://h/p/com10"},{"addr":"http://h/p/nul-log.txt"},
        {"addr":"http://h/p/data.pak"},{"addr":"http://h/q/\u0410.pak"},{"addr":"http://h/q/\u0391.pak"},
        {"addr":"http://h/q/A.pak"},{"addr":"http://h/q/stra\u00dfe.pak"},{"addr":"http://h/q/strasse.pak"}]})"),
                         controller()));
    // Keys contain the index, so nine packets always give nine keys; the point of the test is that
    // the manifest was accepted without a clash of names.
    EXPECT_EQ(controller()->pendingPackets().size(), 9u);
}

// The scheme is compared without regard to letter case, and a port after the host does no harm.
TEST_F(ReadManifestTest, HttpAndHttpsInAnyLetterCaseAreFetched) {
    ASSERT_TRUE(readInto(parse(R"({"ver":"1","Info":[{"addr":"http://h/p/a1"},
        {"addr":"https://h/p/a2"},{"addr":"HTTP://h/p/a3"},{"addr":"hTTpS://h:8443/p/a4"}]})"),
                         controller()));
    EXPECT_EQ(controller()->pendingPackets().size(), 4u);
}

TEST_F(ReadManifestTest, SizesSummingToTheLargestTotalAreRead) {
    // 8191 packets of 2^50 bytes and one a byte short of it: 2^63 - 1 in all.
    std::string document = packetsOfTheLargestSize(8191);
    // The generated text ends in "]}", so two characters from the end is just behind the last
    // packet and still inside the array. The inserted text brings its own leading comma.
    document.insert(document.size() - 2,
                    R"(,{"addr":"http://h/p/last","size":1125899906842623})");
    ASSERT_TRUE(readInto(parse(document), controller()));
    // The sum reaches exactly INT64_MAX, so it fits the 64-bit total with nothing to spare; one
    // more byte anywhere would overflow it.
    int64_t total = 0;
    for (const auto& entry : controller()->pendingPackets()) total += entry.second->size;
    EXPECT_EQ(total, INT64_MAX);
}

// Only the exact names "." and ".." are refused for their dots, so "...x" passes, and a blank
// inside a name is allowed. The non-ASCII name makes sure that bytes above 0x7F are not mistaken
// for control characters, which they could be where char is signed.
TEST(IsPlainFileName, AcceptsOrdinaryNamesOnly) {
    EXPECT_TRUE(isPlainFileName("setup.exe"));
    EXPECT_TRUE(isPlainFileName("石沼传说.exe"));
    EXPECT_TRUE(isPlainFileName("...x"));
    EXPECT_TRUE(isPlainFileName("a b"));
    // Covers the empty name, the two folder names, both path separators, the colon of a drive
    // prefix, and control characters including 0x7F, which lies apart from those below 0x20.
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "a:b", "a\nb", "a\x7f"}) {
        EXPECT_FALSE(isPlainFileName(bad)) << bad;
    }
}

}  // namespace

// A release near the manifest's cap: five packets of 5 GiB in 64 KiB pieces, about 14 MiB of
// text and 409600 digests. The program that ships is 32-bit, with 2 GiB of address space: the
// document, the reader's copy and the packets' digest lists must all fit, and sizes past 4 GiB
// must come through whole.
TEST_F(ReadManifestTest, AManifestNearItsCapIsReadWithEverySizeAndDigest) {
    // The LL suffix makes the product 64-bit from the first factor on; in plain int, 5 times 1024
    // cubed would overflow. The value is above 2^32, so a size squeezed through 32 bits would come
    // out as 1 GiB.
    constexpr int64_t kPacketSize = 5LL * 1024 * 1024 * 1024;
    constexpr int64_t kPieceSize = 64 * 1024;
    // 5 GiB divided by 64 KiB is 81920 with no remainder, so each packet needs exactly this many
    // digests. Changing either size to one that does not divide evenly would require rounding up
    // here.
    constexpr int64_t kPieces = kPacketSize / kPieceSize;
    constexpr int kPackets = 5;
    // Thirty-two lower-case hex letters form a valid digest that reads back unchanged, so the last
    // entry can be compared directly at the end.
    const std::string digest(32, 'a');
    std::string text = R"({"ver":"9.0","Execute":"setup.exe","Info":[)";
    for (int p = 0; p < kPackets; ++p) {
        if (p > 0) text += ',';
        // The packet number goes into the file name because two packets with the same name would
        // make the reader refuse the manifest.
        text += R"({"addr":"https://h/9.0/game)" + std::to_string(p) + R"(.pak","md5":")" + digest +
                R"(","size":)" + std::to_string(kPacketSize) + R"(,"pieces":{"size":)" +
                std::to_string(kPieceSize) + R"(,"md5":[)";
        // Each digest adds 35 characters, counting quotes and comma, so 409600 of them come to
        // about 14.3 million bytes and make up nearly the whole text.
        for (int64_t i = 0; i < kPieces; ++i) {
            if (i > 0) text += ',';
            text += '"' + digest + '"';
        }
        text += "]}}";
    }
    text += "]}";
    // These two bounds check the test's own input: it must be large enough to be worth running and
    // still below the cap. If the cap or the constants above change, a failure here points at the
    // setup and not at the reader.
    ASSERT_GT(text.size(), 12u * 1024 * 1024);
    ASSERT_LT(static_cast<int64_t>(text.size()), kMaxManifestBytes);

    ASSERT_TRUE(readInto(parse(text), controller()));
    const PacketMap& pending = controller()->pendingPackets();
    ASSERT_EQ(pending.size(), static_cast<size_t>(kPackets));
    for (int p = 0; p < kPackets; ++p) {
        // For the first packet this is "9.0_p0.game0.pak.crdownload"; the dot inside the version
        // is carried into the key unchanged.
        const PacketPtr& packet =
            pending.at("9.0_p" + std::to_string(p) + ".game" + std::to_string(p) + ".pak.crdownload");
        EXPECT_EQ(packet->size, kPacketSize);
        EXPECT_EQ(packet->remaining, kPacketSize);
        EXPECT_EQ(packet->pieceSize, kPieceSize);
        // Fatal because the next line takes the last element, which would be undefined on an empty
        // list. Together the count and the last digest show that the list was not cut short.
        ASSERT_EQ(static_cast<int64_t>(packet->pieceMd5.size()), kPieces);
        EXPECT_EQ(packet->pieceMd5.back(), digest);
    }
}
