// A throw-away certificate authority and server identities for tests that speak TLS, made with
// openssl on first use and kept in the build folder for a day (RSA keys take seconds to make).
// Nothing is installed: the first use points SSL_CERT_FILE of this test process at the
// authority, which the transfers read (POSIX), and no other process trusts it.
//
//   const TestCertificates& tls = testCertificates();
//   ASSERT_TRUE(tls.made);
//   TestServer server(tls.server);     // trusted
//   TestServer rogue(tls.untrusted);   // fails verification
#pragma once

#include <string>

#include "tests/support/test_server.h"

namespace testing_support {

struct TestCertificates {
    bool made = false;      // false when openssl failed; the other fields are then empty
    std::string caFile;     // the authority's certificate (PEM)
    TlsIdentity server;     // 127.0.0.1 (not localhost), signed by the authority
    TlsIdentity untrusted;  // 127.0.0.1, signed by itself
};

// Call it from a test before that test starts any transfer: the environment is set then.
const TestCertificates& testCertificates();

}  // namespace testing_support
