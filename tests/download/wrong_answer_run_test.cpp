// The download run against a server that answers with what is not the packet: a captive
// portal's 200 page answering a resume, with or without a length; the whole packet without a
// length; a body longer than the packet, as 200 or 206. The partial file keeps its bytes until an
// answer has shown it is the packet, no file ever holds more than the packet's size, a wrong
// answer is a counted failure of its address (a mirror takes over, or the run pauses with the
// code once the attempts are used up), and continue resumes from the kept bytes. A server that
// ignores ranges and sends no length, whose answer differs from the partial file, pauses the run
// the same way: without a length nothing shows whether the answer is a page or the packet, so the
// partial file is never given up for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "network/download_file.h"
#include "platform/files.h"
#include "tests/support/download_run_fixture.h"

namespace {

using testing_support::bodyOf;
using testing_support::readFile;
using testing_support::writeFile;

constexpr size_t kPacketBytes = 60000;
constexpr size_t kPartialBytes = 30000;

enum class Served {
    Page,    // a 5 KB HTML page, whatever was asked
    Packet,  // the packet
    Longer,  // the packet, then 3000 bytes more
};

struct Case {
    const char* name;
    Served served;   // what the packet's address serves
    bool ranges;     // it honours ranges (otherwise 200 with all it serves)
    bool chunked;    // without a Content-Length
    bool partial;    // the packet's first kPartialBytes are on disk when the run starts
    bool mirror;     // a mirror serves the packet honestly
    bool completes;  // the run completes; otherwise it pauses with `code`
    long code;
    // The partial file holds bytes that are not the packet's beginning (another build's).
    bool stale = false;
};

// The pause message that names `code`, in UTF-8.
std::string messageFor(long code) {
    if (code == network::kWrongAnswerCode || code == network::kDiffersFromPartialCode) {
        return "服务器返回的内容与文件不符，请检查网络（或者重新下载），错误码：" +
               std::to_string(code);
    }
    if (code == network::kTooLargeCode) {
        return "服务器返回的文件大小不符，请联系客服，错误码：" + std::to_string(code);
    }
    return "下载失败，请检查网络（或者重新下载），错误码：" + std::to_string(code);
}

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class WrongAnswerRunTest : public testing_support::DownloadRunFixture,
                           public ::testing::WithParamInterface<Case> {};

TEST_P(WrongAnswerRunTest, ThePartialFileIsKeptAndNoFilePassesThePacketsSize) {
    const Case& c = GetParam();
    const std::string body = bodyOf(kPacketBytes, 31);
    const std::string partial = body.substr(0, kPartialBytes);
    const std::string page = "<html><body>" + std::string(5100, 'p') + "</body></html>";
    const std::string partialFile = partialPath(0, "a.bin");
    const std::string finalFile = finalPath("a.bin");

    PacketPtr packet = servedPacket("a.bin", body);
    if (c.mirror) {
        server_.serve("/mirror/a.bin", body);
        packet->mirrors.push_back(server_.url("/mirror/a.bin"));
    }
    announce(0, packet);
    const std::string stale = bodyOf(kPartialBytes, 77);
    if (c.partial) writeFile(partialFile, c.stale ? stale : partial);
    server_.serve("/files/a.bin", c.served == Served::Page     ? page
                                  : c.served == Served::Longer ? body + std::string(3000, 'x')
                                                               : body);
    server_.ignoreRanges("/files/a.bin", !c.ranges);
    server_.sendChunked("/files/a.bin", c.chunked);
    start();

    // The files are watched on every turn of the UI thread while the run goes on.
    int64_t largest = 0;
    ASSERT_TRUE(pumpUntil([&] {
        largest =
            std::max({largest, platform::fileSize(partialFile), platform::fileSize(finalFile)});
        return launched() || !warnings_.empty();
    }));
    EXPECT_LE(largest, static_cast<int64_t>(kPacketBytes));
    const auto requests = server_.requestsFor("/files/a.bin");
    const std::string resumeRange = c.partial ? "bytes=" + std::to_string(kPartialBytes) + "-" : "";
    if (c.completes) {
        EXPECT_TRUE(launched());
        EXPECT_EQ(readFile(finalFile), body);
        EXPECT_TRUE(warnings_.empty());
        return;
    }
    EXPECT_EQ(warnings_, std::vector<std::string>{messageFor(c.code)});

    // Given up after the counted attempts, each of which asked for the same bytes: nothing an
    // answer brought moved the resume offset, and the partial file holds what it held.
    EXPECT_GT(packet->retries, 1);
    EXPECT_TRUE(readFile(partialFile) == (c.partial ? (c.stale ? stale : partial) : std::string()));
    for (const auto& request : requests) {
        EXPECT_EQ(request.range, resumeRange);
    }
    // Another build's beginning is the player's to drop ("download again").
    if (c.stale) return;

    // The address serves the packet again; continue resumes from the kept bytes.
    server_.serve("/files/a.bin", body);
    server_.ignoreRanges("/files/a.bin", false);
    server_.sendChunked("/files/a.bin", false);
    server_.clearRequests();
    network::setDownloadsStopped(false);
    controller_->postEvent(kStartEvent);
    ASSERT_TRUE(pumpUntil([&] { return launched(); }));
    EXPECT_EQ(readFile(finalFile), body);
    ASSERT_FALSE(server_.requestsFor("/files/a.bin").empty());
    EXPECT_EQ(server_.requestsFor("/files/a.bin").front().range, resumeRange);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, WrongAnswerRunTest,
    ::testing::Values(
        // name, served, ranges, chunked, partial, mirror, completes, code
        Case{"PageAnsweringTheResume", Served::Page, false, false, true, false, false,
             network::kWrongAnswerCode},
        // Without a length the page cannot be told from another build of the file: the partial
        // file is kept all the same, and continue resumes from it once the portal is passed.
        Case{"PageWithoutLengthAnsweringTheResume", Served::Page, false, true, true, false, false,
             network::kDiffersFromPartialCode},
        // The partial file is not the beginning of the file this server (no ranges, no length)
        // sends: a pause naming the answer, the partial file kept.
        Case{"OtherFileWithoutLengthAnsweringTheResume", Served::Packet, false, true, true, false,
             false, network::kDiffersFromPartialCode, true},
        Case{"PageAnsweringTheResumeWithAMirror", Served::Page, false, false, true, true, true, 0},
        Case{"WholePacketWithoutLengthAnsweringTheResume", Served::Packet, false, true, true, false,
             true, 0},
        Case{"LongerBodyWithItsLength", Served::Longer, false, false, false, false, false,
             network::kWrongAnswerCode},
        // Cut at the packet's size and counted; what it held up to there is the packet, which
        // the next attempt finds complete and verifies.
        Case{"LongerBodyWithoutLength", Served::Longer, false, true, false, false, true, 0},
        Case{"LongerRangeWithItsLength", Served::Longer, true, false, true, false, false,
             network::kTooLargeCode},
        Case{"LongerRangeWithoutLength", Served::Longer, true, true, true, false, true, 0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
