#include "download/partial_file_name.h"

#include <cstring>

#include "download/piece_journal.h"
#include "update/folder_config.h"

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A name from the manifest used as a file in the download folder: no separators and no
// references to the folder itself or its parent, so every packet file stays inside the folder.
bool isPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string::npos && name.find('\\') == std::string::npos;
}

}  // namespace

std::string packetFilePath(const std::string& folder, const std::string& name) {
    if (!isPlainFileName(name)) return std::string();
    return joinPath(folder, name);
}

std::string packetNameOfPartialFile(const std::string& name) {
    const size_t suffixLength = std::strlen(kPartialFileSuffix);
    if (name.size() <= suffixLength ||
        name.compare(name.size() - suffixLength, suffixLength, kPartialFileSuffix) != 0) {
        return std::string();
    }
    const std::string stem = name.substr(0, name.size() - suffixLength);
    // The version may itself hold "_p" and the packet name dots: any split that fits will do.
    for (size_t marker = stem.find("_p", 1); marker != std::string::npos;
         marker = stem.find("_p", marker + 1)) {
        size_t at = marker + 2;
        const size_t digits = at;
        while (at < stem.size() && isDigit(stem[at])) ++at;
        if (at == digits) continue;
        // A dot, then at least one character of the packet's name.
        if (at + 1 < stem.size() && stem[at] == '.') return stem.substr(at + 1);
    }
    return std::string();
}

bool isLauncherPartialFileName(const std::string& name) {
    return !packetNameOfPartialFile(name).empty();
}

bool isLauncherPieceJournalName(const std::string& name) {
    auto endsWith = [](const std::string& text, const char* suffix) {
        const size_t length = std::strlen(suffix);
        return text.size() > length && text.compare(text.size() - length, length, suffix) == 0;
    };
    std::string journal = name;
    if (endsWith(journal, kPieceJournalTempSuffix)) {
        journal.resize(journal.size() - std::strlen(kPieceJournalTempSuffix));
    }
    if (!endsWith(journal, kPieceJournalSuffix)) return false;
    return isLauncherPartialFileName(
        journal.substr(0, journal.size() - std::strlen(kPieceJournalSuffix)));
}
