// The speed limits the player can choose, and the choice kept across starts in
// downloadTempFolder() + "OrvSpeedLimit.txt" (decimal bytes per second and a line end) beside the
// folder file. The limit itself is applied by network::setSpeedLimit. UI thread only.
#pragma once

#include <cstdint>
#include <string>

// The choices in the order a click steps through them: no limit, 5 MB/s, 2 MB/s, 1 MB/s,
// 500 KB/s (1 MB = 1024 KB = 1048576 bytes, as the speed figure counts).
constexpr int64_t kSpeedLimitChoices[] = {0, 5 * 1024 * 1024, 2 * 1024 * 1024, 1024 * 1024,
                                          500 * 1024};

// The choice after `bytesPerSecond` in the cycle; after the last, or after a value that is no
// choice, the first (no limit).
[[nodiscard]] int64_t nextSpeedLimitChoice(int64_t bytesPerSecond);

// downloadTempFolder() + "OrvSpeedLimit.txt".
std::string speedLimitSettingPath();

// The kept choice; 0 (no limit) when there is none, or the file is unreadable or holds anything
// but one of kSpeedLimitChoices.
[[nodiscard]] int64_t readSpeedLimitSetting();

// Keeps `bytesPerSecond`, creating the folder when needed: written to a temporary file beside it,
// then renamed over the old one, so the file always holds a whole value. Returns false (the old
// value stays) when it cannot be written or the value is no choice.
[[nodiscard]] bool storeSpeedLimitSetting(int64_t bytesPerSecond);
