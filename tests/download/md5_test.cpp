// MD5 digests against RFC 1321's test suite and the system's md5sum, and the file check.
#include "download/md5.h"

#include <FL/Fl_Box.H>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/launcher_controller.h"
#include "tests/support/temp_files.h"
#include "ui/main_window.h"

namespace {

// Checks the digest class on text in memory, in pieces and from a stream, then the whole-file
// check on files written to a temporary folder. This helper, one update followed by hexdigest, is
// the yardstick for the piecewise, stream and random-file tests, and the RFC table's fixed digests
// pin it in turn. The file tests share a fixture that gives each test a fresh folder and resets
// the launcher controller first, because that one instance outlives a test. For the same reason
// the test that lends the controller a window on its stack takes it back at the end.
std::string md5Of(const std::string& text) {
    Md5 md5;
    md5.update(reinterpret_cast<const unsigned char*>(text.data()),
               static_cast<unsigned>(text.size()));
    return md5.hexdigest();
}

// The message converts to std::string up to its first zero byte, so a row cannot hold a message
// with a zero inside.
struct RfcCase {
    const char* message;
    const char* digest;
};

// RFC 1321, appendix A.5.
const RfcCase kRfcSuite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5Test, RfcTestSuite) {
    for (const RfcCase& c : kRfcSuite) EXPECT_EQ(md5Of(c.message), c.digest) << c.message;
}

TEST(Md5Test, PiecewiseUpdatesEqualOneUpdate) {
    std::string text(1000, '\0');
    // The values repeat only after 256 bytes, so neighbouring 64-byte blocks differ and a block
    // hashed twice or out of order changes the digest.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7 + 3);
    // Pieces of 1, 63, 64 and 65 bytes cross the block boundary in every way.
    for (unsigned piece : {1u, 63u, 64u, 65u, 999u}) {
        Md5 md5;
        for (size_t at = 0; at < text.size(); at += piece) {
            // The last piece is cut to what is left: pieces of 63 cover 945 bytes in 15 rounds and
            // leave 55, and 999 leaves 1. The explicit size_t is needed because the two arguments
            // have different types on 64-bit systems.
            unsigned n = static_cast<unsigned>(std::min<size_t>(piece, text.size() - at));
            md5.update(reinterpret_cast<const unsigned char*>(text.data() + at), n);
        }
        EXPECT_EQ(md5.hexdigest(), md5Of(text)) << "piece " << piece;
    }
}

