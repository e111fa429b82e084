// Skipping a test for a missing condition (no display, a locale not generated, another system
// code page) is fine on a developer's machine, but CI always provides those conditions: there a
// skip would hide a leg that tested nothing, so it fails instead. CI is recognised by the
// variable CI (set by CI services, e.g. CI=true), unless it is empty, "0" or "false".
//   if (!haveDisplay()) {
//       ORV_SKIP_UNLESS_CI("needs DISPLAY");
//   }
// Like GTEST_SKIP, it returns from the current function (a test body or SetUp). The braces keep
// the macro's own "else" apart from the caller's "if".
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace testing_support {

inline bool runningUnderCi() {
    const char* value = std::getenv("CI");
    if (!value) return false;
    const std::string ci = value;
    return !ci.empty() && ci != "0" && ci != "false";
}

}  // namespace testing_support

#define ORV_SKIP_UNLESS_CI(reason)                                              \
    if (::testing_support::runningUnderCi()) {                                  \
        GTEST_FAIL() << (reason) << " (under CI this condition is always met)"; \
    } else {                                                                    \
        GTEST_SKIP() << (reason);                                               \
    }                                                                           \
    static_assert(true, "")
