// The proxy and bypass lists of the user's Windows settings, read into libcurl's terms. Pure
// text: the same tables run in the Linux and the Windows suites.
#include "platform/proxy_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::UrlOrigin;

// Parses a URL the bypass table takes for granted. A failure is reported with the URL, but the
// test goes on with a default origin.
UrlOrigin origin(const std::string& url) {
    UrlOrigin parsed;
    EXPECT_TRUE(platform::parseUrlOrigin(url, &parsed)) << url;
    return parsed;
}

TEST(ProxyRulesTest, UrlsGiveSchemeHostAndPort) {
    struct Case {
        std::string url;
        bool valid;
        std::string scheme, host;
        int port;
    };
    // The host is lowered in case and ends at a slash, question mark or hash; a user and password
    // before the @ are dropped. An IPv6 address keeps its brackets, which separate its colons from
    // the port's. An absent or empty port becomes the scheme's default, 80 or 443. Ports above
    // 65535 or with a letter in them make the whole URL invalid.
    const Case cases[] = {
        {"http://cdn.example.com/a/b.pak", true, "http", "cdn.example.com", 80},
        {"HTTPS://CDN.Example.com:8443?x", true, "https", "cdn.example.com", 8443},
        {"https://user:pw@host#frag", true, "https", "host", 443},
        {"http://[::1]:8080/", true, "http", "[::1]", 8080},
        {"http://[::1]/", true, "http", "[::1]", 80},
        {"http://host:/x", true, "http", "host", 80},
        {"no-scheme/x", false, "", "", 0},
        {"http:///path", false, "", "", 0},
        {"http://host:99999/", false, "", "", 0},
        {"http://host:8a/", false, "", "", 0},
        {"http://[::1/", false, "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        UrlOrigin parsed;
        ASSERT_EQ(platform::parseUrlOrigin(c.url, &parsed), c.valid);
        // For an invalid URL only the answer counts; what the parser left in the result is not
        // checked.
        if (!c.valid) continue;
        EXPECT_EQ(parsed.scheme, c.scheme);
        EXPECT_EQ(parsed.host, c.host);
        EXPECT_EQ(parsed.port, c.port);
    }
}

TEST(ProxyRulesTest, TheProxyListNamesTheProxyOfEachScheme) {
    struct Case {
        std::string list;
        // The proxy for URLs of each scheme, as a URL for libcurl; empty means no proxy.
        std::string httpProxy, httpsProxy;
    };
    const Case cases[] = {
        {"", "", ""},
        {"a:8080", "http://a:8080", "http://a:8080"},
        {"a", "http://a:80", "http://a:80"},
        {"http=a:1;https=b:2", "http://a:1", "http://b:2"},
        {"HTTP=a:1 https=b:2", "http://a:1", "http://b:2"},
        {"http=a:1;ftp=f:21", "http://a:1", ""},
        {"https=b:2;a:3", "http://a:3", "http://b:2"},
        {"socks=s:1080", "socks4://s:1080", "socks4://s:1080"},
        {"http=a:1;socks=s:1080", "http://a:1", "socks4://s:1080"},
        {"http://p.corp:3128", "http://p.corp:3128", "http://p.corp:3128"},
        {"https=https://secure.corp:443", "", "https://secure.corp:443"},
        {"[::1]:8080", "http://[::1]:8080", "http://[::1]:8080"},
        // An automatic configuration's answer: several proxies, the first is used.
        {"p1.corp:8080; p2.corp:8080", "http://p1.corp:8080", "http://p1.corp:8080"},
        {"http=;https=b:2", "", "http://b:2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(platform::proxyForScheme(c.list, "http"), c.httpProxy);
        EXPECT_EQ(platform::proxyForScheme(c.list, "https"), c.httpsProxy);
    }
}

TEST(ProxyRulesTest, TheBypassListNamesHostsReachedWithoutTheProxy) {
    struct Case {
        std::string list;
        std::string url;
        bool bypassed;
    };
    const Case cases[] = {
        {"", "http://cdn.example.com/", false},
        {"<local>", "http://intranet/", true},
        {"<LOCAL>", "http://localhost:8080/", true},
        {"<local>", "http://127.0.0.1/", false},
        {"<local>", "http://[::1]/", false},
        {"<local>", "http://cdn.example.com/", false},
        {"*.example.com", "http://cdn.example.com/", true},
        {"*.example.com", "http://example.com/", false},
        {".example.com", "http://a.b.example.com/", true},
        {"example.com", "http://EXAMPLE.com/", true},
        {"example.com", "http://cdn.example.com/", false},
        {"10.*;192.168.*", "http://192.168.1.20/", true},
        {"10.*;192.168.*", "http://100.0.0.1/", false},
        {"*mirror*", "http://cn-mirror-3.net/", true},
        {"intranet:8080", "http://intranet:8080/", true},
        {"intranet:8080", "http://intranet/", false},
        {"https://*.corp", "https://files.corp/", true},
        {"https://*.corp", "http://files.corp/", false},
        {"a.corp, b.corp  c.corp", "http://c.corp/", true},
        {"[::1]", "http://[::1]:81/", true},
    };
    for (const Case& c : cases) {
        // Many rows share a list, so the trace names the URL as well.
        SCOPED_TRACE(c.list + " / " + c.url);
        EXPECT_EQ(platform::bypassesProxy(c.list, origin(c.url)), c.bypassed);
    }
}

TEST(ProxyRulesTest, RedirectsBypassWhatLibcurlsListCanSay) {
    struct Case {
        std::string list;
        std::string noProxy;
    };
    const Case cases[] = {
        {"", ""},
        {"<local>;*.example.com;.corp;host.lan", "example.com,corp,host.lan"},
        {"10.*;192.168.*;172.16.5.*", "10.0.0.0/8,192.168.0.0/16,172.16.5.0/24"},
        {"*mirror*;intranet:8080;https://a.corp;[::1];10.1*", ""},
        {"127.0.0.1", "127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        // Compared as one string, so the order of the entries and the commas without blanks are
        // fixed too.
        EXPECT_EQ(platform::curlNoProxyList(c.list), c.noProxy);
    }
}

}  // namespace
