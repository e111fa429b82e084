// Every test of this binary runs with the system code page taken from the locale, as the
// product does at start-up (the suite runs under a UTF-8 locale).
#include <gtest/gtest.h>

#include "platform/code_page.h"

namespace {

class CodePageEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { platform::initCodePage(); }
};

const ::testing::Environment* const kCodePage =
    ::testing::AddGlobalTestEnvironment(new CodePageEnvironment);

}  // namespace
