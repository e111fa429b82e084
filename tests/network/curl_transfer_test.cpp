// Transfers on libcurl: success rule and diagnostics, redirects, interrupted transfers, resume
// offsets, progress reports and the request kinds, against the in-process test server.
#include "network/curl_transfer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "network/http_client.h"
#include "tests/network/network_test_support.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_server.h"

namespace {

using namespace std::chrono_literals;
using network::HttpClient;
using network::HttpRequest;
using network::HttpResponse;
using network_test::pumpUntil;

// What a finished transfer handed to its response callback.
struct Outcome {
    // The wait in run() watches this flag. A test that sends more than one request has to reset
    // the Outcome before each, or the next wait would end at once with the previous result.
    bool done = false;
    bool succeeded = false;
    // Starts at 0, which differs from the -1 of a transfer that ended without a status, so a
    // callback that never ran is not mistaken for one.
    long responseCode = 0;
    std::string headers;
    std::string errorText;
    network::TransferFault fault = network::TransferFault::None;
};

// One call of the progress callback.
struct Report {
    // Bytes expected of this transfer, not of the file: resuming a 20000-byte file at 5000 gives
    // 15000.
    int64_t dltotal;
    int64_t dlnow;
    // Time since enableProgress was called, which is a little before the transfer itself starts.
    std::chrono::steady_clock::duration at;
    bool onUiThread;
};

// Requests built here write into the fixture through a pointer to body and a captured this, so a
// transfer must not outlive the test that sent it.
class CurlTransferTest : public ::testing::Test {
  protected:
    // GoogleTest calls this before the fixture is destroyed, so the client is reset while the
    // server and the members its callbacks write to still exist.
    void TearDown() override { network_test::resetClient(); }

    // Builds a request without sending it, so that a test can still set an offset, data or a
    // progress callback. The callback copies everything the tests look at into outcome, and they
    // need not touch the response afterwards.
    std::unique_ptr<HttpRequest> request(const std::string& url,
                                         HttpRequest::Type type = HttpRequest::Get) {
        return std::make_unique<HttpRequest>(
            url, type, &body, network_test::appendToString,
            [this](HttpClient*, HttpResponse* response) {
                outcome.done = true;
                outcome.succeeded = response->succeeded;
                outcome.responseCode = response->responseCode;
                outcome.headers.assign(response->headerBytes.begin(), response->headerBytes.end());
                outcome.errorText = response->errorText;
                outcome.fault = response->fault;
            });
    }

    // Has to be called before run(), which takes the request over, and on the test's own thread:
    // the thread calling it is the one that onUiThread compares with.
    void enableProgress(HttpRequest* request) {
        const auto start = std::chrono::steady_clock::now();
        const auto uiThread = std::this_thread::get_id();
        request->setProgressCallback([this, start, uiThread](network::ProgressInfo* info,
                                                             int64_t dltotal, int64_t dlnow,
                                                             int64_t, int64_t) {
            reports.push_back({dltotal, dlnow, std::chrono::steady_clock::now() - start,
                               std::this_thread::get_id() == uiThread});
            // Pushed together with the report, so speeds[i] belongs to reports[i].
            speeds.push_back(info->speed);
        });
    }

    // Sends on a thread of its own and waits for the completion.
    void run(std::unique_ptr<HttpRequest> request) {
        HttpClient::getInstance()->sendImmediate(std::move(request));
        // A failed ASSERT leaves only this helper, not the test that called it. After a time-out
        // the test goes on and checks an Outcome still at its defaults.
        ASSERT_TRUE(pumpUntil([this] { return outcome.done; }));
    }

    testing_support::TestServer server;
    // Bytes are appended, so a test with several transfers clears it between them.
    std::string body;
    Outcome outcome;
    std::vector<Report> reports;
    std::vector<float> speeds;
};

TEST_F(CurlTransferTest, AStatusOutside200sFailsWithItsCodeAndTheDiagnosticLine) {
    ::testing::internal::CaptureStdout();
    // Nothing is served at this path, hence the 404. Only the transfer runs while stdout is
    // captured.
    run(request(server.url("/missing")));
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.responseCode, 404);
    // To libcurl a 404 is a completed transfer, so the line carries the text of its success code,
    // "No error", although the request counts as failed. The wording is compared exactly, line end
    // included.
    EXPECT_NE(printed.find("CURLRaii::perform, curl_easy_getinfo failed: No error\n"),
              std::string::npos)
        << printed;
}

