// The proxy the user's system names for a URL, for the transfers to hand to libcurl.
//
//   platform::ProxyChoice choice = platform::systemProxyFor(url);
//   switch (choice.kind) { Environment: leave libcurl alone; Direct: no proxy; Proxy: choice.proxy
//   }
//
// POSIX: always Environment: libcurl reads http_proxy, https_proxy, all_proxy and no_proxy
// itself. Windows: the user's Internet Options: the proxy and bypass list set by hand, or, when
// automatic detection or an automatic configuration script is switched on, the answer of that
// configuration for the URL (a script that answers DIRECT, or one that cannot be found or run,
// means no proxy, unless a proxy is also set by hand).
#pragma once

#include <string>

namespace platform {

struct ProxyChoice {
    enum class Kind {
        Environment,  // libcurl's own choice from the environment variables
        Direct,       // no proxy, whatever the environment says
        Proxy,        // through `proxy`
    };
    Kind kind = Kind::Environment;
    std::string proxy;  // libcurl's proxy URL ("http://host:port") when kind is Proxy
    // Hosts that a redirect may lead to and that libcurl then reaches without the proxy
    // (libcurl's comma-separated list; empty: none). Only with kind Proxy.
    std::string noProxy;
};

// The proxy for `url`. Any thread but the UI thread: on Windows the first lookup of a host
// through an automatic configuration may take seconds (the script is fetched and run); answers
// are then kept for some minutes. Never fails: a setting that cannot be read counts as none.
[[nodiscard]] ProxyChoice systemProxyFor(const std::string& url);

}  // namespace platform
