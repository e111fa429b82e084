#include "platform/tls_trust.h"

#include <cstdlib>

namespace platform {

std::string certificateBundleFile() {
    // The environment is read, never written, after start-up: getenv is safe from any thread.
    const char* file = std::getenv("SSL_CERT_FILE");
    return file ? std::string(file) : std::string();
}

}  // namespace platform
