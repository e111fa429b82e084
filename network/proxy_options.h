// Points one libcurl transfer at the proxy the system names for its URL (platform/system_proxy.h).
// Called by CURLRaii::configure beside the options common to every transfer, on the transfer's
// worker thread (the lookup may take seconds the first time a host is looked up).
#pragma once

#include <string>

typedef void CURL;

namespace network {

// Sets CURLOPT_PROXY (and CURLOPT_NOPROXY) on `curl` for `url`: the proxy, or "" for none; sets
// nothing when libcurl's own reading of the environment decides. False when libcurl refuses
// an option (the transfer is then not started). Worker threads only.
[[nodiscard]] bool applyProxyOptions(CURL* curl, const std::string& url);

}  // namespace network
