// Transfers through the system's proxy: on Linux the environment's http_proxy and https_proxy,
// against the tests' own forward proxy on 127.0.0.1; a proxy that wants credentials ends the
// transfer with its own code after one request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/download_file.h"
#include "tests/network/network_test_support.h"
#include "tests/support/proxy_environment.h"
#include "tests/support/test_proxy.h"
#include "tests/support/test_server.h"

namespace {

using network::DownloadStart;
using network::HttpRequest;
using network_test::pumpUntil;

struct Done {
    bool succeeded = false;
    long code = 0;
};

class ProxyTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_NE(proxy.port(), 0); }
    void TearDown() override { network_test::resetClient(); }

    // Downloads `url` into `file` and waits for the completion.
    Done download(const std::string& url, const std::string& file, bool resume = false) {
        std::vector<Done> done;
        const DownloadStart started =
            network::downloadFile("UPDATE_PACKET", url.c_str(), HttpRequest::Get,
                                  [&done](std::string, std::string, bool succeeded, long code) {
                                      done.push_back({succeeded, code});
                                  },
                                  file.c_str(), {nullptr, resume, true, nullptr});
        EXPECT_EQ(started, DownloadStart::Started);
        EXPECT_TRUE(pumpUntil([&] { return !done.empty(); }));
        return done.empty() ? Done{} : done[0];
    }

    testing_support::TestProxy proxy;
    testing_support::TestServer origin;
    network_test::TempDir dir;
};

TEST_F(ProxyTest, ADownloadReachesTheOriginOnlyThroughTheEnvironmentsProxy) {
    const std::string content = network_test::patternBytes(70000);
    origin.serve("/f.bin", content);
    testing_support::ProxyEnvironment environment(proxy.url());
    struct Case {
        const char* name;
        size_t kept;  // bytes already in the file: a resume asks for the rest
    };
    for (const Case& c : {Case{"fresh", 0}, Case{"resumed", 1000}}) {
        SCOPED_TRACE(c.name);
        origin.clearRequests();
        const size_t linesBefore = proxy.requestLines().size();
        const std::string file = dir.file(std::string(c.name) + ".bin");
        network_test::writeFile(file, content.substr(0, c.kept));

        const Done done = download(origin.url("/f.bin"), file, c.kept > 0);

        EXPECT_TRUE(done.succeeded);
        EXPECT_EQ(done.code, c.kept > 0 ? 206 : 200);
        EXPECT_EQ(network_test::readFile(file), content);
        const std::vector<std::string> lines = proxy.requestLines();
        ASSERT_EQ(lines.size(), linesBefore + 1);
        EXPECT_EQ(lines.back(), "GET " + origin.url("/f.bin") + " HTTP/1.1");
        const std::vector<testing_support::RecordedRequest> seen = origin.requestsFor("/f.bin");
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].range, c.kept > 0 ? "bytes=1000-" : "");
    }
}

TEST_F(ProxyTest, AHostThatOnlyTheProxyKnowsIsReached) {
    proxy.answerFor("orv-origin.invalid", "behind the proxy");
    testing_support::ProxyEnvironment environment(proxy.url());
    const std::string file = dir.file("hidden.txt");

    const Done done = download("http://orv-origin.invalid/hidden.txt", file);

    EXPECT_TRUE(done.succeeded);
    EXPECT_EQ(network_test::readFile(file), "behind the proxy");
}

TEST_F(ProxyTest, AProxyThatAsksForCredentialsIsReportedAfterOneRequest) {
    proxy.askForCredentials();
    testing_support::ProxyEnvironment environment(proxy.url());
    struct Case {
        const char* name;
        std::string url;
        std::string requestLine;  // what the proxy sees
    };
    // An http address is asked of the proxy directly; an https one through a tunnel (CONNECT),
    // which the proxy refuses before any TLS.
    const std::vector<Case> cases = {
        {"http", "http://127.0.0.1:9/a.bin", "GET http://127.0.0.1:9/a.bin HTTP/1.1"},
        {"https tunnel", "https://127.0.0.1:9/a.bin", "CONNECT 127.0.0.1:9 HTTP/1.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t linesBefore = proxy.requestLines().size();

        const Done done = download(c.url, dir.file("a.bin"));

        EXPECT_FALSE(done.succeeded);
        EXPECT_EQ(done.code, network::kProxyAuthCode);
        const std::vector<std::string> lines = proxy.requestLines();
        ASSERT_EQ(lines.size(), linesBefore + 1);
        EXPECT_EQ(lines.back(), c.requestLine);
    }
}

}  // namespace
