// File downloads: the front door's results, the path registry, resume and truncation, and the
// global stop, against the in-process test server.
#include "network/download_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "network/http_client.h"
#include "platform/file_handle.h"
#include "platform/files.h"
#include "tests/network/network_test_support.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_server.h"

namespace {

using namespace std::chrono_literals;
using network::DownloadStart;
using network::HttpRequest;
using network_test::pumpUntil;

struct Done {
    std::string tag;
    std::string path;
    bool succeeded;
    long responseCode;
};

class DownloadFileTest : public ::testing::Test {
  protected:
    void TearDown() override {
        network::setDownloadsStopped(false);
        network_test::resetClient();
    }

    network::DownloadDoneCallback recorder() {
        return [this](std::string tag, std::string path, bool succeeded, long code) {
            done.push_back({tag, path, succeeded, code});
        };
    }

    DownloadStart start(const std::string& urlPath, const std::string& file, bool resume = false,
                        bool immediate = true, network::DownloadDoneCallback onDone = nullptr) {
        return network::downloadFile("UPDATE_PACKET", server.url(urlPath).c_str(), HttpRequest::Get,
                                     onDone ? onDone : recorder(), file.c_str(),
                                     {nullptr, resume, immediate, nullptr});
    }

    bool waitForDone(size_t count) {
        return pumpUntil([&] { return done.size() >= count; });
    }

    testing_support::TestServer server;
    network_test::TempDir dir;
    std::vector<Done> done;
};

TEST_F(DownloadFileTest, DownloadsIntoNewDirectoriesAndReportsTagAndPathAsGiven) {
    const std::string content = network_test::patternBytes(70000);
    server.serve("/f.bin", content);
    for (bool immediate : {false, true}) {
        SCOPED_TRACE(immediate ? "immediate" : "shared worker");
        done.clear();
        // Folders joined with the platform's separator, as the launcher's own paths are.
        const std::string sep(1, platform::kPathSeparator);
        const std::string path = dir.file(immediate ? "a" + sep + "b" + sep + "one.bin"
                                                    : "c" + sep + "d" + sep + "two.bin");
        const char* tag = immediate ? "UPDATE_PACKET" : "NEWS";
        EXPECT_EQ(
            network::downloadFile(tag, server.url("/f.bin").c_str(), HttpRequest::Get, recorder(),
                                  path.c_str(), {nullptr, false, immediate, nullptr}),
            DownloadStart::Started);
        ASSERT_TRUE(waitForDone(1));
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].tag, tag);
        EXPECT_EQ(done[0].path, path);
        EXPECT_TRUE(done[0].succeeded);
        EXPECT_EQ(done[0].responseCode, 200);
        EXPECT_EQ(network_test::readFile(path), content);
    }
}

TEST_F(DownloadFileTest, ResumeAppendsFromTheFileSizeAndOtherwiseTruncates) {
    const std::string content = network_test::patternBytes(30000);
    server.serve("/f.bin", content);
    struct Case {
        const char* name;
        bool resume;
        bool existing;
        std::string existingBytes;
        std::string expectedRange;
        bool serverIgnoresRanges;
        long expectedCode;
    };
    const Case cases[] = {
        {"resume a 1000-byte file", true, true, content.substr(0, 1000), "bytes=1000-", false, 206},
        {"truncate without resume", false, true, std::string(5000, 'z'), "", false, 200},
        {"resume without a file", true, false, "", "", false, 200},
        // The whole file answering a range request, by its length the file the caller expects,
        // replaces what the file held.
        {"resume answered with the whole file", true, true, std::string(1000, 'z'), "bytes=1000-",
         true, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        done.clear();
        server.clearRequests();
        server.ignoreRanges("/f.bin", c.serverIgnoresRanges);
        const std::string path = dir.file(std::string(c.name) + ".part");
        if (c.existing) network_test::writeFile(path, c.existingBytes);
        network::DownloadOptions options;
        options.resume = c.resume;
        options.immediate = true;
        options.expectedSize = static_cast<int64_t>(content.size());
        ASSERT_EQ(network::downloadFile("UPDATE_PACKET", server.url("/f.bin").c_str(),
                                        HttpRequest::Get, recorder(), path.c_str(), options),
                  DownloadStart::Started);
        ASSERT_TRUE(waitForDone(1));
        EXPECT_TRUE(done[0].succeeded);
        EXPECT_EQ(done[0].responseCode, c.expectedCode);
        EXPECT_EQ(network_test::readFile(path), content);
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].range, c.expectedRange);
    }
}

