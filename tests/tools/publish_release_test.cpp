/*
 * Runs publishRelease on small release folders in a temporary directory and examines the tree it
 * writes: the manifest, its signature and the copied files. The results are read in two ways, as
 * raw JSON to fix the format, and through the launcher's own reader and signature check to show
 * that what the tool writes is what the launcher accepts. Each fixture test starts with the same
 * three files and usually changes one field of a standard request. The rejection table instead
 * gives each bad input its own copy of the folder and expects a specific code and no manifest.
 */
#include "tools/publish_release.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_content.h"
#include "tools/minisign_keys.h"
#include "update/json_document.h"
#include "update/manifest.h"
#include "update/manifest_signature.h"

namespace fs = std::filesystem;

namespace {

// Opened as binary so that the bytes compare exactly. A file that cannot be opened reads as an
// empty string, so tests about absence use fs::exists instead.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

class PublishReleaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable string and not a
        // literal. The unique folder lets several runs of the tests go on at once.
        std::string pattern = (fs::temp_directory_path() / "orv-publish-XXXXXX").string();
        root = mkdtemp(pattern.data());
        release = root / "release";
        tree = root / "tree";
        // Only the input folder is made here. The output tree is left for publishRelease to
        // create, so every first publish also covers a tree that does not exist yet.
        fs::create_directories(release);
        // MD5 test vectors of RFC 1321 and the one-million-'a' vector, which spans many reads.
        writeFile(release / "setup.sh", "abc");
        // An empty file has an MD5 and a size of 0 but no pieces, an edge the piece tests rely on.
        writeFile(release / "empty.dat", "");
        writeFile(release / "data.pak", std::string(1000000, 'a'));
    }
    // Everything the tests make lies under root, the folders of the rejection cases included, so
    // one removal is enough.
    void TearDown() override { fs::remove_all(root); }

    // The braces fill the fields by position, so reordering PublishRequest could swap strings
    // without an error from the compiler. The URL ends without a slash, and the expected addresses
    // show that the tool adds it. The version is part of the URL path, so each version gets its
    // own folder in the tree.
    PublishRequest request(const std::string& version = "1.0") const {
        return {release.string(), "http://127.0.0.1:18473/release/" + version, version, "setup.sh",
                tree.string()};
    }

    // Parses the manifest with JsonCpp alone, for checks on exact member names and types that the
    // launcher's reader would hide. It reads the file again at each call, so it shows the latest
    // publish.
    Json::Value manifest() const {
        Json::Value document;
        Json::Reader reader;
        EXPECT_TRUE(reader.parse(readAll(tree / "update_cfg" / "OrvDownload.json"), document));
        return document;
    }

    // The release the launcher's reader makes of the published manifest.
    ManifestRelease launcherRelease() const {
        Json::Value document;
        EXPECT_TRUE(
            parseJsonDocument(readAll(tree / "update_cfg" / "OrvDownload.json"), &document));
        // A failed check is recorded but does not stop the caller, which then gets whatever was
        // read up to that point.
        ManifestRelease read;
        EXPECT_EQ(extractRelease(document, &read), ManifestCheck::Usable);
        return read;
    }

    fs::path root, release, tree;
};

using testing_support::md5Of;

