// Size and remaining-time texts of the status display.
#include "ui/status_format.h"

#include <gtest/gtest.h>

#include "platform/text_conversion.h"

namespace {

TEST(FormatSizeTest, UnitsAndSinglePrecisionSteps) {
    const struct {
        int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0KB"},
        {-5, "0KB"},
        {1, "1.00KB"},
        {1023, "1.00KB"},
        {1024, "1.00KB"},
        {1536, "1.50KB"},
        {1048576, "1024.00KB"},  // exactly 1024 stays in the smaller unit
        {1048577, "1.00MB"},
        {1610612736, "1.50GB"},
        {1073741825, "1024.00MB"},  // the single-precision step drops the last byte
    };
    for (const auto& c : cases) EXPECT_EQ(formatSize(c.bytes), c.text) << c.bytes;
}

TEST(FormatRemainingTimeTest, ClockBelowADayWholeDaysAbove) {
    // The texts are in the system code page (GBK on Chinese Windows, UTF-8 under a UTF-8 locale).
    const struct {
        int seconds;
        const char* text;
    } cases[] = {
        {0, "00:00:00"}, {59, "00:00:59"}, {3725, "01:02:05"}, {86399, "23:59:59"},
        {86400, "1天"},  {200000, "2天"},  {-7, "00:00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatRemainingTime(c.seconds), utf8ToAnsi(c.text)) << c.seconds;
    }
}

TEST(FormatSpeedLimitTest, NoLimitWholeMegabytesOrKilobytes) {
    const struct {
        int64_t bytesPerSecond;
        const char* text;
    } cases[] = {
        {0, "不限速"},
        {-1, "不限速"},
        {5 * 1048576, "限速：5 MB/s"},
        {1048576, "限速：1 MB/s"},
        {500 * 1024, "限速：500 KB/s"},
        {1536 * 1024, "限速：1536 KB/s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatSpeedLimit(c.bytesPerSecond), utf8ToAnsi(c.text)) << c.bytesPerSecond;
    }
}

}  // namespace
