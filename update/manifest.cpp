#include "update/manifest.h"

#include <json/json.h>

#include <cstdint>
#include <exception>

#include "platform/program_start.h"
#include "update/portable_file_name.h"

namespace {

// Packets are fetched over HTTP or HTTPS only. The scheme must be spelled out: without one,
// libcurl guesses it from the host name (ftp.… becomes FTP). Schemes are case-insensitive.
bool hasWebScheme(const std::string& url) {
    const std::string::size_type end = url.find("://");
    if (end == std::string::npos) return false;
    std::string scheme = url.substr(0, end);
    for (char& c : scheme) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return scheme == "http" || scheme == "https";
}

// A member that is read as text: any scalar converts (null to ""), arrays and objects do not.
bool isTextConvertible(const Json::Value& value) {
    switch (value.type()) {
        case Json::nullValue:
        case Json::intValue:
        case Json::uintValue:
        case Json::realValue:
        case Json::stringValue:
        case Json::booleanValue:
            return true;
        default:
            return false;
    }
}

// A "size" in the signed 64-bit range, before the cap: see readSize.
bool readAnySize(const Json::Value& value, int64_t* size) {
    switch (value.type()) {
        case Json::nullValue:
            *size = 0;
            return true;
        case Json::booleanValue:
            *size = value.asBool() ? 1 : 0;
            return true;
        case Json::intValue:
            *size = value.asInt64();
            return *size >= 0;
        case Json::uintValue:
            if (!value.isInt64()) return false;
            *size = value.asInt64();
            return true;
        case Json::realValue: {
            // Compared before converting: a cast of an out-of-range double is undefined.
            double real = value.asDouble();
            if (!(real > -1.0 && real < 9223372036854775808.0)) return false;
            *size = static_cast<int64_t>(real);
            return true;
        }
        default:
            return false;
    }
}

// "size": integers in the signed 64-bit range, reals truncated toward zero within that range,
// booleans as 1 and 0, null as 0. A negative byte size is refused: the download engine sums the
// sizes into totals and free-space checks; so is one above kMaxPacketSize.
bool readSize(const Json::Value& value, int64_t* size) {
    return readAnySize(value, size) && *size <= kMaxPacketSize;
}

// A member of an object, or nullptr when the object has none of that name. The optional members
// added later tell an absent member (the old behaviour) from a present one that must be valid.
const Json::Value* findMember(const Json::Value& object, const char* key) {
    return object.find(key, key + std::char_traits<char>::length(key));
}

// A member of an object read with its default ("" for text members).
const Json::Value& member(const Json::Value& object, const char* key) {
    static const Json::Value null;
    const Json::Value* found = findMember(object, key);
    return found ? *found : null;
}

// A JSON integer within the signed 64-bit range; reals, texts, booleans and null are not
// integers here, unlike for "size".
bool readStrictInteger(const Json::Value& value, int64_t* number) {
    const bool integer = value.type() == Json::intValue || value.type() == Json::uintValue;
    if (!integer || !value.isInt64()) return false;
    *number = value.asInt64();
    return true;
}

// "Connections": how many transfers may run at once, an integer from 1 to 8.
constexpr int64_t kMaxConnections = 8;

// A mirror is checked like "addr" for its scheme; being a second address that nothing else
// vouches for, it must also name a host and hold no blank or control character, which libcurl
// would otherwise send or refuse halfway through a download.
ManifestCheck checkMirrorUrl(const std::string& url) {
    if (!hasWebScheme(url)) return ManifestCheck::UnsupportedScheme;
    for (char c : url) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f) return ManifestCheck::Malformed;
    }
    const std::string::size_type start = url.find("://") + 3;
    const std::string::size_type end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? end : end - start);
    const std::string::size_type at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    if (authority.empty() || authority[0] == ':') return ManifestCheck::Malformed;
    return ManifestCheck::Usable;
}