TEST(Md5Test, DigestIsTakenOnTheSideAndCoversLaterData) {
    Md5 md5;
    md5.update(reinterpret_cast<const unsigned char*>("ab"), 2);
    EXPECT_EQ(md5.hexdigest(), md5Of("ab"));
    // Asking twice with no update between shows that the padding added for a digest does not stay
    // in the running state.
    EXPECT_EQ(md5.hexdigest(), md5Of("ab"));
    md5.update(reinterpret_cast<const unsigned char*>("c"), 1);
    EXPECT_EQ(md5.hexdigest(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5Test, StreamIsReadToTheEndAndItsStateCleared) {
    // 2500 is 39 blocks of 64 bytes and 4 more, so the end of the stream falls inside a block.
    std::string text(2500, 'x');
    std::istringstream stream(text);
    Md5 md5;
    md5.update(stream);
    EXPECT_EQ(md5.hexdigest(), md5Of(text));
    // Reading to the end sets the stream's eof bit, so good() holds only if update cleared it
    // afterwards.
    EXPECT_TRUE(stream.good());

    std::istringstream failed("abc");
    failed.setstate(std::ios::failbit);
    Md5 untouched;
    untouched.update(failed);
    // A stream that has already failed yields no bytes, so the digest stays that of the empty
    // message although "abc" is waiting in it.
    EXPECT_EQ(untouched.hexdigest(), md5Of(""));
}

class VerifyFileTest : public ::testing::Test {
  protected:
    void SetUp() override { LauncherController::getInstance()->resetForTesting(); }

    std::string writeFile(const std::string& name, const std::string& bytes) {
        std::string path = folder_.path() + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // The digest the system's md5sum computes for `path`.
    static std::string systemMd5(const std::string& path) {
        std::string command = "md5sum '" + path + "'";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return "";
        char line[256] = {};
        // md5sum prints the digest first and the name after it. With no output the string stays
        // empty, so callers check for 32 characters before they use it.
        std::string out = std::fgets(line, sizeof line, pipe) ? line : "";
        pclose(pipe);
        return out.substr(0, 32);
    }

    testing_support::TempFolder folder_;
};

TEST_F(VerifyFileTest, FilesAroundTheReadPieceMatchMd5sum) {
    // The fixed seed gives the same bytes on every run, so a failing size can be repeated.
    std::mt19937 random(1321);
    // 0 and the sizes around the 1024-byte read piece, then larger random files.
    for (size_t size : {0u, 1u, 1023u, 1024u, 1025u, 2048u, 65536u + 7u, 1048576u + 13u}) {
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        std::string path = writeFile("f" + std::to_string(size), bytes);
        std::string expected = systemMd5(path);
        ASSERT_EQ(expected.size(), 32u) << "md5sum failed for " << path;
        EXPECT_TRUE(verifyFile(path, expected)) << size;
        // Hashing the same bytes from memory tells a fault in the digest from one in reading the
        // file.
        EXPECT_EQ(md5Of(bytes), expected) << size;
    }
}

TEST_F(VerifyFileTest, ExpectedDigestComparison) {
    std::string path = writeFile("abc.bin", "abc");
    struct Case {
        std::string expected;
        bool matches;
    };
    // Letter case is ignored, but a space, a newline or a missing digit makes the check fail, and
    // so does an empty digest. The last row is well formed but belongs to the empty message.
    const Case cases[] = {
        {"900150983cd24fb0d6963f7d28e17f72", true},
        {"900150983CD24FB0D6963F7D28E17F72", true},
        {"900150983cd24fb0d6963f7d28e17f72 ", false},
        {"900150983cd24fb0d6963f7d28e17f72\n", false},
        {" 900150983cd24fb0d6963f7d28e17f72", false},
        {"900150983cd24fb0d6963f7d28e17f7", false},
        {"", false},
        {"d41d8cd98f00b204e9800998ecf8427e", false},
    };
    for (const Case& c : cases) EXPECT_EQ(verifyFile(path, c.expected), c.matches) << c.expected;
}

TEST_F(VerifyFileTest, MissingFileFailsAndLeavesTheVerifyingLineEmpty) {
    MainWindow window;
    LauncherController::getInstance()->setMainWindow(&window);
    auto verifyLine = [&] {
        Fl_Box* label = window.verifyLabel();
        return label && label->label() ? std::string(label->label()) : std::string();
    };
    // The caller decides where the verifying text goes; here the main window's line.
    std::vector<std::string> shown;
    VerifyStatus status = [&](const std::string& text) {
        shown.push_back(text);
        window.setVerifyStatus(text);
    };
    const std::string missing = folder_.path() + "/missing";
    // The expected digest is that of no bytes, so a missing file treated as an empty one would
    // wrongly pass here.
    EXPECT_FALSE(verifyFile(missing, "d41d8cd98f00b204e9800998ecf8427e", status));
    EXPECT_EQ(verifyLine(), "");
    const std::string empty = writeFile("empty", "");
    EXPECT_TRUE(verifyFile(empty, "d41d8cd98f00b204e9800998ecf8427e", status));
    EXPECT_EQ(verifyLine(), "");
    // Each check reports its path and then an empty text, whether it fails or succeeds; without
    // the second call the path would stay on the window's line.
    EXPECT_EQ(shown, (std::vector<std::string>{missing, "", empty, ""}));
    LauncherController::getInstance()->setMainWindow(nullptr);
}

}  // namespace