// The header bytes gather the lines of each hop in order of arrival, while the body holds the last
// answer alone.
TEST_F(CurlTransferTest, ARedirectToA200SucceedsWithTheHeaderLinesOfBothResponses) {
    server.serve("/final", "final body");
    server.redirect("/moved", "/final");
    run(request(server.url("/moved")));
    EXPECT_TRUE(outcome.succeeded);
    EXPECT_EQ(outcome.responseCode, 200);
    EXPECT_EQ(body, "final body");
    const size_t redirect = outcome.headers.find("HTTP/1.1 302");
    const size_t final = outcome.headers.find("HTTP/1.1 200");
    ASSERT_NE(redirect, std::string::npos) << outcome.headers;
    ASSERT_NE(final, std::string::npos) << outcome.headers;
    EXPECT_LT(redirect, final);
    EXPECT_NE(outcome.headers.find("Location: "), std::string::npos);
}

TEST_F(CurlTransferTest, OnlyHttpAndHttpsAreFetchedFirstAndAfterRedirects) {
    network_test::TempDir dir;
    const std::string local = dir.file("local.txt");
    network_test::writeFile(local, "local secret");
    struct Case {
        const char* name;
        std::string url;
    };
    server.redirect("/to-file", "file://" + local);
    server.redirect("/to-ftp", "ftp://127.0.0.1:" + std::to_string(server.port()) + "/x");
    const Case cases[] = {
        {"file first", "file://" + local},
        {"ftp first", "ftp://127.0.0.1:" + std::to_string(server.port()) + "/x"},
        {"redirect to file", server.url("/to-file")},
        {"redirect to ftp", server.url("/to-ftp")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        network_test::resetClient();
        // A short connect limit; the stall stretch stays longer than the first answer (the
        // redirect) can take under ThreadSanitizer on a busy machine.
        network_test::shortenLimits(1, 5);
        body.clear();
        outcome = Outcome();
        run(request(c.url));
        EXPECT_FALSE(outcome.succeeded);
        EXPECT_TRUE(body.empty());
        // Refused by scheme before any connection, not after a time-out of another protocol.
        EXPECT_EQ(outcome.errorText.find("timed out"), std::string::npos) << outcome.errorText;
        // The error has to speak of the protocol; an empty body alone would also fit a connection
        // that failed for another reason.
        EXPECT_NE(outcome.errorText.find("Protocol"), std::string::npos) << outcome.errorText;
    }
}

TEST_F(CurlTransferTest, InterruptedTransfersFailWithoutStatusAndKeepWhatArrived) {
    struct Case {
        const char* name;
        std::function<void(testing_support::TestServer&)> script;
        // Bytes the server lets through before it breaks off, and so the length of the beginning
        // that body must still hold.
        size_t kept;
    };
    // The cut ends the connection after 3000 bytes. The stalls last 10 s, far beyond the 1 s
    // stretch set below, so it is the client that gives up.
    const Case cases[] = {
        {"cut", [](testing_support::TestServer& s) { s.cutAfter("/f.bin", 3000); }, 3000},
        {"stall", [](testing_support::TestServer& s) { s.stall("/f.bin", 10s, 3000); }, 3000},
        {"stall before headers", [](testing_support::TestServer& s) { s.stall("/f.bin", 10s); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        network_test::resetClient();
        network_test::shortenLimits(1, 1);
        server.serve("/f.bin", network_test::patternBytes(100000));
        c.script(server);
        body.clear();
        outcome = Outcome();
        run(request(server.url("/f.bin")));
        EXPECT_FALSE(outcome.succeeded);
        // The code is -1 even where part of a body arrived: an interrupted transfer reports no
        // status, so it cannot pass for a finished answer.
        EXPECT_EQ(outcome.responseCode, -1);
        EXPECT_FALSE(outcome.errorText.empty());
        // patternBytes gives the same bytes for the same length, so its first kept bytes are what
        // the server had sent.
        EXPECT_EQ(body, network_test::patternBytes(100000).substr(0, c.kept));
    }
}

TEST_F(CurlTransferTest, ARefusedConnectionFailsWithoutStatus) {
    // Port 1 on the loopback address has no listener.
    run(request("http://127.0.0.1:1/none"));
    // With no server to answer, the result looks like that of an interrupted transfer: no status,
    // and a text that gives the reason.
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.responseCode, -1);
    EXPECT_FALSE(outcome.errorText.empty());
}

// The offset shows up in three places: the Range header asks for "bytes=5000-", body receives only
// the bytes from 5000 on, and progress counts those 15000 bytes alone.
TEST_F(CurlTransferTest, AResumedTransferAsksForTheOffsetAndCountsFromIt) {
    const std::string content = network_test::patternBytes(20000);
    server.serve("/f.bin", content);
    // Long enough for one progress report.
    server.stall("/f.bin", 1300ms, 2000);
    std::unique_ptr<HttpRequest> resumed = request(server.url("/f.bin"));
    resumed->resumeFrom = 5000;
    // Passes a plain pointer because the request still belongs to the test; the move into run()
    // has to come after this.
    enableProgress(resumed.get());
    run(std::move(resumed));
    EXPECT_TRUE(outcome.succeeded);
    EXPECT_EQ(outcome.responseCode, 206);
    EXPECT_EQ(body, content.substr(5000));
    // Fatal, since the next line indexes the first entry; the same goes for the check on reports.
    ASSERT_EQ(server.requestsFor("/f.bin").size(), 1u);
    EXPECT_EQ(server.requestsFor("/f.bin")[0].range, "bytes=5000-");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports[0].dltotal, 15000);
    // The server pauses after 2000 bytes and the first report falls into that pause, so at least
    // those have been counted.
    EXPECT_GE(reports[0].dlnow, 2000);
    EXPECT_LE(reports[0].dlnow, 15000);
    // The clock started before the request was sent, so a slow start only makes this value larger.
    EXPECT_GE(reports[0].at, 1s);
    EXPECT_TRUE(reports[0].onUiThread);
    EXPECT_GT(speeds[0], 0.0f);
}

// The counterpart of the resumed transfer above: without a stall 50000 bytes from the local server
// take far less than a second, and the callback is not called even once at the end.
TEST_F(CurlTransferTest, ATransferEndingWithinItsFirstSecondReportsNoProgress) {
    server.serve("/f.bin", network_test::patternBytes(50000));
    std::unique_ptr<HttpRequest> quick = request(server.url("/f.bin"));
    enableProgress(quick.get());
    run(std::move(quick));
    EXPECT_TRUE(outcome.succeeded);
    EXPECT_TRUE(reports.empty());
}

// The empty Post row matters: it must still go out as POST with an empty body, and not turn into a
// GET for want of data.
TEST_F(CurlTransferTest, RequestKindsSendTheirMethodAndBody) {
    struct Case {
        HttpRequest::Type type;
        std::string data;
        const char* method;
    };
    const Case cases[] = {
        {HttpRequest::Get, "", "GET"},       {HttpRequest::Post, "a=1&b=2", "POST"},
        {HttpRequest::Post, "", "POST"},     {HttpRequest::Put, "put body", "PUT"},
        {HttpRequest::Delete, "", "DELETE"},
    };
    server.serve("/r", "ok");
    for (const Case& c : cases) {
        // The inner parentheses make a std::string first. Without them the expression would begin
        // by adding two character pointers, which does not compile.
        SCOPED_TRACE(c.method + (" '" + c.data + "'"));
        // The log is emptied each round, so that the size of 1 below counts this request alone.
        server.clearRequests();
        outcome = Outcome();
        body.clear();
        std::unique_ptr<HttpRequest> sent = request(server.url("/r"), c.type);
        sent->requestData.assign(c.data.begin(), c.data.end());
        run(std::move(sent));
        EXPECT_TRUE(outcome.succeeded);
        EXPECT_EQ(body, "ok");
        const auto log = server.requests();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].method, c.method);
        EXPECT_EQ(log[0].body, c.data);
    }
}