TEST_F(DownloadFileTest, AnErrorAnsweringAResumeReportsItsStatus) {
    // libcurl refuses a non-range answer to a resumed request; the status must still come back.
    server.serve("/f.bin", network_test::patternBytes(30000));
    for (int status : {404, 503, 416}) {
        SCOPED_TRACE(status);
        done.clear();
        server.failNext("/f.bin", status, 1);
        const std::string path = dir.file("resumed-" + std::to_string(status) + ".part");
        network_test::writeFile(path, std::string(1000, 'a'));
        ASSERT_EQ(start("/f.bin", path, true), DownloadStart::Started);
        ASSERT_TRUE(waitForDone(1));
        EXPECT_FALSE(done[0].succeeded);
        EXPECT_EQ(done[0].responseCode, status);
    }
}

TEST_F(DownloadFileTest, AFailedWriteIsReportedAsSuchNotAsALostConnection) {
    server.serve("/f.bin", network_test::patternBytes(100000));
    // Every write fails for want of space, as on a full volume; no regular file can be made
    // one, so the file handles' seam fails the writes.
    platform::FileHandleFakes full;
    full.failWritesWith = ENOSPC;
    platform::setFileHandlesForTesting(full);
    const DownloadStart started = start("/f.bin", dir.file("full.bin"));
    ASSERT_EQ(started, DownloadStart::Started);
    ASSERT_TRUE(waitForDone(1));
    EXPECT_FALSE(done[0].succeeded);
    platform::setFileHandlesForTesting(platform::FileHandleFakes());
    EXPECT_EQ(done[0].responseCode, network::kNoSpaceCode);
}

