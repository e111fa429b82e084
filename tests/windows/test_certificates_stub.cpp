// The Windows test programs have no TLS server (cpp-httplib is built without it there): the set
// of test certificates is never made, and the tests that need it are left out by name in
// windows_tests.cmake.
#include "tests/support/test_certificates.h"

namespace testing_support {

const TestCertificates& testCertificates() {
    static const TestCertificates none;
    return none;
}

}  // namespace testing_support
