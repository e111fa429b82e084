#include "tests/support/environment_variables.h"

#include <cstdlib>

namespace testing_support {

void setEnvironmentVariable(const std::string& name, const std::string& value) {
    _putenv_s(name.c_str(), value.c_str());
}

// The C runtime removes a variable that is set to an empty value.
void clearEnvironmentVariable(const std::string& name) {
    _putenv_s(name.c_str(), "");
}

}  // namespace testing_support
