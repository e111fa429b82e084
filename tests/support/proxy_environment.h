// The proxy variables libcurl reads from the environment, set for one test and put back
// afterwards: construct with the proxy URL for http and https (empty: none), destroy to restore.
// Set before a transfer starts; libcurl reads them when a transfer begins.
#pragma once

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/environment_variables.h"

namespace testing_support {

class ProxyEnvironment {
  public:
    explicit ProxyEnvironment(const std::string& proxyUrl) {
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                 "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::make_pair(true, std::string(value))
                                            : std::make_pair(false, std::string()));
            clearEnvironmentVariable(name);
        }
        if (!proxyUrl.empty()) {
            setEnvironmentVariable("http_proxy", proxyUrl);
            setEnvironmentVariable("https_proxy", proxyUrl);
        }
    }
    ~ProxyEnvironment() {
        for (const auto& entry : saved_) {
            if (entry.second.first) {
                setEnvironmentVariable(entry.first, entry.second.second);
            } else {
                clearEnvironmentVariable(entry.first);
            }
        }
    }

    ProxyEnvironment(const ProxyEnvironment&) = delete;
    ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

  private:
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

}  // namespace testing_support
