/*
 * Changes the process environment through the POSIX calls setenv and unsetenv.
 */
#include "tests/support/environment_variables.h"

#include <cstdlib>

namespace testing_support {

void setEnvironmentVariable(const std::string& name, const std::string& value) {
    // The 1 replaces a value already set; 0 would keep it.
    setenv(name.c_str(), value.c_str(), 1);
}

void clearEnvironmentVariable(const std::string& name) {
    unsetenv(name.c_str());
}

}  // namespace testing_support