// A start counts only after the unit "bytes", a blank and digits followed by a dash; extra blanks
// and an unknown total "*" are accepted. 4294967296 is 2 to the 32nd and needs 64 bits, while the
// twenty-digit number exceeds even those and gives -1 instead of a wrapped value.
TEST(ContentRangeTest, TheFirstByteIsReadFromTheValue) {
    struct Case {
        const char* value;
        int64_t first;
    };
    const Case cases[] = {
        {"bytes 5000-9999/10000", 5000},
        {"bytes 0-0/1", 0},
        {"bytes 5000-9999/*", 5000},
        {"  bytes  7-8/9", 7},
        {"bytes 4294967296-4294967299/4294967300", 4294967296LL},
        {"bytes */10000", -1},
        {"bytes -5/10", -1},
        {"bytes 12", -1},
        {"items 1-2/3", -1},
        {"bytes1-2/3", -1},
        {"", -1},
        {"bytes 99999999999999999999-1/2", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(network::contentRangeStart(c.value), c.first) << c.value;
    }
}

// Code 60 is a refusal by itself, but 35 covers any failed handshake, so there the text decides.
// CRYPT_E_REVOKED counts and CRYPT_E_REVOCATION_OFFLINE does not, so their common beginning is not
// enough to go by. One row has only the number 0x800b0109 to go by, as its message says "Unknown
// error".
TEST(CertificateRefusalTest, VerificationFailuresOfEveryTlsLibraryAreTold) {
    struct Case {
        int code;
        const char* text;
        bool refusal;
    };
    // 60: CURLE_PEER_FAILED_VERIFICATION; 35: CURLE_SSL_CONNECT_ERROR; 7: CURLE_COULDNT_CONNECT.
    const Case cases[] = {
        {60, "SSL certificate problem: self-signed certificate", true},
        {60, "schannel: SEC_E_UNTRUSTED_ROOT (0x80090325)", true},
        {35,
         "schannel: next InitializeSecurityContext failed: SEC_E_CERT_EXPIRED (0x80090328) - "
         "The received certificate has expired.",
         true},
        {35, "schannel: next InitializeSecurityContext failed: CRYPT_E_REVOKED (0x80092010)", true},
        {35, "schannel: next InitializeSecurityContext failed: Unknown error (0x800b0109)", true},
        {35, "schannel: next InitializeSecurityContext failed: SEC_E_CERT_UNKNOWN (0x80090327)",
         true},
        // A handshake cut by the network, or a revocation server out of reach: not the
        // certificate's fault.
        {35, "schannel: failed to receive handshake, SSL/TLS connection failed", false},
        {35, "schannel: next InitializeSecurityContext failed: CRYPT_E_REVOCATION_OFFLINE", false},
        {35, "OpenSSL SSL_connect: Connection reset by peer", false},
        {7, "Failed to connect to 127.0.0.1 port 1", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(network::isCertificateRefusal(c.code, c.text), c.refusal)
            << c.code << " " << c.text;
    }
}

TEST_F(CurlTransferTest, AnHttpsAddressIsNeverRedirectedToPlainHttp) {
    const testing_support::TestCertificates& tls = testing_support::testCertificates();
    // Without certificates neither the TLS server nor any row below would mean anything, so the
    // test stops here.
    ASSERT_TRUE(tls.made);
    testing_support::TestServer secure(tls.server);
    secure.serve("/final", "over tls");
    // The plain server has a good answer ready under the same path, so a redirect wrongly followed
    // would succeed with "in the clear" and be noticed.
    server.serve("/final", "in the clear");
    secure.redirect("/to-https", "/final");
    secure.redirect("/to-http", server.url("/final"));
    server.redirect("/to-https", secure.url("/final"));
    std::string upperCase = secure.url("/to-http");
    // Replaces the five letters of "https". Schemes are case-insensitive, so a rule that compared
    // them literally would let this address through to plain http.
    upperCase.replace(0, 5, "HTTPS");
    struct Case {
        const char* name;
        std::string url;
        bool succeeds;
        const char* body;
    };
    const Case cases[] = {
        {"https", secure.url("/final"), true, "over tls"},
        {"https to https", secure.url("/to-https"), true, "over tls"},
        {"http to https", server.url("/to-https"), true, "over tls"},
        {"https to http", secure.url("/to-http"), false, ""},
        {"HTTPS to http", upperCase, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied so that the check for an unheard /final looks at this round alone.
        server.clearRequests();
        body.clear();
        outcome = Outcome();
        run(request(c.url));
        EXPECT_EQ(outcome.succeeded, c.succeeds) << outcome.errorText;
        EXPECT_EQ(body, c.body);
        if (!c.succeeds) {
            // Refused with the redirect's own status, counted like any error status; the plain
            // server never hears of it.
            EXPECT_EQ(outcome.responseCode, 302);
            EXPECT_TRUE(server.requestsFor("/final").empty());
        }
    }
}

// Two TLS servers differ in their certificate, and one of them is then asked under two names. The
// fault, not the status, tells the outcomes apart, since -1 also stands for a lost connection.
TEST_F(CurlTransferTest, ACertificateThatFailsVerificationIsNamedAsSuch) {
    const testing_support::TestCertificates& tls = testing_support::testCertificates();
    ASSERT_TRUE(tls.made);
    testing_support::TestServer trusted(tls.server);
    testing_support::TestServer untrusted(tls.untrusted);
    trusted.serve("/f", "trusted");
    untrusted.serve("/f", "untrusted");

    // The good case comes first: it shows that TLS works here, so the failures below are due to
    // the certificates.
    run(request(trusted.url("/f")));
    EXPECT_TRUE(outcome.succeeded) << outcome.errorText;
    EXPECT_EQ(outcome.fault, network::TransferFault::None);
    EXPECT_EQ(body, "trusted");

    // Signed by itself: no authority vouches for it.
    outcome = Outcome();
    body.clear();
    run(request(untrusted.url("/f")));
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.responseCode, -1);
    EXPECT_EQ(outcome.fault, network::TransferFault::Certificate) << outcome.errorText;
    EXPECT_TRUE(body.empty());
    // Verification fails during the handshake, before the request is sent, so the server has not
    // even seen the path.
    EXPECT_TRUE(untrusted.requests().empty());

    // A trusted certificate of another name: it holds 127.0.0.1, not localhost.
    outcome = Outcome();
    std::string otherName = trusted.url("/f");
    otherName.replace(otherName.find("127.0.0.1"), 9, "localhost");
    run(request(otherName));
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.fault, network::TransferFault::Certificate) << outcome.errorText;
}

}  // namespace
