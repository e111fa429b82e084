// Setting and clearing environment variables from tests, on every platform the tests build for
// (environment_variables_posix.cpp, environment_variables_win.cpp). Not thread-safe: call while
// no transfer runs.
#pragma once

#include <string>

namespace testing_support {

// Sets `name` to `value` in this process's environment.
void setEnvironmentVariable(const std::string& name, const std::string& value);

// Removes `name` from this process's environment.
void clearEnvironmentVariable(const std::string& name);

}  // namespace testing_support