TEST_F(DownloadFileTest, AnAnswerPastTheByteLimitIsCutAndReportedAsTooLarge) {
    const int64_t limit = 200000;
    struct Case {
        const char* name;
        int64_t bodyBytes;
        bool chunked;  // no Content-Length: the limit is found while the bytes arrive
        bool succeeded;
        long code;
    };
    const Case cases[] = {
        {"at the limit", limit, false, true, 200},
        {"one byte past it", limit + 1, false, false, network::kTooLargeCode},
        {"one byte past it, chunked", limit + 1, true, false, network::kTooLargeCode},
        {"far past it, chunked", 8 * 1024 * 1024, true, false, network::kTooLargeCode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        done.clear();
        const std::string content = network_test::patternBytes(static_cast<size_t>(c.bodyBytes));
        server.serve("/f.bin", content);
        server.sendChunked("/f.bin", c.chunked);
        const std::string path = dir.file(std::string(c.name) + ".json");
        network::DownloadOptions options;
        options.maxBytes = limit;
        ASSERT_EQ(network::downloadFile("NEWS", server.url("/f.bin").c_str(), HttpRequest::Get,
                                        recorder(), path.c_str(), options),
                  DownloadStart::Started);
        ASSERT_TRUE(waitForDone(1));
        EXPECT_EQ(done[0].succeeded, c.succeeded);
        EXPECT_EQ(done[0].responseCode, c.code);
        const std::string held = network_test::readFile(path);
        EXPECT_LE(static_cast<int64_t>(held.size()), limit);
        if (c.succeeded) {
            EXPECT_EQ(held, content);
        }
    }
    // An error page is discarded, not stored: its length does not count, its status does.
    done.clear();
    server.failNext("/f.bin", 404, 1);
    network::DownloadOptions options;
    options.maxBytes = 1;
    ASSERT_EQ(network::downloadFile("NEWS", server.url("/f.bin").c_str(), HttpRequest::Get,
                                    recorder(), dir.file("error.json").c_str(), options),
              DownloadStart::Started);
    ASSERT_TRUE(waitForDone(1));
    EXPECT_FALSE(done[0].succeeded);
    EXPECT_EQ(done[0].responseCode, 404);
}

// Collects what a download's digest is fed, to compare it with the file.
class RecordingDigest : public network::BodyDigest {
  public:
    void reset() override {
        bytes.clear();
        resets += 1;
    }
    void update(const unsigned char* data, size_t length) override {
        bytes.append(reinterpret_cast<const char*>(data), length);
    }
    int64_t bytesHashed() const override { return static_cast<int64_t>(bytes.size()); }
    void invalidate() override { invalid = true; }

    std::string bytes;
    int resets = 0;
    bool invalid = false;
};

TEST_F(DownloadFileTest, TheDigestIsFedEveryByteOfTheFileOnTheTransfersThread) {
    const std::string content = network_test::patternBytes(300000);
    server.serve("/f.bin", content);
    struct Case {
        const char* name;
        std::string onDisk;    // the partial file before the download
        std::string digested;  // what the digest covers before the download
        bool serverIgnoresRanges;
        int expectedResets;
    };
    const Case cases[] = {
        {"fresh file", "", "", false, 0},
        {"resume: the beginning is read from the file", content.substr(0, 1000), "", false, 1},
        {"resume: the digest already covers the beginning", content.substr(0, 1000),
         content.substr(0, 1000), false, 0},
        {"whole file instead of the range", std::string(1000, 'z'), std::string(1000, 'z'), true,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        done.clear();
        server.ignoreRanges("/f.bin", c.serverIgnoresRanges);
        const std::string path = dir.file(std::string(c.name) + ".part");
        network_test::writeFile(path, c.onDisk);
        auto digest = std::make_shared<RecordingDigest>();
        digest->bytes = c.digested;
        ASSERT_EQ(network::downloadFile("UPDATE_PACKET", server.url("/f.bin").c_str(),
                                        HttpRequest::Get, recorder(), path.c_str(),
                                        {nullptr, true, true, digest, int64_t(content.size())}),
                  DownloadStart::Started);
        ASSERT_TRUE(waitForDone(1));
        EXPECT_TRUE(done[0].succeeded);
        EXPECT_TRUE(network_test::readFile(path) == content);
        EXPECT_TRUE(digest->bytes == content);
        EXPECT_EQ(digest->resets, c.expectedResets);
        EXPECT_FALSE(digest->invalid);
    }
}

TEST_F(DownloadFileTest, AStopEndsAStalledTransferSoonAndReturnsAtOnce) {
    server.serve("/f.bin", network_test::patternBytes(100000));
    // The server would hold the transfer for 20 s; the stop must not wait for that.
    server.stall("/f.bin", 20s, 3000, 1);
    const std::string path = dir.file("stalled.bin");
    ASSERT_EQ(start("/f.bin", path), DownloadStart::Started);
    ASSERT_TRUE(pumpUntil([&] { return server.requestsFor("/f.bin").size() == 1; }));
    network_test::pumpFor(300ms);

    const auto before = std::chrono::steady_clock::now();
    network::stopAllDownloads();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 100ms);
    // libcurl calls the progress function about once a second even while nothing arrives.
    ASSERT_TRUE(pumpUntil([&] { return !done.empty(); }, 5s));
    EXPECT_FALSE(done[0].succeeded);
    EXPECT_EQ(done[0].responseCode, -1);
    EXPECT_EQ(std::filesystem::file_size(path), 3000u);
}

TEST_F(DownloadFileTest, APathInFlightIsRefusedUntilItsDoneCallbackRuns) {
    server.serve("/f.bin", "content");
    server.stall("/f.bin", 400ms, -1, 2);
    const std::string path = dir.file("f.bin");
    const std::string otherCase = dir.file("F.bin");
    DownloadStart again = DownloadStart::Stopped;
    auto restartFromCallback = [&](std::string tag, std::string file, bool ok, long code) {
        done.push_back({tag, file, ok, code});
        again = start("/f.bin", path);
    };
    ASSERT_EQ(start("/f.bin", path, false, true, restartFromCallback), DownloadStart::Started);
    EXPECT_EQ(start("/f.bin", path), DownloadStart::AlreadyActive);
    EXPECT_EQ(start("/f.bin", otherCase), DownloadStart::Started);
    ASSERT_TRUE(waitForDone(3));
    EXPECT_EQ(again, DownloadStart::Started);
    for (const Done& d : done) EXPECT_TRUE(d.succeeded) << d.path;
}

TEST_F(DownloadFileTest, RefusesAnEmptyPathAndEverythingWhileStopped) {
    server.serve("/f.bin", "content");
    EXPECT_EQ(start("/f.bin", ""), DownloadStart::OpenFailed);
    EXPECT_EQ(network::downloadFile("NEWS", server.url("/f.bin").c_str(), HttpRequest::Get,
                                    recorder(), nullptr),
              DownloadStart::OpenFailed);
    EXPECT_EQ(start("/f.bin", dir.file(std::string("missing-dir-is-a-file") +
                                       platform::kPathSeparator + "x")),
              DownloadStart::Started);
    ASSERT_TRUE(waitForDone(1));

    // The stop never waits for transfers on the UI thread.
    const auto before = std::chrono::steady_clock::now();
    network::stopAllDownloads();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 100ms);
    EXPECT_EQ(start("/f.bin", dir.file("a.bin")), DownloadStart::Stopped);
    EXPECT_EQ(start("/f.bin", dir.file("a.bin")), DownloadStart::Stopped);
    network::setDownloadsStopped(false);
    EXPECT_EQ(start("/f.bin", dir.file("a.bin")), DownloadStart::Started);
    ASSERT_TRUE(waitForDone(2));
    EXPECT_TRUE(done[1].succeeded);
}

