#include "update/folder_config.h"

#include <json/json.h>

#include <cstdio>
#include <map>
#include <optional>
#include <sstream>

#include "platform/code_page.h"
#include "platform/file_contents.h"
#include "platform/file_path.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/folder_protection.h"
#include "platform/text_conversion.h"
#include "platform/utf16.h"
#include "update/json_document.h"
#include "update/windows_directory.h"

namespace {

const char kFolderFileName[] = "OrvDownPath.json";

std::string withSeparators(std::initializer_list<const char*> parts, bool trailing) {
    std::string path = windowsDirectory();
    for (const char* part : parts) {
        path += platform::kPathSeparator;
        path += part;
    }
    if (trailing) path += platform::kPathSeparator;
    return path;
}

std::string defaultDownloadFolder() {
    return withSeparators({"BMGame", gameFolderName().c_str()}, false);
}

std::string escapeJsonString(const std::string& text) {
    std::string out;
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", byte);
                    out += escape;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

}  // namespace

std::string downloadTempFolder() {
    return withSeparators({"Brinmoor", "DownloadTemp"}, true);
}

std::string downloadFileFolder() {
    return withSeparators({"Brinmoor", "DownloadFile"}, true);
}

// Byte-wise on purpose: the separator byte never occurs inside a character of the program's paths
// (UTF-8 on Windows, where a double-byte code page's second byte can be a backslash; '/' is below
// every second byte of the double-byte code sets on POSIX).
std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == platform::kPathSeparator) return folder + name;
    return folder + platform::kPathSeparator + name;
}

std::string gameFolderName() {
    return utf8ToAnsi("石沼传说");
}

DownloadFolderDecision decideDownloadFolder(const std::string& chosen,
                                            platform::FolderWriters chosenWriters,
                                            platform::FolderWriters subfolderWriters,
                                            const std::string& gameFolder) {
    using platform::FolderWriters;
    if (chosen.empty() || chosenWriters != FolderWriters::Others) {
        return {chosen, false};
    }
    // The launcher makes the subfolder itself, with its own permissions; one that stands there
    // already must be as safe as that.
    return {joinPath(chosen, gameFolder), subfolderWriters == FolderWriters::Others};
}

std::string downloadFolderFor(const std::string& chosen) {
    static std::map<std::string, std::string> decided;
    auto found = decided.find(chosen);
    if (found != decided.end()) return found->second;
    const platform::FolderWriters chosenWriters = platform::folderWriters(chosen);
    const platform::FolderWriters subfolderWriters =
        chosenWriters == platform::FolderWriters::Others
            ? platform::folderWriters(joinPath(chosen, gameFolderName()))
            : platform::FolderWriters::Missing;
    const DownloadFolderDecision decision =
        decideDownloadFolder(chosen, chosenWriters, subfolderWriters, gameFolderName());
    platform::trustDownloadFolder(decision.folder, decision.othersMayWrite
                                                       ? platform::FolderTrust::Refused
                                                       : platform::FolderTrust::Checked);
    if (decision.folder != chosen) {
        std::printf("the chosen folder %s may be changed by others: the release goes into %s\n",
                    chosen.c_str(), decision.folder.c_str());
    }
    decided[chosen] = decision.folder;
    return decision.folder;
}

std::string downloadFolder() {
    return downloadFolderFor(chosenDownloadFolder());
}

std::string chosenDownloadFolder() {
    const std::optional<std::string> content =
        platform::readWholeFile(downloadTempFolder() + kFolderFileName, platform::kAnyFileSize);
    if (!content) return defaultDownloadFolder();
    Json::Value document;
    if (!parseJsonDocument(*content, &document)) return defaultDownloadFolder();
    std::string folder;
    if (document.isObject()) {
        const Json::Value& value = document["downPath"];
        if (value.isString() || value.isNumeric() || value.isBool()) folder = value.asString();
    }
    if (folder.empty()) return defaultDownloadFolder();
    // A file of this version holds UTF-8 (raw or as \u escapes, which the reader decodes). Early
    // versions stored the folder in the ANSI code page; such a value is no valid UTF-8 as soon as
    // it holds a Chinese character, and is read in that code page as they read it.
    if (!platform::isValidUtf8(folder)) folder = platform::codePageToUtf8(folder);
    return utf8ToAnsi(folder);
}

void saveDownloadFolder(const std::string& folderUtf8) {
    if (folderUtf8.empty()) return;
    // Compact JSON, escaped as jsoncpp's compact writer escapes, UTF-8 bytes unchanged; the line
    // end is CR LF as a text-mode write leaves it, so the file is the same on every build.
    std::string bytes = "{\"downPath\":\"" + escapeJsonString(folderUtf8) + "\"}\r\n";
    // A file that cannot be written leaves the folder as it was: the next start offers it again.
    (void)platform::writeWholeFile(downloadTempFolder() + kFolderFileName, bytes);
}