TEST_F(PublishReleaseTest, WritesManifestWithSortedPacketsAndCopiesFiles) {
    std::vector<PublishedFile> files;
    std::string message;
    ASSERT_EQ(publishRelease(request(), files, message), PublishResult::Ok) << message;

    Json::Value document = manifest();
    EXPECT_EQ(document["ver"].asString(), "1.0");
    EXPECT_EQ(document["Execute"].asString(), "setup.sh");
    const Json::Value& info = document["Info"];
    ASSERT_TRUE(info.isArray());
    // Checked before the loop below, which uses the manifest's own count as an index into the
    // three expected rows.
    ASSERT_EQ(info.size(), 3u);
    struct Expected {
        const char* name;
        const char* md5;
        int64_t size;
    };
    // Listed in name order, which is the order the manifest must have whatever order the folder is
    // read in. Later tests rely on it when they pick packets by number.
    const Expected expected[] = {
        {"data.pak", "7707d6ae4e027c70eea2a935c2296f21", 1000000},
        {"empty.dat", "d41d8cd98f00b204e9800998ecf8427e", 0},
        {"setup.sh", "900150983cd24fb0d6963f7d28e17f72", 3},
    };
    for (Json::ArrayIndex i = 0; i < info.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(info[i]["addr"].asString(),
                  std::string("http://127.0.0.1:18473/release/1.0/") + expected[i].name);
        EXPECT_EQ(info[i]["md5"].asString(), expected[i].md5);
        // The size must be a JSON number; a quoted "3" would be wrong even if it converted to the
        // right value.
        EXPECT_TRUE(info[i]["size"].isIntegral());
        EXPECT_EQ(info[i]["size"].asInt64(), expected[i].size);
        // The copy's place follows from the path of the base URL: /release/1.0/ on the server is
        // release/1.0 under the tree.
        EXPECT_EQ(readAll(tree / "release" / "1.0" / expected[i].name),
                  readAll(release / expected[i].name));
    }
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].md5, expected[0].md5);
    // No partial file may stay beside the finished manifest.
    EXPECT_FALSE(fs::exists(tree / "update_cfg" / "OrvDownload.json.part"));
}

TEST_F(PublishReleaseTest, LauncherReadsThePublishedManifest) {
    std::vector<PublishedFile> files;
    std::string message;
    ASSERT_EQ(publishRelease(request("3.1"), files, message), PublishResult::Ok) << message;

    Json::Value document;
    ASSERT_TRUE(parseJsonDocument(readAll(tree / "update_cfg" / "OrvDownload.json"), &document));
    // This local hides the fixture's folder of the same name for the rest of the test.
    ManifestRelease release;
    ASSERT_EQ(extractRelease(document, &release), ManifestCheck::Usable);
    EXPECT_EQ(release.version, "3.1");
    EXPECT_EQ(release.installerFileName, "setup.sh");
    ASSERT_EQ(release.packets.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].name);
        // The launcher names each download by version, position and file name, so the first packet
        // here is "3.1_p0.data.pak.crdownload". The position ties the name to the manifest's
        // order, which must therefore match that of the returned files.
        EXPECT_EQ(release.packets[i].first,
                  "3.1_p" + std::to_string(i) + "." + files[i].name + ".crdownload");
        const PacketPtr& packet = release.packets[i].second;
        EXPECT_EQ(packet->name, files[i].name);
        EXPECT_EQ(packet->addr, files[i].addr);
        EXPECT_EQ(packet->md5, files[i].md5);
        EXPECT_EQ(packet->size, files[i].size);
        // Nothing has been downloaded yet, so the bytes remaining start at the full size.
        EXPECT_EQ(packet->remaining, files[i].size);
    }
}

TEST_F(PublishReleaseTest, NewVersionReplacesManifestAndKeepsOlderFiles) {
    std::vector<PublishedFile> files;
    std::string message;
    ASSERT_EQ(publishRelease(request("1.0"), files, message), PublishResult::Ok) << message;
    // Changed between the two releases so that the final checks can tell the copies apart: 1.0
    // must keep the million letters while 2.0 holds the new text.
    writeFile(release / "data.pak", "new data");
    ASSERT_EQ(publishRelease(request("2.0"), files, message), PublishResult::Ok) << message;

    Json::Value document = manifest();
    EXPECT_EQ(document["ver"].asString(), "2.0");
    EXPECT_EQ(document["Info"][0]["addr"].asString(),
              "http://127.0.0.1:18473/release/2.0/data.pak");
    EXPECT_EQ(readAll(tree / "release" / "2.0" / "data.pak"), "new data");
    // A launcher that read the older manifest may still be fetching from the 1.0 folder, so a new
    // release must leave that folder as it was.
    EXPECT_EQ(readAll(tree / "release" / "1.0" / "data.pak"), std::string(1000000, 'a'));
}