TEST_F(DownloadFileTest, StopClosesRunningDownloadsWhichThenEndWithoutStatus) {
    const std::string content = network_test::patternBytes(200000);
    server.serve("/f.bin", content);
    // Two downloads stall mid-body, one on each kind of thread, long enough that the stop comes
    // within the stall even when the machine is slow (ThreadSanitizer, a busy machine).
    server.stall("/f.bin", 5000ms, 3000, 2);
    const std::string immediatePath = dir.file("immediate.bin");
    const std::string queuedPath = dir.file("queued.bin");
    ASSERT_EQ(start("/f.bin", immediatePath, false, true), DownloadStart::Started);
    ASSERT_EQ(start("/f.bin", queuedPath, false, false), DownloadStart::Started);
    ASSERT_TRUE(pumpUntil([&] { return server.requestsFor("/f.bin").size() == 2; }));
    network_test::pumpFor(300ms);

    network::stopAllDownloads();
    // Both files are closed, holding what arrived before the stop.
    EXPECT_EQ(std::filesystem::file_size(immediatePath), 3000u);
    EXPECT_EQ(std::filesystem::file_size(queuedPath), 3000u);

    // The immediate transfer's completion still arrives, through a new client; the shared
    // worker's went with the old client.
    ASSERT_TRUE(waitForDone(1));
    network_test::pumpFor(500ms);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].path, immediatePath);
    EXPECT_FALSE(done[0].succeeded);
    EXPECT_EQ(done[0].responseCode, -1);
    // The rest of the body reached neither closed file.
    EXPECT_EQ(network_test::readFile(immediatePath), content.substr(0, 3000));
    EXPECT_EQ(network_test::readFile(queuedPath), content.substr(0, 3000));
}

TEST_F(DownloadFileTest, ALateCompletionOfAStoppedDownloadLeavesANewerOneRegistered) {
    const std::string content = network_test::patternBytes(100000);
    server.serve("/f.bin", content);
    server.stall("/f.bin", 1200ms, 3000, 2);
    const std::string path = dir.file("f.bin");
    ASSERT_EQ(start("/f.bin", path), DownloadStart::Started);
    // Stopped once the bytes before the stall are in the file, so the next download resumes
    // after them.
    ASSERT_TRUE(pumpUntil([&] {
        std::error_code error;
        return server.requestsFor("/f.bin").size() == 1 &&
               std::filesystem::file_size(path, error) == 3000;
    }));
    network::stopAllDownloads();
    network::setDownloadsStopped(false);
    ASSERT_EQ(start("/f.bin", path, true), DownloadStart::Started);

    // The stopped transfer ends first; the path still belongs to the running download.
    ASSERT_TRUE(waitForDone(1));
    EXPECT_FALSE(done[0].succeeded);
    EXPECT_EQ(start("/f.bin", path, true), DownloadStart::AlreadyActive);

    ASSERT_TRUE(waitForDone(2));
    EXPECT_TRUE(done[1].succeeded);
    EXPECT_EQ(network_test::readFile(path), content);
    EXPECT_EQ(server.requestsFor("/f.bin")[1].range, "bytes=3000-");
}