// "mirrors": when present, a non-empty array of texts, each a usable mirror URL.
ManifestCheck readMirrors(const Json::Value& element, UpdatePacketInfo* packet) {
    const Json::Value* mirrors = findMember(element, "mirrors");
    if (mirrors == nullptr) return ManifestCheck::Usable;
    if (!mirrors->isArray() || mirrors->empty()) return ManifestCheck::Malformed;
    for (Json::ArrayIndex i = 0; i < mirrors->size(); ++i) {
        const Json::Value& mirror = (*mirrors)[i];
        if (!mirror.isString()) return ManifestCheck::Malformed;
        std::string url = mirror.asString();
        const ManifestCheck check = checkMirrorUrl(url);
        if (check != ManifestCheck::Usable) return check;
        packet->mirrors.push_back(std::move(url));
    }
    return ManifestCheck::Usable;
}

// One piece digest: 32 hexadecimal digits in either letter case, kept in lower case so that the
// download engine compares it with its own digest text directly.
bool readPieceDigest(const Json::Value& value, std::string* digest) {
    if (!value.isString()) return false;
    std::string text = value.asString();
    if (text.size() != 32) return false;
    for (char& c : text) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    *digest = std::move(text);
    return true;
}

// "pieces": when present, an object with a positive integer "size" and an array "md5" holding
// exactly one digest per piece of the packet's size (none for an empty packet). Reads after the
// packet's own size.
bool readPieces(const Json::Value& element, UpdatePacketInfo* packet) {
    const Json::Value* pieces = findMember(element, "pieces");
    if (pieces == nullptr) return true;
    if (!pieces->isObject()) return false;
    const Json::Value* size = findMember(*pieces, "size");
    const Json::Value* digests = findMember(*pieces, "md5");
    int64_t pieceSize = 0;
    if (size == nullptr || !readStrictInteger(*size, &pieceSize) || pieceSize <= 0 ||
        pieceSize > kMaxPacketSize) {
        return false;
    }
    if (digests == nullptr || !digests->isArray()) return false;
    // Written without rounding up first, which could overflow near the 64-bit limit.
    const int64_t count = packet->size / pieceSize + (packet->size % pieceSize != 0 ? 1 : 0);
    if (static_cast<uint64_t>(digests->size()) != static_cast<uint64_t>(count)) return false;
    packet->pieceMd5.resize(digests->size());
    for (Json::ArrayIndex i = 0; i < digests->size(); ++i) {
        if (!readPieceDigest((*digests)[i], &packet->pieceMd5[i])) return false;
    }
    packet->pieceSize = pieceSize;
    return true;
}

// "Connections": absent means one transfer at a time.
bool readConnections(const Json::Value& document, int* connections) {
    const Json::Value* value = findMember(document, "Connections");
    if (value == nullptr) return true;
    int64_t number = 0;
    if (!readStrictInteger(*value, &number) || number < 1 || number > kMaxConnections) {
        return false;
    }
    *connections = static_cast<int>(number);
    return true;
}

