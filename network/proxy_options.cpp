/*
 * Translates the system's proxy choice for one URL into libcurl options, stopping at the first
 * refusal.
 */
#include "network/proxy_options.h"

#include <curl/curl.h>

#include "platform/system_proxy.h"

namespace network {

bool applyProxyOptions(CURL* curl, const std::string& url) {
    const platform::ProxyChoice choice = platform::systemProxyFor(url);
    switch (choice.kind) {
        case platform::ProxyChoice::Kind::Environment:
            return true;
        case platform::ProxyChoice::Kind::Direct:
            // An empty proxy also keeps libcurl from taking one from the environment.
            return curl_easy_setopt(curl, CURLOPT_PROXY, "") == CURLE_OK;
        case platform::ProxyChoice::Kind::Proxy:
            // libcurl copies string options, so `choice` may go out of scope before the transfer
            // runs.
            if (curl_easy_setopt(curl, CURLOPT_PROXY, choice.proxy.c_str()) != CURLE_OK) {
                return false;
            }
            // With an empty list the option stays unset, and libcurl may still read no_proxy from
            // the environment.
            return choice.noProxy.empty() ||
                   curl_easy_setopt(curl, CURLOPT_NOPROXY, choice.noProxy.c_str()) == CURLE_OK;
    }
    return false;
}

}  // namespace network