TEST_F(DownloadFileTest, AnAnswerThatDoesNotFitTheFileIsAFailedAttemptThatSpoilsNothing) {
    const std::string content = network_test::patternBytes(20000);
    const std::string partial = content.substr(0, 5000);
    // What a captive portal, or a "not found" page served as 200, answers any request with.
    const std::string page = "<html><body>" + std::string(5100, 'p') + "</body></html>";
    const std::string longer = content + std::string(3000, 'x');  // the file, then more
    struct Case {
        const char* name;
        std::function<void(testing_support::TestServer&)> script;
        bool resume;           // a partial file of 5000 bytes is there and resumed
        int64_t expectedSize;  // what the caller knows of the file (-1: nothing)
        bool succeeded;
        long code;
        std::string file;  // the file afterwards
        size_t mostRequests = 0;  // when not 0: the server heard at most this many requests
    };
    const Case cases[] = {
        {"honest range", [](testing_support::TestServer&) {}, true, 20000, true, 206, content},
        {"range starting later",
         [](testing_support::TestServer& s) { s.shiftRanges("/f.bin", 1000); }, true, 20000, false,
         network::kWrongRangeCode, partial},
        {"range starting earlier",
         [](testing_support::TestServer& s) { s.shiftRanges("/f.bin", -1000); }, true, 20000, false,
         network::kWrongRangeCode, partial},
        {"206 ending early", [](testing_support::TestServer& s) { s.endEarly("/f.bin", 4000); },
         true, 20000, false, network::kShortBodyCode, content.substr(0, 9000)},
        // A whole answer whose length is not the file's size is not the file: nothing of it is
        // written, and a partial file keeps every byte.
        {"200 ending early", [](testing_support::TestServer& s) { s.endEarly("/f.bin", 4000); },
         false, 20000, false, network::kWrongAnswerCode, ""},
        {"whole file for a range, ending early",
         [](testing_support::TestServer& s) {
             s.ignoreRanges("/f.bin");
             s.endEarly("/f.bin", 4000);
         },
         true, 20000, false, network::kWrongAnswerCode, partial},
        {"ending early, no size known",
         [](testing_support::TestServer& s) { s.endEarly("/f.bin", 4000); }, false, -1, true, 200,
         content.substr(0, 4000)},
        {"resume answered with a 200 page",
         [&](testing_support::TestServer& s) {
             s.serve("/f.bin", page);
             s.ignoreRanges("/f.bin");
         },
         true, 20000, false, network::kWrongAnswerCode, partial},
        // Without a length the answer is compared with the partial file before anything is
        // appended: a page differs at once (refused as differing from the partial file), the file
        // matches and goes on after the partial end.
        {"resume answered with a 200 page without a length",
         [&](testing_support::TestServer& s) {
             s.serve("/f.bin", page);
             s.ignoreRanges("/f.bin");
             s.sendChunked("/f.bin");
         },
         true, 20000, false, network::kDiffersFromPartialCode, partial},
        {"resume answered with a 200 page without a length, no size known",
         [&](testing_support::TestServer& s) {
             s.serve("/f.bin", page);
             s.ignoreRanges("/f.bin");
             s.sendChunked("/f.bin");
         },
         true, -1, false, network::kDiffersFromPartialCode, partial},
        {"resume answered with the whole file without a length",
         [](testing_support::TestServer& s) {
             s.ignoreRanges("/f.bin");
             s.sendChunked("/f.bin");
         },
         true, 20000, true, 200, content},
        {"resume answered with the whole file without a length, no size known",
         [](testing_support::TestServer& s) {
             s.ignoreRanges("/f.bin");
             s.sendChunked("/f.bin");
         },
         true, -1, true, 200, content},
        {"resume answered with the file's beginning without a length, ending within the partial",
         [](testing_support::TestServer& s) {
             s.ignoreRanges("/f.bin");
             s.sendChunked("/f.bin");
             s.endEarly("/f.bin", 3000);
         },
         true, 20000, false, network::kShortBodyCode, partial},
        // A body longer than the file never puts a byte past the file's size.
        {"200 longer than the file",
         [&](testing_support::TestServer& s) { s.serve("/f.bin", longer); }, false, 20000, false,
         network::kWrongAnswerCode, ""},
        {"200 longer than the file, without a length",
         [&](testing_support::TestServer& s) {
             s.serve("/f.bin", longer);
             s.sendChunked("/f.bin");
         },
         false, 20000, false, network::kTooLargeCode, content},
        {"206 longer than the file",
         [&](testing_support::TestServer& s) { s.serve("/f.bin", longer); }, true, 20000, false,
         network::kTooLargeCode, partial},
        {"206 longer than the file, without a length",
         [&](testing_support::TestServer& s) {
             s.serve("/f.bin", longer);
             s.sendChunked("/f.bin");
         },
         true, 20000, false, network::kTooLargeCode, content},
        {"resume answered with a longer whole file without a length",
         [&](testing_support::TestServer& s) {
             s.serve("/f.bin", longer);
             s.ignoreRanges("/f.bin");
             s.sendChunked("/f.bin");
         },
         true, 20000, false, network::kTooLargeCode, content},
        // Redirects in a circle end after 10 hops (the request and 10 redirected ones), failed
        // with the last redirect's status like any error status; the transfer does not go round
        // until the stall limit ends it.
        {"redirects in a circle",
         [](testing_support::TestServer& s) {
             s.redirect("/f.bin", "/g.bin");
             s.redirect("/g.bin", "/f.bin");
         },
         false, 20000, false, 302, "", 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TestServer fresh;
        fresh.serve("/f.bin", content);
        c.script(fresh);
        done.clear();
        const std::string path = dir.file("f.bin");
        network_test::writeFile(path, c.resume ? partial : "");
        network::DownloadOptions options;
        options.resume = c.resume;
        options.immediate = true;
        options.expectedSize = c.expectedSize;
        ASSERT_EQ(network::downloadFile("UPDATE_PACKET", fresh.url("/f.bin").c_str(),
                                        HttpRequest::Get, recorder(), path.c_str(), options),
                  DownloadStart::Started);
        ASSERT_TRUE(waitForDone(1));
        EXPECT_EQ(done[0].succeeded, c.succeeded);
        EXPECT_EQ(done[0].responseCode, c.code);
        if (c.mostRequests > 0) {
            EXPECT_LE(fresh.requests().size(), c.mostRequests);
        }
        EXPECT_TRUE(network_test::readFile(path) == c.file)
            << network_test::readFile(path).size() << " bytes";
    }
}

TEST_F(DownloadFileTest, ACertificateThatFailsVerificationHasACodeOfItsOwn) {
    const testing_support::TestCertificates& tls = testing_support::testCertificates();
    ASSERT_TRUE(tls.made);
    testing_support::TestServer untrusted(tls.untrusted);
    untrusted.serve("/f.bin", "content");
    const std::string path = dir.file("f.bin");
    ASSERT_EQ(network::downloadFile("NEWS", untrusted.url("/f.bin").c_str(), HttpRequest::Get,
                                    recorder(), path.c_str()),
              DownloadStart::Started);
    ASSERT_TRUE(waitForDone(1));
    EXPECT_FALSE(done[0].succeeded);
    EXPECT_EQ(done[0].responseCode, network::kCertificateFailedCode);
    EXPECT_EQ(network_test::readFile(path), "");
}

TEST_F(DownloadFileTest, AStalledTransferIsCutAfterTheStretchAndResumesWhereItStopped) {
    network_test::shortenLimits(1, 1);
    const std::string content = network_test::patternBytes(100000);
    server.serve("/f.bin", content);
    server.stall("/f.bin", 60s, 3000, 1);
    const std::string path = dir.file("f.bin");
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(start("/f.bin", path, true), DownloadStart::Started);
    ASSERT_TRUE(waitForDone(1));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 12s);
    EXPECT_FALSE(done[0].succeeded);
    EXPECT_EQ(done[0].responseCode, -1);
    EXPECT_EQ(network_test::readFile(path), content.substr(0, 3000));

    ASSERT_EQ(start("/f.bin", path, true), DownloadStart::Started);
    ASSERT_TRUE(waitForDone(2));
    EXPECT_TRUE(done[1].succeeded);
    EXPECT_EQ(network_test::readFile(path), content);
    ASSERT_EQ(server.requestsFor("/f.bin").size(), 2u);
    EXPECT_EQ(server.requestsFor("/f.bin")[1].range, "bytes=3000-");
}

