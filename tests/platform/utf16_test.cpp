// UTF-8 <-> UTF-16 of the Windows platform layer and the UTF-8 check of stored texts; the
// conversions are plain code, tested on every platform.
#include "platform/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Sample {
    const char* utf8;
    std::wstring utf16;
};

TEST(Utf16, ConvertsBothWaysWithoutLoss) {
    const Sample samples[] = {
        {"", L""},
        {"C:\\windows\\BMGame", L"C:\\windows\\BMGame"},
        {"石沼传说", {0x77f3, 0x6cbc, 0x4f20, 0x8bf4}},
        {"誠", {0x8aa0}},  // its GBK form ends in the byte of a backslash
        {"Café Ω", {'C', 'a', 'f', 0xe9, ' ', 0x3a9}},
        {"\xf0\x9f\x8e\xae!", {0xd83c, 0xdfae, '!'}},  // beyond the basic plane: a surrogate pair
        {"\xf4\x8f\xbf\xbf", {0xdbff, 0xdfff}},        // U+10FFFF, the last code point
    };
    for (const Sample& s : samples) {
        EXPECT_EQ(platform::utf8ToUtf16(s.utf8), s.utf16) << s.utf8;
        EXPECT_EQ(platform::utf16ToUtf8(s.utf16), s.utf8) << s.utf8;
        EXPECT_TRUE(platform::isValidUtf8(s.utf8)) << s.utf8;
    }
}

TEST(Utf16, InvalidBytesBecomeReplacementCharactersAndAreNotUtf8) {
    const std::wstring bad = {0xfffd};
    const Sample samples[] = {
        // 石沼 in GBK, as early versions stored it: its first two bytes happen to form U+02AF.
        {"\xca\xaf\xd5\xd3", std::wstring{0x2af} + bad + bad},
        {"a\x80"
         "b",
         L"a" + bad + L"b"},                          // a stray continuation byte
        {"\xc0\xaf", bad + bad},                      // an overlong '/'
        {"\xed\xa0\x80", bad + bad + bad},            // an encoded surrogate
        {"\xf4\x90\x80\x80", bad + bad + bad + bad},  // beyond U+10FFFF
        {"\xe7\x9f", bad + bad},                      // a cut sequence at the end
        {"\xe7\x9f"
         "x",
         bad + bad + L"x"},  // a cut sequence before more text
    };
    for (const Sample& s : samples) {
        EXPECT_EQ(platform::utf8ToUtf16(s.utf8), s.utf16) << s.utf8;
        EXPECT_FALSE(platform::isValidUtf8(s.utf8)) << s.utf8;
    }
}

TEST(Utf16, UnpairedSurrogatesBecomeReplacementCharacters) {
    EXPECT_EQ(platform::utf16ToUtf8({'a', 0xd800, 'b'}),
              "a\xef\xbf\xbd"
              "b");
    EXPECT_EQ(platform::utf16ToUtf8({0xdc00}), "\xef\xbf\xbd");
    EXPECT_EQ(platform::utf16ToUtf8({0xd83c}), "\xef\xbf\xbd");
}

}  // namespace
