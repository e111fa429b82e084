// The update manifest: the checks that make a document usable, and reading it into a release
// value. Parse with parseJsonDocument (update/json_document.h), then readManifest (or
// extractRelease when the reason for a refusal matters); the caller stores the release where it
// belongs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "update/update_packet_info.h"

namespace Json {
class Value;
}

// What one manifest announces: its version text, the installer's file name and its packets in
// "Info" order, each under its pending key ("<ver>_p<index>.<name>.crdownload").
struct ManifestRelease {
    std::string version;
    std::string installerFileName;
    std::vector<std::pair<std::string, PacketPtr>> packets;
    // Transfers that may run at once ("Connections", 1-8); 1 when the manifest names none.
    int connections = 1;
};

// The largest "size" of a packet, and of a piece in its "pieces" (1 PiB): every size, offset and
// piece end the download engine computes stays far inside 64 bits, whatever it adds or
// multiplies. A larger one makes the manifest Malformed.
inline constexpr int64_t kMaxPacketSize = int64_t{1} << 50;

// Why a document can or cannot be used.
enum class ManifestCheck {
    Usable,
    Malformed,          // the top level is not an object, a member has a type the reader cannot
                        // convert, a size or piece size is above kMaxPacketSize, the packets'
                        // sizes do not sum within 64 bits, or one of the optional "mirrors",
                        // "pieces" and "Connections" is present but not valid
    UnsafeName,         // a file name or the version text would leave the download folder, a
                        // name cannot be a file on every platform or is not UTF-8, or two
                        // packets have the same name, also after Unicode case folding
                        // (update/portable_file_name.h)
    UnsupportedScheme,  // a packet's "addr" or one of its "mirrors" is not an http:// or
                        // https:// URL
    NotAProgram,        // "Execute" names a file this platform does not start as a program
                        // itself (platform::isDirectlyStartableName: on Windows, not an .exe)
};

// Builds the release described by `document` into `release` (cleared first). Only a document
// whose top level is an object can be Usable; on any other result `release` is left empty.
// Never throws.
[[nodiscard]] ManifestCheck extractRelease(const Json::Value& document, ManifestRelease* release);

// The release described by `document`, or nothing when the document is not a usable manifest.
// Writes into nothing. Never throws.
[[nodiscard]] std::optional<ManifestRelease> readManifest(const Json::Value& document);

// The part of `text` after the last character that is one of `delimiters`. With `stripTrailing`,
// trailing delimiters are skipped first. Empty when there is no delimiter, or when the segment
// would be a single character.
std::string lastPathSegment(const std::string& text, const std::string& delimiters,
                            bool stripTrailing);

// True for a name that stays inside the folder it is joined to and is an ordinary file on every
// platform: fileNameProblem (update/portable_file_name.h) finds nothing.
[[nodiscard]] bool isPlainFileName(const std::string& name);
