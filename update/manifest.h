// The update manifest: the checks that make a parsed document usable, and reading it into the
// controller's release data. Parse with parseJsonDocument (app/json_document.h), then readManifest
// (or extractRelease + applyRelease when the caller must decide before anything is written).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/update_packet_info.h"

namespace Json {
class Value;
}

class LauncherController;

// What one manifest announces: its version text, the installer's file name and its packets in
// "Info" order, each under its pending key ("<ver>_p<index>.<name>.crdownload").
struct ManifestRelease {
    std::string version;
    std::string installerFileName;
    std::vector<std::pair<std::string, PacketPtr>> packets;
};

// Why a document can or cannot be used.
enum class ManifestCheck {
    Usable,
    Malformed,          // the top level is not an object, a member has a type the reader cannot
                        // convert, or the packets' sizes do not sum within 64 bits
    UnsafeName,         // a file name or the version text would leave the download folder
    UnsupportedScheme,  // a packet's "addr" is not an http:// or https:// URL
};

// Builds the release described by `document` into `release` (cleared first). Only a document
// whose top level is an object can be Usable; on any other result `release` is left empty.
// Never throws.
[[nodiscard]] ManifestCheck extractRelease(const Json::Value& document, ManifestRelease* release);

// Writes the release into the controller: version, installer file name, and one pending packet
// per entry (an existing entry with the same key is replaced; other entries stay).
void applyRelease(const ManifestRelease& release, LauncherController* controller);

// extractRelease + applyRelease. Returns false and writes nothing when the document is not usable.
[[nodiscard]] bool readManifest(const Json::Value& document, LauncherController* controller);

// The part of `text` after the last character that is one of `delimiters`. With `stripTrailing`,
// trailing delimiters are skipped first. Empty when there is no delimiter, or when the segment
// would be a single character.
std::string lastPathSegment(const std::string& text, const std::string& delimiters,
                            bool stripTrailing);

// True for a name that stays inside the folder it is joined to: not empty, not "." or "..", and
// free of '/', '\\', ':' and control characters.
[[nodiscard]] bool isPlainFileName(const std::string& name);
