// The toolkit lock and wake-up the product sets up before any worker starts, for the Windows
// network suites (on Linux, http_client_test.cpp registers it in the same binary).
#include "tests/network/network_test_support.h"

namespace {

::testing::Environment* const fltkLock =
    ::testing::AddGlobalTestEnvironment(new network_test::FltkLockEnvironment);

}  // namespace
