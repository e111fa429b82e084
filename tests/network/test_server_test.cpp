// The test publisher server itself: ranges, scripted faults and the request log, checked with
// plain libcurl so that the fixture is trusted independently of the client under test.
#include "tests/support/test_server.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using testing_support::TestServer;

// Transport result and HTTP status are kept apart because libcurl, as set up here, reports
// CURLE_OK for a 404 or 416 too. A status of 0 means no response arrived.
struct Fetched {
    CURLcode result = CURLE_OK;
    long status = 0;
    std::string body;
};

// libcurl aborts the transfer unless the callback returns the full byte count it was handed.
size_t appendBody(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Blocks until the transfer ends. Each call uses its own handle, so no connection or option
// carries over to the next.
Fetched fetch(const std::string& url, const std::string& range = "", bool follow = false) {
    Fetched fetched;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fetched.body);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A server that hangs gives a failed result after 20 seconds instead of blocking the test run.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    // libcurl adds the unit itself: "4-" goes out as "bytes=4-". An empty range must leave the
    // option unset, so that no Range header is sent.
    if (!range.empty()) curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
    fetched.result = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &fetched.status);
    curl_easy_cleanup(curl);
    return fetched;
}

TEST(TestServer, AnswersRangesAndRecordsRequests) {
    TestServer server;
    server.serve("/f.bin", "0123456789");
    struct Case {
        std::string range;
        long status;
        std::string body;
    };
    // The body has offsets 0 to 9, so "9-" is the last range that can be met and "10-" the first
    // that cannot.
    const Case cases[] = {
        {"", 200, "0123456789"},
        {"4-", 206, "456789"},
        {"9-", 206, "9"},
        {"10-", 416, "range not satisfiable"},
        {"40-", 416, "range not satisfiable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("range " + c.range);
        const Fetched fetched = fetch(server.url("/f.bin"), c.range);
        EXPECT_EQ(fetched.result, CURLE_OK);
        EXPECT_EQ(fetched.status, c.status);
        EXPECT_EQ(fetched.body, c.body);
    }
    EXPECT_EQ(fetch(server.url("/missing")).status, 404);
    const auto log = server.requestsFor("/f.bin");
    // One entry per case, in order; the request for /missing counts only in the full log, which
    // makes 6.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].range, "");
    EXPECT_EQ(log[1].range, "bytes=4-");
    EXPECT_EQ(server.requests().size(), 6u);
    server.clearRequests();
    EXPECT_TRUE(server.requests().empty());
}

TEST(TestServer, ScriptedFaults) {
    TestServer server;
    const std::string body(200000, 'x');
    server.serve("/f.bin", body);

    // The fault covers two requests and then expires, so the third gets the file.
    server.failNext("/f.bin", 503, 2);
    EXPECT_EQ(fetch(server.url("/f.bin")).status, 503);
    EXPECT_EQ(fetch(server.url("/f.bin")).status, 503);
    EXPECT_EQ(fetch(server.url("/f.bin")).status, 200);

    server.cutAfter("/f.bin", 1000);
    Fetched cut = fetch(server.url("/f.bin"));
    // The connection ends before the announced length, which libcurl reports as a partial file
    // while keeping the 1000 bytes received. The next fetch is whole again: a cut applies once.
    EXPECT_EQ(cut.result, CURLE_PARTIAL_FILE);
    EXPECT_EQ(cut.body.size(), 1000u);
    EXPECT_EQ(fetch(server.url("/f.bin")).body.size(), body.size());

    server.stall("/f.bin", std::chrono::milliseconds(300), 5000);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fetch(server.url("/f.bin")).body, body);
    // Only a lower bound, since a slow machine may take longer than the pause.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));

    server.serve("/target", "moved here");
    server.redirect("/old", "/target");
    Fetched redirected = fetch(server.url("/old"), "", true);
    EXPECT_EQ(redirected.status, 200);
    EXPECT_EQ(redirected.body, "moved here");
    // Without following, the redirect itself is the answer.
    EXPECT_EQ(fetch(server.url("/old")).status, 302);
}

// The inner scope makes the server's destructor run before the clock is read. The client gives up
// after 300 ms, while the handler still has most of its 60 seconds to go, so finishing under 10
// shows that shutdown does not sit out the stall.
TEST(TestServer, StopsPromptlyWhileAHandlerStalls) {
    const auto start = std::chrono::steady_clock::now();
    {
        TestServer server;
        server.serve("/slow", "abc");
        server.stall("/slow", std::chrono::seconds(60));
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, server.url("/slow").c_str());
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 300L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        EXPECT_EQ(curl_easy_perform(curl), CURLE_OPERATION_TIMEDOUT);
        curl_easy_cleanup(curl);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
