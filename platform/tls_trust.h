// Which certificates a TLS connection trusts instead of the system's own. Called by the transfers
// for every connection; any thread.
//
//   std::string bundle = platform::certificateBundleFile();  // empty: the system's store only
#pragma once

#include <string>

namespace platform {

// A PEM file of the certificate authorities to trust, in place of the system's default store
// (not in addition to it), or empty when that store is used.
// POSIX: the file named by SSL_CERT_FILE, the variable OpenSSL's own programs read (the TLS
// library's built-in store is used when it is unset or empty).
// Windows: always empty; the certificate store of the system and user decides.
[[nodiscard]] std::string certificateBundleFile();

}  // namespace platform
