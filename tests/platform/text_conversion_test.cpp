#include "platform/text_conversion.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "tests/support/skip_unless_ci.h"

namespace {

// Switches the process locale for one test and restores it afterwards.
class LocaleScope {
  public:
    explicit LocaleScope(const char* name) {
        const char* old = setlocale(LC_ALL, nullptr);
        previous_ = old ? old : "C";
        active_ = setlocale(LC_ALL, name) != nullptr;
    }
    ~LocaleScope() { setlocale(LC_ALL, previous_.c_str()); }
    bool active() const { return active_; }

  private:
    std::string previous_;
    bool active_ = false;
};

struct Sample {
    const char* utf8;
    const char* gbk;
};

// GBK encodings of texts the launcher shows.
const Sample kSamples[] = {
    {"", ""},
    {"V1.0.0.6", "V1.0.0.6"},
    {"石沼传说", "\xca\xaf\xd5\xd3\xb4\xab\xcb\xb5"},
    {"提示", "\xcc\xe1\xca\xbe"},
    {"不能重复开启", "\xb2\xbb\xc4\xdc\xd6\xd8\xb8\xb4\xbf\xaa\xc6\xf4"},
    {"C:/游戏 1/", "C:/\xd3\xce\xcf\xb7 1/"},
};

TEST(TextConversion, Utf8LocaleIsTheIdentity) {
    LocaleScope locale("C.UTF-8");
    ASSERT_TRUE(locale.active());
    for (const Sample& s : kSamples) {
        EXPECT_EQ(ansiToUtf8(s.utf8), s.utf8);
        EXPECT_EQ(utf8ToAnsi(s.utf8), s.utf8);
    }
}

// A locale without a code set of its own (C, POSIX, or none in the environment at all) is plain
// ASCII; file names and the launcher's texts are UTF-8 there, so nothing may be dropped.
TEST(TextConversion, AsciiLocalesAreTakenAsUtf8) {
    for (const char* name : {"C", "POSIX"}) {
        LocaleScope locale(name);
        ASSERT_TRUE(locale.active()) << name;
        for (const Sample& s : kSamples) {
            EXPECT_EQ(ansiToUtf8(s.utf8), s.utf8) << name << " " << s.utf8;
            EXPECT_EQ(utf8ToAnsi(s.utf8), s.utf8) << name << " " << s.utf8;
        }
    }
}

TEST(TextConversion, GbkLocaleConvertsBothWays) {
    LocaleScope locale("zh_CN.GBK");
    if (!locale.active()) {
        ORV_SKIP_UNLESS_CI("zh_CN.GBK locale not generated");
    }
    for (const Sample& s : kSamples) {
        EXPECT_EQ(utf8ToAnsi(s.utf8), s.gbk) << s.utf8;
        EXPECT_EQ(ansiToUtf8(s.gbk), s.utf8) << s.utf8;
        EXPECT_EQ(utf8ToAnsi(ansiToUtf8(s.gbk)), s.gbk) << s.utf8;
    }
}

TEST(TextConversion, UnconvertibleBytesAreDroppedNotTheRest) {
    LocaleScope locale("zh_CN.GBK");
    if (!locale.active()) {
        ORV_SKIP_UNLESS_CI("zh_CN.GBK locale not generated");
    }
    // A lone 0xFF is no GBK character; the text around it survives.
    EXPECT_EQ(ansiToUtf8("ab\xff"
                         "cd"),
              "abcd");
    // An emoji has no GBK form.
    EXPECT_EQ(utf8ToAnsi("a\xf0\x9f\x98\x80"
                         "b"),
              "ab");
}

}  // namespace
