// Reading the proxy settings Windows keeps for the user (the Internet Options' proxy list and
// bypass list, and the lists an automatic configuration answers) into what libcurl takes. Pure
// text work, no system call, so both builds compile and test it; system_proxy_win.cpp uses it.
//
//   platform::UrlOrigin origin;
//   if (platform::parseUrlOrigin(url, &origin) && !platform::bypassesProxy(bypass, origin)) {
//       std::string proxy = platform::proxyForScheme(list, origin.scheme);  // "" = none
//   }
#pragma once

#include <string>

namespace platform {

// The parts of a URL that a proxy choice depends on.
struct UrlOrigin {
    std::string scheme;  // lower case: "http", "https"
    std::string host;    // lower case; an IPv6 address keeps its brackets ("[::1]")
    int port = 0;        // the URL's port, or the scheme's default (80, 443)
};

// Splits "scheme://[user@]host[:port][/...]". False for a URL without a scheme or host, or
// with a port that is not a number from 1 to 65535.
[[nodiscard]] bool parseUrlOrigin(const std::string& url, UrlOrigin* origin);

// The proxy that the proxy list `list` names for `scheme`, as libcurl's proxy URL
// ("http://host:port"), or "" when it names none. The list holds entries separated by ';' or
// blanks: "scheme=host[:port]" for one scheme, or "host[:port]" for every scheme; an entry for
// the scheme wins over one for every scheme, then "socks=host[:port]" (a SOCKS4 proxy) serves
// the schemes nothing else names. A proxy without a port listens on 80; one written with its
// own scheme ("http://host:port") is taken as it is.
[[nodiscard]] std::string proxyForScheme(const std::string& list, const std::string& scheme);

// True when the bypass list `list` (entries separated by ';', ',' or blanks) names `origin`:
// "<local>" names every host without a dot; any other entry is a host pattern in which '*'
// stands for any run of characters (letter case ignored), optionally with the scheme before it
// ("https://*.example.com") and a port after it ("intranet:8080"); ".example.com" means
// "*.example.com".
[[nodiscard]] bool bypassesProxy(const std::string& list, const UrlOrigin& origin);

// The entries of the bypass list that libcurl's no-proxy list can carry, for the hosts a
// redirect leads to: plain host names and addresses, and "*.domain" or ".domain" as "domain".
// libcurl also bypasses the subdomains of a name it is given. Comma-separated; "" when none.
[[nodiscard]] std::string curlNoProxyList(const std::string& list);

}  // namespace platform