TEST_F(DownloadFileTest, ALongTransferFromAServerWithoutRangesArrivesInOneRequest) {
    // Three times the stretch at a steady, slow rate: no limit on the whole transfer cuts it
    // and starts it over from byte 0. (A stretch of 2 s: under ThreadSanitizer on a busy machine
    // the first byte can take longer than 1 s, which the watchdog rightly counts as a stall.)
    network_test::shortenLimits(1, 2);
    const std::string content = network_test::patternBytes(120000);
    server.serve("/f.bin", content);
    server.ignoreRanges("/f.bin");
    server.throttle("/f.bin", 20000);
    const std::string path = dir.file("f.bin");
    network::DownloadOptions options;
    options.resume = true;
    options.immediate = true;
    options.expectedSize = static_cast<int64_t>(content.size());
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(network::downloadFile("UPDATE_PACKET", server.url("/f.bin").c_str(), HttpRequest::Get,
                                    recorder(), path.c_str(), options),
              DownloadStart::Started);
    ASSERT_TRUE(waitForDone(1));
    EXPECT_GT(std::chrono::steady_clock::now() - before, 4s);
    EXPECT_TRUE(done[0].succeeded);
    EXPECT_EQ(network_test::readFile(path), content);
    EXPECT_EQ(server.requestsFor("/f.bin").size(), 1u);
}

}  // namespace