TEST_F(PublishReleaseTest, SignedManifestCarriesItsSignatureAndAnUnsignedOneDropsIt) {
    SigningKey key;
    generateSigningKey(key);
    PublishRequest req = request();
    req.signingKey = &key;
    // A fixed time makes the trusted comment predictable, so it can be compared literally.
    req.signingTime = 1700000123;
    std::vector<PublishedFile> files;
    std::string message;
    ASSERT_EQ(publishRelease(req, files, message), PublishResult::Ok) << message;
    fs::path signature = tree / "update_cfg" / "OrvDownload.json.minisig";
    std::string text = readAll(signature);
    // The line breaks at both ends make this match a whole line, so nothing may follow the file
    // name when no expiry is set.
    EXPECT_NE(text.find("\ntrusted comment: timestamp:1700000123\tfile:OrvDownload.json\n"),
              std::string::npos)
        << text;
    EXPECT_FALSE(fs::exists(tree / "update_cfg" / "OrvDownload.json.minisig.part"));

    // A later unsigned release leaves no signature that would not match its manifest.
    ASSERT_EQ(publishRelease(request("2.0"), files, message), PublishResult::Ok) << message;
    // A signature left from 1.0 would fail against the 2.0 manifest, and a launcher that checks it
    // would refuse a good release.
    EXPECT_FALSE(fs::exists(signature));
}

