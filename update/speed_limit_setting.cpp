/*
 * Keeps the chosen limit in a number file and checks it against the choice table both when reading
 * and when storing, so neither passes on a value outside it.
 */
#include "update/speed_limit_setting.h"

#include <algorithm>
#include <iterator>

#include "update/folder_config.h"
#include "update/number_file.h"

namespace {

const char kSettingFileName[] = "OrvSpeedLimit.txt";

bool isChoice(int64_t bytesPerSecond) {
    return std::find(std::begin(kSpeedLimitChoices), std::end(kSpeedLimitChoices),
                     bytesPerSecond) != std::end(kSpeedLimitChoices);
}

}  // namespace

int64_t nextSpeedLimitChoice(int64_t bytesPerSecond) {
    const auto* at =
        std::find(std::begin(kSpeedLimitChoices), std::end(kSpeedLimitChoices), bytesPerSecond);
    // The last entry is caught before stepping on: 512000 is last and gives 0, while 1048576 gives
    // 512000.
    if (at == std::end(kSpeedLimitChoices) || at + 1 == std::end(kSpeedLimitChoices)) {
        return kSpeedLimitChoices[0];
    }
    return *(at + 1);
}

std::string speedLimitSettingPath() {
    return downloadTempFolder() + kSettingFileName;
}

int64_t readSpeedLimitSetting() {
    int64_t value = 0;
    if (!readNumberFile(speedLimitSettingPath(), &value)) return 0;
    return isChoice(value) ? value : 0;
}

bool storeSpeedLimitSetting(int64_t bytesPerSecond) {
    // Refused before the file is touched, so the old value stays.
    if (!isChoice(bytesPerSecond)) return false;
    return writeNumberFile(speedLimitSettingPath(), bytesPerSecond);
}
