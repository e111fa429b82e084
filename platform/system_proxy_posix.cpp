#include "platform/system_proxy.h"

namespace platform {

ProxyChoice systemProxyFor(const std::string&) {
    // The desktop's proxy lives in the environment, which libcurl reads for every transfer.
    return ProxyChoice();
}

}  // namespace platform
