#include "tests/support/test_server.h"

// TODO(network): the cpp-httplib server.
