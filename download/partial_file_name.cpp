#include "download/partial_file_name.h"

#include <cstring>

#include "download/piece_journal.h"

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

bool isLauncherPartialFileName(const std::string& name) {
    const size_t suffixLength = std::strlen(kPartialFileSuffix);
    if (name.size() <= suffixLength ||
        name.compare(name.size() - suffixLength, suffixLength, kPartialFileSuffix) != 0) {
        return false;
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
        if (at + 1 < stem.size() && stem[at] == '.') return true;
    }
    return false;
}

bool isLauncherPieceJournalName(const std::string& name) {
    const size_t suffixLength = std::strlen(kPieceJournalSuffix);
    if (name.size() <= suffixLength ||
        name.compare(name.size() - suffixLength, suffixLength, kPieceJournalSuffix) != 0) {
        return false;
    }
    return isLauncherPartialFileName(name.substr(0, name.size() - suffixLength));
}
