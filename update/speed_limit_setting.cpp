#include "update/speed_limit_setting.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "network/download_file.h"
#include "platform/files.h"
#include "update/folder_config.h"

namespace {

const char kSettingFileName[] = "OrvSpeedLimit.txt";
// Longer than any choice with its line end: a bigger file holds no choice.
constexpr std::streamsize kMaxFileBytes = 32;

bool isChoice(int64_t bytesPerSecond) {
    return std::find(std::begin(kSpeedLimitChoices), std::end(kSpeedLimitChoices),
                     bytesPerSecond) != std::end(kSpeedLimitChoices);
}

}  // namespace

int64_t nextSpeedLimitChoice(int64_t bytesPerSecond) {
    const auto* at =
        std::find(std::begin(kSpeedLimitChoices), std::end(kSpeedLimitChoices), bytesPerSecond);
    if (at == std::end(kSpeedLimitChoices) || at + 1 == std::end(kSpeedLimitChoices)) {
        return kSpeedLimitChoices[0];
    }
    return *(at + 1);
}

std::string speedLimitSettingPath() {
    return downloadTempFolder() + kSettingFileName;
}

int64_t readSpeedLimitSetting() {
    std::ifstream file(speedLimitSettingPath(), std::ios::binary);
    if (!file) return 0;
    char text[kMaxFileBytes + 1];
    file.read(text, sizeof text);
    const std::streamsize length = file.gcount();
    if (length > kMaxFileBytes) return 0;
    int64_t value = 0;
    int digits = 0;
    std::streamsize at = 0;
    for (; at < length && text[at] >= '0' && text[at] <= '9'; ++at) {
        if (++digits > 18) return 0;
        value = value * 10 + (text[at] - '0');
    }
    if (digits == 0) return 0;
    for (; at < length; ++at) {
        if (text[at] != '\r' && text[at] != '\n') return 0;
    }
    return isChoice(value) ? value : 0;
}

bool storeSpeedLimitSetting(int64_t bytesPerSecond) {
    if (!isChoice(bytesPerSecond)) return false;
    const std::string path = speedLimitSettingPath();
    const std::string temporary = path + ".tmp";
    network::makeParentDirectories(temporary);
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << bytesPerSecond << '\n';
        file.flush();
        if (!file) {
            file.close();
            platform::removeFile(temporary);
            return false;
        }
    }
    if (!platform::renameFile(temporary, path)) {
        platform::removeFile(temporary);
        return false;
    }
    return true;
}