ManifestCheck extract(const Json::Value& document, ManifestRelease* release) {
    if (!document.isObject()) return ManifestCheck::Malformed;
    const Json::Value& version = member(document, "ver");
    const Json::Value& execute = member(document, "Execute");
    if (!isTextConvertible(version) || !isTextConvertible(execute)) return ManifestCheck::Malformed;
    release->version = version.asString();
    release->installerFileName = execute.asString();
    // The version text starts every partial file's name; it may be empty.
    if (!isPortableNamePart(release->version)) return ManifestCheck::UnsafeName;
    // An absent "Execute" names no installer at all, which cannot point anywhere; a given one
    // must be a plain name inside the download folder.
    if (!release->installerFileName.empty() && !isPlainFileName(release->installerFileName)) {
        return ManifestCheck::UnsafeName;
    }
    if (!release->installerFileName.empty() &&
        !platform::isDirectlyStartableName(release->installerFileName)) {
        return ManifestCheck::NotAProgram;
    }
    if (!readConnections(document, &release->connections)) return ManifestCheck::Malformed;

    // "Info" counts only as an array; any other value announces no packets.
    const Json::Value& info = member(document, "Info");
    if (!info.isArray()) return ManifestCheck::Usable;
    // The download engine sums the sizes into the release's total; a total beyond 64 bits would
    // overflow there, so such a release cannot be offered.
    int64_t totalSize = 0;
    std::vector<std::string> names;
    for (Json::ArrayIndex i = 0; i < info.size(); ++i) {
        const Json::Value& element = info[i];
        if (!element.isObject()) return ManifestCheck::Malformed;
        const Json::Value& addr = member(element, "addr");
        const Json::Value& md5 = member(element, "md5");
        if (!isTextConvertible(addr) || !isTextConvertible(md5)) return ManifestCheck::Malformed;
        auto packet = std::make_shared<UpdatePacketInfo>();
        if (!readSize(member(element, "size"), &packet->size)) return ManifestCheck::Malformed;
        if (packet->size > INT64_MAX - totalSize) return ManifestCheck::Malformed;
        totalSize += packet->size;
        packet->addr = addr.asString();
        packet->md5 = md5.asString();
        packet->remaining = packet->size;
        packet->name = lastPathSegment(packet->addr, "/", true);
        // The name becomes the final file in the download folder and part of the partial file.
        if (!isPlainFileName(packet->name)) return ManifestCheck::UnsafeName;
        if (!hasWebScheme(packet->addr)) return ManifestCheck::UnsupportedScheme;
        const ManifestCheck mirrors = readMirrors(element, packet.get());
        if (mirrors != ManifestCheck::Usable) return mirrors;
        if (!readPieces(element, packet.get())) return ManifestCheck::Malformed;
        names.push_back(packet->name);
        std::string key =
            release->version + "_p" + std::to_string(i) + "." + packet->name + ".crdownload";
        // The version text begins the partial file's name: "aux.3.1" would make it the AUX device
        // on Windows, whatever the packet is called.
        if (!isPlainFileName(key)) return ManifestCheck::UnsafeName;
        release->packets.emplace_back(std::move(key), std::move(packet));
    }
    // Two packets of one name, or of names that differ only in letter case (one file in a
    // case-insensitive folder), would share a final file: the second one's check would delete
    // the first one's verified file.
    if (fileNamesProblem(names, nullptr) != FileNameProblem::None) return ManifestCheck::UnsafeName;
    return ManifestCheck::Usable;
}

}  // namespace

ManifestCheck extractRelease(const Json::Value& document, ManifestRelease* release) {
    *release = ManifestRelease();
    ManifestCheck check;
    try {
        check = extract(document, release);
    } catch (const std::exception&) {
        // Every conversion is checked first; this only keeps a missed case from ending the process.
        check = ManifestCheck::Malformed;
    }
    if (check != ManifestCheck::Usable) *release = ManifestRelease();
    return check;
}

std::optional<ManifestRelease> readManifest(const Json::Value& document) {
    ManifestRelease release;
    if (extractRelease(document, &release) != ManifestCheck::Usable) return std::nullopt;
    return release;
}

std::string lastPathSegment(const std::string& text, const std::string& delimiters,
                            bool stripTrailing) {
    // Works on the prefix of length n; stripping a trailing delimiter shortens the prefix.
    std::string::size_type n = text.size();
    while (n > 0) {
        std::string::size_type p = text.find_last_of(delimiters, n - 1);
        if (stripTrailing && p == n - 1) {
            --n;
            continue;
        }
        if (p == std::string::npos) return std::string();
        // A last segment of one character counts as none.
        if (p + 2 >= n) return std::string();
        return text.substr(p + 1, n - p - 1);
    }
    return std::string();
}

bool isPlainFileName(const std::string& name) {
    return fileNameProblem(name) == FileNameProblem::None;
}
