// Text formats of the status display, and the warning box.
// formatSize and formatRemainingTime are pure; showWarning blocks until the box is closed.
#pragma once

#include <cstdint>
#include <string>

// "0KB" for 0 or less; else KB, MB or GB with two decimals, as computed in single precision
// ("1.00KB" at least; exactly 1024.0 stays in the smaller unit).
std::string formatSize(int64_t bytes);

// The remaining-time text in the system code page: "HH:MM:SS" below 24 hours, else whole days
// followed by "天". A negative time counts as 0.
std::string formatRemainingTime(int seconds);

// The speed-limit text in the system code page: "不限速" for 0 or less, else "限速：" followed by
// whole megabytes ("5 MB/s") when the limit is a whole number of them, else whole kilobytes
// ("500 KB/s") per second.
std::string formatSpeedLimit(int64_t bytesPerSecond);

// A warning message box captioned "提示" (message in the system code page). Counts as an open
// message box while shown. UI thread only.
void showWarning(const std::string& message);
