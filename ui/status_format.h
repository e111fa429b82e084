// Text formats of the status display, and the warning box.
#pragma once

#include <cstdint>
#include <string>

// "0KB" for 0 or less; else KB, MB or GB with two decimals, as computed in single precision.
std::string formatSize(int64_t bytes);

// Remaining time as "HH:MM:SS" within a day; longer (or negative) times as the status display
// shows them.
std::string formatRemainingTime(int seconds);

// A warning message box captioned "提示" (message in the system code page). Counts as an open
// message box while shown. UI thread only.
void showWarning(const std::string& message);