// Ranges written in place: several of one file at once, each into its own bytes, each digest fed
// with its own range; an overlapping range or a whole-file download of the path is refused.
TEST_F(DownloadFileTest, RangesOfOneFileRunAtOnceAndLandInPlace) {
    const std::string content = network_test::patternBytes(300000);
    server.serve("/f.bin", content);
    // Each answer waits a little before its headers, so that all three are in flight together.
    server.stall("/f.bin", 300ms, -1, 3);
    const std::string path = dir.file("pieces.part");
    struct Range {
        int64_t first;
        int64_t last;
    };
    const Range ranges[] = {{100000, 199999}, {0, 99999}, {200000, 299999}};
    std::vector<std::shared_ptr<RecordingDigest>> digests;
    for (const Range& range : ranges) {
        network::DownloadOptions options;
        options.immediate = true;
        options.rangeFirst = range.first;
        options.rangeLast = range.last;
        options.digest = std::make_shared<RecordingDigest>();
        digests.push_back(std::static_pointer_cast<RecordingDigest>(options.digest));
        ASSERT_EQ(network::downloadFile("UPDATE_PACKET", server.url("/f.bin").c_str(),
                                        HttpRequest::Get, recorder(), path.c_str(), options),
                  DownloadStart::Started);
    }
    network::DownloadOptions overlapping;
    overlapping.rangeFirst = 99999;
    overlapping.rangeLast = 100000;
    EXPECT_EQ(network::downloadFile("UPDATE_PACKET", server.url("/f.bin").c_str(), HttpRequest::Get,
                                    recorder(), path.c_str(), overlapping),
              DownloadStart::AlreadyActive);
    EXPECT_EQ(start("/f.bin", path, true), DownloadStart::AlreadyActive);

    ASSERT_TRUE(waitForDone(3));
    for (const Done& d : done) {
        EXPECT_TRUE(d.succeeded);
        EXPECT_EQ(d.responseCode, 206);
    }
    EXPECT_TRUE(network_test::readFile(path) == content);
    for (size_t i = 0; i < digests.size(); ++i) {
        const size_t length = static_cast<size_t>(ranges[i].last - ranges[i].first + 1);
        EXPECT_TRUE(digests[i]->bytes == content.substr(ranges[i].first, length)) << i;
        EXPECT_EQ(digests[i]->resets, 0);
    }
    std::vector<std::string> asked;
    for (const auto& request : server.requestsFor("/f.bin")) asked.push_back(request.range);
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"bytes=0-99999", "bytes=100000-199999",
                                               "bytes=200000-299999"}));
}

