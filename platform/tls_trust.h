// Which certificates a TLS connection trusts besides the system's own. Called by the transfers
// for every connection; any thread.
//
//   std::string bundle = platform::certificateBundleFile();  // empty: the system's store only
#pragma once

#include <string>

namespace platform {

// A PEM file of certificate authorities to trust, or empty when the system's default store is
// all there is.
// POSIX: the file named by SSL_CERT_FILE, the variable OpenSSL's own programs read (the TLS
// library's built-in store is used when it is unset or empty).
// Windows: always empty; the certificate store of the system and user decides.
[[nodiscard]] std::string certificateBundleFile();

}  // namespace platform
