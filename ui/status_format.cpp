/*
 * Formats byte counts, seconds and speed limits for the status area and shows the warning box.
 * Each formatter settles zero or negative input first, then picks a unit and prints into a local
 * buffer.
 */
#include "ui/status_format.h"

#include <cstdio>

#include "platform/message_box.h"
#include "platform/text_conversion.h"
#include "ui/click_guard.h"

std::string formatSize(int64_t bytes) {
    if (bytes <= 0) return "0KB";
    // The kilobyte step runs in single precision, so very large sizes lose their low bits.
    const float kilo = static_cast<float>(bytes) * (1.0f / 1024.0f);
    // For example, 1536000 bytes are 1500 KB, which is above 1024 and becomes "1.46MB".
    double k = kilo;
    const char* unit = "KB";
    if (k < 1.0) {
        // Sizes of 1 to 1023 bytes show as "1.00KB" instead of a fraction.
        k = 1.0;
    } else if (k > 1024.0) {
        k = k * (1.0 / 1024.0);
        unit = "MB";
        if (k > 1024.0) {
            k = k * (1.0 / 1024.0);
            unit = "GB";
        }
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.2lf%s", k, unit);
    return text;
}

std::string formatRemainingTime(int seconds) {
    if (seconds < 0) seconds = 0;
    const int minutes = seconds / 60;
    const int hours = minutes / 60;
    char text[64];
    if (hours < 24) {
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", hours, minutes % 60, seconds % 60);
        return text;
    }
    // Hours left over are dropped: 90000 seconds are 25 hours and show as 1 day.
    std::snprintf(text, sizeof text, "%d", hours / 24);
    return text + utf8ToAnsi("天");
}

std::string formatSpeedLimit(int64_t bytesPerSecond) {
    if (bytesPerSecond <= 0) return utf8ToAnsi("不限速");
    constexpr int64_t kKilo = 1024;
    constexpr int64_t kMega = 1024 * 1024;
    // 1572864 bytes are one and a half megabytes, so they show as "1536 KB/s".
    const bool mega = bytesPerSecond % kMega == 0;
    const long long amount = static_cast<long long>(bytesPerSecond / (mega ? kMega : kKilo));
    char text[64];
    std::snprintf(text, sizeof text, "%lld %s", amount, mega ? "MB/s" : "KB/s");
    return utf8ToAnsi("限速：") + text;
}

void showWarning(const std::string& message) {
    // The push and pop must stay paired around the blocking call, so the box counts as open
    // exactly while it is shown.
    pushMessageBox();
    platform::showMessageBox(message, utf8ToAnsi("提示"), platform::MessageBoxButtons::Ok);
    popMessageBox();
}
