#include "platform/tls_trust.h"

namespace platform {

std::string certificateBundleFile() {
    // Schannel verifies against the Windows certificate stores; a file would not be read.
    return std::string();
}

}  // namespace platform