// A range answered by anything but its own bytes fails with a code that says so and leaves the
// rest of the file as it was.
TEST_F(DownloadFileTest, ARangeAnsweredWithOtherBytesFailsAndSpoilsNothing) {
    const std::string content = network_test::patternBytes(50000);
    struct Case {
        const char* name;
        std::function<void()> script;
        long expectedCode;
        bool bytesWritten;  // part of the range is in the file (the short answer's beginning)
    };
    const Case cases[] = {
        {"the whole file instead of the range", [&] { server.ignoreRanges("/f.bin"); },
         network::kWrongRangeCode, false},
        {"a range from elsewhere", [&] { server.shiftRanges("/f.bin", 7); },
         network::kWrongRangeCode, false},
        {"an error status", [&] { server.failNext("/f.bin", 503, 1); }, 503, false},
        {"an answer short of the range", [&] { server.endEarly("/f.bin", 4000); },
         network::kShortBodyCode, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        done.clear();
        server.serve("/f.bin", content);
        server.ignoreRanges("/f.bin", false);
        server.shiftRanges("/f.bin", 0);
        c.script();
        const std::string path = dir.file(std::string(c.name) + ".part");
        const std::string before(50000, 'z');
        network_test::writeFile(path, before);
        network::DownloadOptions options;
        options.immediate = true;
        options.rangeFirst = 10000;
        options.rangeLast = 19999;
        ASSERT_EQ(network::downloadFile("UPDATE_PACKET", server.url("/f.bin").c_str(),
                                        HttpRequest::Get, recorder(), path.c_str(), options),
                  DownloadStart::Started);
        ASSERT_TRUE(waitForDone(1));
        EXPECT_FALSE(done[0].succeeded);
        EXPECT_EQ(done[0].responseCode, c.expectedCode);
        std::string expected = before;
        if (c.bytesWritten) expected.replace(10000, 4000, content.substr(10000, 4000));
        EXPECT_TRUE(network_test::readFile(path) == expected);
    }
}

// A range from byte 0 answered with the whole file (a server that ignores ranges): its first
// bytes are the range, taken up to the range's end and no further; the transfer is complete.
TEST_F(DownloadFileTest, AWholeAnswerToARangeFromTheFirstByteFillsTheRange) {
    const std::string content = network_test::patternBytes(50000);
    server.serve("/f.bin", content);
    server.ignoreRanges("/f.bin");
    const int64_t lasts[] = {9999, 49999};  // cut inside the answer; the answer's own end
    for (int64_t last : lasts) {
        SCOPED_TRACE(last);
        done.clear();
        const std::string path = dir.file("from0-" + std::to_string(last) + ".part");
        const std::string before(50000, 'z');
        network_test::writeFile(path, before);
        network::DownloadOptions options;
        options.immediate = true;
        options.rangeFirst = 0;
        options.rangeLast = last;
        auto digest = std::make_shared<RecordingDigest>();
        options.digest = digest;
        ASSERT_EQ(network::downloadFile("UPDATE_PACKET", server.url("/f.bin").c_str(),
                                        HttpRequest::Get, recorder(), path.c_str(), options),
                  DownloadStart::Started);
        ASSERT_TRUE(waitForDone(1));
        EXPECT_TRUE(done[0].succeeded);
        EXPECT_EQ(done[0].responseCode, 200);
        const size_t length = static_cast<size_t>(last + 1);
        std::string expected = before;
        expected.replace(0, length, content.substr(0, length));
        EXPECT_TRUE(network_test::readFile(path) == expected);
        EXPECT_TRUE(digest->bytes == content.substr(0, length));
    }
}

// The spans a range keeps (pieces already verified) are passed over in the file, whatever the
// answer brings there, and the digest still sees the answer's bytes in order.
TEST_F(DownloadFileTest, AWholeAnswerToARangeKeepsTheKeptSpansBytes) {
    const std::string content = network_test::patternBytes(50000);
    server.serve("/f.bin", content);
    server.ignoreRanges("/f.bin");
    const std::string path = dir.file("kept.part");
    const std::string before(50000, 'z');
    network_test::writeFile(path, before);
    network::DownloadOptions options;
    options.immediate = true;
    options.rangeFirst = 0;
    options.rangeLast = 49999;
    options.keptSpans = {{0, 999}, {20000, 29999}, {45000, 49999}};
    auto digest = std::make_shared<RecordingDigest>();
    options.digest = digest;
    ASSERT_EQ(network::downloadFile("UPDATE_PACKET", server.url("/f.bin").c_str(), HttpRequest::Get,
                                    recorder(), path.c_str(), options),
              DownloadStart::Started);
    ASSERT_TRUE(waitForDone(1));
    EXPECT_TRUE(done[0].succeeded);
    std::string expected = content;
    for (const auto& span : options.keptSpans) {
        const size_t first = static_cast<size_t>(span.first);
        expected.replace(first, static_cast<size_t>(span.second) + 1 - first,
                         before.substr(first, static_cast<size_t>(span.second) + 1 - first));
    }
    EXPECT_TRUE(network_test::readFile(path) == expected);
    EXPECT_TRUE(digest->bytes == content);
}

// Transfers to one server one after the other go over the same connection (keep-alive); several
// at once each have their own. This server keeps idle connections for the library's default of
// 5 s, so that a slow turn of a loaded machine between two transfers closes none.
TEST_F(DownloadFileTest, ConnectionsAreReusedAcrossTransfers) {
    testing_support::TestServer patient(5s);
    patient.serve("/f.bin", network_test::patternBytes(20000));
    auto fetch = [&](const std::string& file) {
        return network::downloadFile("UPDATE_PACKET", patient.url("/f.bin").c_str(),
                                     HttpRequest::Get, recorder(), file.c_str(),
                                     {nullptr, false, true, nullptr});
    };
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(fetch(dir.file("one.bin")), DownloadStart::Started);
        ASSERT_TRUE(waitForDone(static_cast<size_t>(i + 1)));
    }
    const auto requests = patient.requestsFor("/f.bin");
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].remotePort, requests[0].remotePort);
    EXPECT_EQ(requests[2].remotePort, requests[0].remotePort);

    patient.clearRequests();
    done.clear();
    patient.stall("/f.bin", 300ms, -1, 2);
    ASSERT_EQ(fetch(dir.file("a.bin")), DownloadStart::Started);
    ASSERT_EQ(fetch(dir.file("b.bin")), DownloadStart::Started);
    ASSERT_TRUE(waitForDone(2));
    const auto together = patient.requestsFor("/f.bin");
    ASSERT_EQ(together.size(), 2u);
    EXPECT_NE(together[0].remotePort, together[1].remotePort);
}