// Piece digests are on by default; each is the MD5 of its slice of the file, the last slice
// shorter, and the launcher reads them back. Sizes around the tool's 64 KiB read block.
TEST_F(PublishReleaseTest, PieceDigestsAreTheMd5OfEachSliceOfTheFile) {
    // The bytes vary by position, unlike data.pak, where every full slice has the same digest and
    // a wrong offset would go unnoticed. Adding i / 251 keeps the pattern from simply repeating
    // every 256 bytes.
    writeFile(release / "mixed.bin", [] {
        std::string bytes(200001, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
        return bytes;
    }());
    // With 65536 a piece ends exactly with a read block, and with 65537 it ends one byte into the
    // next, so one block feeds two digests. For mixed.bin 65536 gives 4 pieces, the last of 200001
    // - 196608 = 3393 bytes. For data.pak 300000 gives three full pieces and one of 100000,
    // 1000000 gives exactly one, and 1000001 gives one that is larger than the file.
    for (int64_t pieceSize :
         {PublishRequest::kDefaultPieceSize, int64_t{65536}, int64_t{65537}, int64_t{131071},
          int64_t{300000}, int64_t{1000000}, int64_t{1000001}}) {
        SCOPED_TRACE(pieceSize);
        PublishRequest req = request();
        EXPECT_EQ(req.pieceSize, 4 * 1024 * 1024);
        req.pieceSize = pieceSize;
        std::vector<PublishedFile> files;
        std::string message;
        // Each round publishes the same version into the same tree, so this also covers publishing
        // over files that are already there.
        ASSERT_EQ(publishRelease(req, files, message), PublishResult::Ok) << message;
        ManifestRelease read = launcherRelease();
        ASSERT_EQ(read.packets.size(), 4u);
        for (const auto& entry : read.packets) {
            const UpdatePacketInfo& packet = *entry.second;
            SCOPED_TRACE(packet.name);
            const std::string bytes = readAll(release / packet.name);
            EXPECT_EQ(packet.pieceSize, pieceSize);
            std::vector<std::string> expected;
            // Works out the digests separately from the tool. substr cuts the last slice short by
            // itself, and an empty file never enters the loop, so no digests are expected for it.
            for (size_t offset = 0; offset < bytes.size(); offset += pieceSize) {
                expected.push_back(md5Of(bytes.substr(offset, pieceSize)));
            }
            EXPECT_EQ(packet.pieceMd5, expected);
            EXPECT_EQ(packet.md5, md5Of(bytes));
            EXPECT_TRUE(packet.mirrors.empty());
        }
        // One connection is the default: the tool leaves the member out and the launcher reads its
        // absence as 1.
        EXPECT_EQ(read.connections, 1);
        // An empty file names the piece size with no digests.
        EXPECT_TRUE(manifest()["Info"][1]["pieces"]["md5"].isArray());
        EXPECT_FALSE(manifest().isMember("Connections"));
    }
}

TEST_F(PublishReleaseTest, PieceSizeZeroWritesNoPieces) {
    PublishRequest req = request();
    req.pieceSize = 0;
    std::vector<PublishedFile> files;
    std::string message;
    ASSERT_EQ(publishRelease(req, files, message), PublishResult::Ok) << message;
    for (const Json::Value& packet : manifest()["Info"]) {
        EXPECT_FALSE(packet.isMember("pieces"));
        EXPECT_FALSE(packet.isMember("mirrors"));
    }
    // When the manifest has no pieces, the launcher's reader reports a piece size of 0 and an
    // empty list, so 0 means "no piece digests" on both sides.
    for (const auto& entry : launcherRelease().packets) {
        EXPECT_EQ(entry.second->pieceSize, 0);
        EXPECT_TRUE(entry.second->pieceMd5.empty());
    }
}

// Mirrors are built from their base URLs as "addr" is; the manifest and its signature hold them.
TEST_F(PublishReleaseTest, SignedReleaseWithMirrorsAndConnections) {
    SigningKey key;
    generateSigningKey(key);
    PublishRequest req = request("2.0");
    // One base ends without a slash and has a path, the other ends with one and has only a port.
    // Both must give exactly one slash before the file name.
    req.mirrorBaseUrls = {"http://mirror-a.example/r/2.0", "https://mirror-b.example:8443/"};
    req.connections = 4;
    req.signingKey = &key;
    req.signingTime = 1700000123;
    std::vector<PublishedFile> files;
    std::string message;
    ASSERT_EQ(publishRelease(req, files, message), PublishResult::Ok) << message;

    ManifestRelease read = launcherRelease();
    EXPECT_EQ(read.connections, 4);
    EXPECT_TRUE(manifest()["Connections"].isInt());
    ASSERT_EQ(read.packets.size(), 3u);
    for (size_t i = 0; i < read.packets.size(); ++i) {
        const UpdatePacketInfo& packet = *read.packets[i].second;
        EXPECT_EQ(packet.addr, "http://127.0.0.1:18473/release/2.0/" + packet.name);
        EXPECT_EQ(packet.mirrors,
                  (std::vector<std::string>{"http://mirror-a.example/r/2.0/" + packet.name,
                                            "https://mirror-b.example:8443/" + packet.name}));
        // The list handed back to the caller must agree with what was written to the manifest.
        EXPECT_EQ(packet.mirrors, files[i].mirrors);
        EXPECT_EQ(packet.pieceMd5, files[i].pieceMd5);
    }
    // Files are still copied only under the base URL's path.
    EXPECT_FALSE(fs::exists(tree / "r"));

    std::vector<ReleaseKey> keys;
    // The key goes through the text form that a launcher would be given, so the public key's
    // encoding is tested along with the signature.
    ASSERT_TRUE(parseReleaseKeys(publicKeyBase64(key), &keys));
    const std::string text = readAll(tree / "update_cfg" / "OrvDownload.json");
    const std::string signature = readAll(tree / "update_cfg" / "OrvDownload.json.minisig");
    EXPECT_EQ(verifyManifestSignature(text, signature, keys).check, SignatureCheck::Valid);
    std::string altered = text;
    // The new name has the same length and the JSON stays well formed, so only the signature can
    // show that a mirror was changed.
    altered.replace(altered.find("mirror-a"), 8, "mirror-x");
    EXPECT_EQ(verifyManifestSignature(altered, signature, keys).check,
              SignatureCheck::BadSignature);
}

TEST_F(PublishReleaseTest, AnExpiringReleaseCarriesItsExpiryInTheSignedComment) {
    SigningKey key;
    generateSigningKey(key);
    PublishRequest req = request();
    req.signingKey = &key;
    req.signingTime = 1700000123;
    // 30 days are 2592000 seconds; added to the signing time 1700000123 they give 1702592123, the
    // expiry expected in the comment. The request holds a duration, the signature a fixed moment.
    req.expiresAfterSeconds = 30 * 86400;
    std::vector<PublishedFile> files;
    std::string message;
    ASSERT_EQ(publishRelease(req, files, message), PublishResult::Ok) << message;
    const std::string signature = readAll(tree / "update_cfg" / "OrvDownload.json.minisig");
    EXPECT_NE(signature.find("\ntrusted comment: timestamp:1700000123\tfile:OrvDownload.json"
                             "\texpires:1702592123\n"),
              std::string::npos)
        << signature;
    // The launcher reads the expiry the tool signed.
    std::vector<ReleaseKey> keys;
    ASSERT_TRUE(parseReleaseKeys(publicKeyBase64(key), &keys));
    const SignatureVerdict verdict = verifyManifestSignature(
        readAll(tree / "update_cfg" / "OrvDownload.json"), signature, keys);
    EXPECT_EQ(verdict.check, SignatureCheck::Valid);
    EXPECT_EQ(verdict.timestamp, 1700000123);
    // Compared as an optional, so a verdict with no expiry at all fails as well as one with a
    // wrong time.
    EXPECT_EQ(verdict.expires, std::optional<int64_t>(1702592123));
}

TEST_F(PublishReleaseTest, BaseUrlWithoutPathServesFromTheRoot) {
    PublishRequest req = request();
    req.baseUrl = "https://cdn.example.org:8443";
    std::vector<PublishedFile> files;
    std::string message;
    ASSERT_EQ(publishRelease(req, files, message), PublishResult::Ok) << message;
    // Number 2 is setup.sh by name order. A base URL that stops after the port still gets a slash
    // before the file name.
    EXPECT_EQ(manifest()["Info"][2]["addr"].asString(), "https://cdn.example.org:8443/setup.sh");
    EXPECT_TRUE(fs::is_regular_file(tree / "setup.sh"));
}

TEST_F(PublishReleaseTest, RejectsBadInputWithItsOwnCodeAndWritesNoManifest) {
    struct Case {
        const char* what;
        // Changes one thing in a request that is otherwise valid, or in the case's own copy of the
        // release folder. It is a plain function pointer, so the lambdas in the table cannot
        // capture anything and get all they need as arguments.
        void (*prepare)(PublishRequest&, const fs::path& release);
        PublishResult expected;
    };
    const Case cases[] = {
        {"empty version", [](PublishRequest& r, const fs::path&) { r.version = ""; },
         PublishResult::BadArguments},
        {"ftp URL", [](PublishRequest& r, const fs::path&) { r.baseUrl = "ftp://host/x/"; },
         PublishResult::BadArguments},
        {"URL without host", [](PublishRequest& r, const fs::path&) { r.baseUrl = "http:///x/"; },
         PublishResult::BadArguments},
        {"URL path leaving the tree",
         [](PublishRequest& r, const fs::path&) { r.baseUrl = "http://h/a/../../etc/"; },
         PublishResult::BadArguments},
        {"URL path needing escapes",
         [](PublishRequest& r, const fs::path&) { r.baseUrl = "http://h/a%20b/"; },
         PublishResult::BadArguments},
        {"ftp mirror",
         [](PublishRequest& r, const fs::path&) {
             // The first mirror is good and the second is not, so a check of the first alone would
             // let this pass.
             r.mirrorBaseUrls = {"http://m/", "ftp://m/"};
         },
         PublishResult::BadArguments},
        {"mirror without host",
         [](PublishRequest& r, const fs::path&) { r.mirrorBaseUrls = {"https:///r/"}; },
         PublishResult::BadArguments},
        {"mirror path needing escapes",
         [](PublishRequest& r, const fs::path&) { r.mirrorBaseUrls = {"http://m/a b/"}; },
         PublishResult::BadArguments},
        {"negative piece size", [](PublishRequest& r, const fs::path&) { r.pieceSize = -1; },
         PublishResult::BadArguments},
        {"one-byte pieces", [](PublishRequest& r, const fs::path&) { r.pieceSize = 1; },
         PublishResult::BadArguments},
        {"pieces one byte short of 64 KiB",
         [](PublishRequest& r, const fs::path&) { r.pieceSize = 65535; },
         PublishResult::BadArguments},
        {"pieces one byte over the launcher's 1 PiB",
         [](PublishRequest& r, const fs::path&) { r.pieceSize = (int64_t{1} << 50) + 1; },
         PublishResult::BadArguments},
        {"nine connections", [](PublishRequest& r, const fs::path&) { r.connections = 9; },
         PublishResult::BadArguments},
        {"negative connections", [](PublishRequest& r, const fs::path&) { r.connections = -1; },
         PublishResult::BadArguments},
        {"missing folder",
         [](PublishRequest& r, const fs::path& rel) { r.releaseFolder = (rel / "nope").string(); },
         PublishResult::MissingFolder},
        {"folder is a file",
         [](PublishRequest& r, const fs::path& rel) {
             r.releaseFolder = (rel / "setup.sh").string();
         },
         PublishResult::MissingFolder},
        {"missing installer",
         [](PublishRequest& r, const fs::path&) { r.installerFileName = "x.exe"; },
         PublishResult::MissingInstaller},
        {"dangling link",
         [](PublishRequest&, const fs::path& rel) {
             // The link appears when the folder is listed but cannot be opened, so it must be
             // reported and not left out of the release in silence.
             fs::create_symlink(rel / "gone", rel / "link.dat");
         },
         PublishResult::UnreadableFile},
        {"subfolder",
         [](PublishRequest&, const fs::path& rel) { fs::create_directory(rel / "sub"); },
         PublishResult::BadFileName},
        {"one-character name",
         [](PublishRequest&, const fs::path& rel) { writeFile(rel / "a", "x"); },
         PublishResult::BadFileName},
        {"name with a blank",
         [](PublishRequest&, const fs::path& rel) { writeFile(rel / "a b.pak", "x"); },
         PublishResult::BadFileName},
        {"Chinese name",
         [](PublishRequest&, const fs::path& rel) { writeFile(rel / "数据.pak", "x"); },
         PublishResult::BadFileName},
        {"device name",
         [](PublishRequest&, const fs::path& rel) { writeFile(rel / "con.pak", "x"); },
         PublishResult::BadFileName},
        {"trailing dot",
         [](PublishRequest&, const fs::path& rel) { writeFile(rel / "maps.pak.", "x"); },
         PublishResult::BadFileName},
        {"names differing only in case",
         [](PublishRequest&, const fs::path& rel) { writeFile(rel / "Data.pak", "x"); },
         PublishResult::BadFileName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The row's place in the table, found by subtracting pointers, names its folder. A file or
        // link added by one case therefore cannot spoil the next.
        fs::path folder = root / ("case-" + std::to_string(&c - cases));
        fs::create_directories(folder);
        fs::copy(release, folder / "release", fs::copy_options::recursive);
        PublishRequest req = request();
        req.releaseFolder = (folder / "release").string();
        req.outputTree = (folder / "tree").string();
        SigningKey key;
        generateSigningKey(key);
        // Every case is signed, so a missing .minisig shows that the failure prevented it and not
        // that no signature was asked for.
        req.signingKey = &key;
        // Must come after the copy and the request are complete: it adds files to the copied
        // folder and overrides fields set above.
        c.prepare(req, folder / "release");
        std::vector<PublishedFile> files;
        std::string message;
        EXPECT_EQ(publishRelease(req, files, message), c.expected);
        EXPECT_FALSE(message.empty());
        // A failed call must hand back no partial list that a caller could take for published
        // files.
        EXPECT_TRUE(files.empty());
        EXPECT_FALSE(fs::exists(folder / "tree" / "update_cfg" / "OrvDownload.json"));
        EXPECT_FALSE(fs::exists(folder / "tree" / "update_cfg" / "OrvDownload.json.minisig"));
    }
}

TEST(PublishableFileName, MatchesWhatTheLauncherCanNameLocally) {
    struct Case {
        const char* name;
        bool publishable;
    };
    // A device name is refused in any letter case and with any extension ("nul.txt"), but only
    // when the part before the dot matches whole: "console.pak" merely begins with "con", and
    // "com10" has one digit too many. One character is too short and two are enough.
    const Case cases[] = {{"setup.sh", true},    {"ab", true},        {"a", false},
                          {"..", false},         {"a-b_c~d.e", true}, {"a b", false},
                          {"a?b", false},        {"", false},         {"a%20", false},
                          {"A1.PAK", true},      {"CON", false},      {"nul.txt", false},
                          {"com1.pak", false},   {"lpt9", false},     {"a.", false},
                          {"console.pak", true}, {"com10", true}};
    for (const Case& c : cases) {
        EXPECT_EQ(isPublishableFileName(c.name), c.publishable) << c.name;
        // Every publishable name comes back unchanged as the launcher's local file name.
        if (c.publishable) {
            // If the launcher changed the name while taking it from the URL, the file would be
            // saved under a name other than the published one, and an installer looked up by name
            // would not be found.
            EXPECT_EQ(lastPathSegment(std::string("http://h/r/") + c.name, "/", true), c.name);
        }
    }
}

}  // namespace
