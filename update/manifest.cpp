#include "update/manifest.h"

#include <json/json.h>

#include <cstdint>
#include <exception>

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

// "size": integers in the signed 64-bit range, reals truncated toward zero within that range,
// booleans as 1 and 0, null as 0. A negative byte size is refused: the download engine sums the
// sizes into totals and free-space checks.
bool readSize(const Json::Value& value, int64_t* size) {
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

// A member of an object read with its default ("" for text members).
const Json::Value& member(const Json::Value& object, const char* key) {
    static const Json::Value null;
    const Json::Value* found = object.find(key, key + std::char_traits<char>::length(key));
    return found ? *found : null;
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
        names.push_back(packet->name);
        std::string key =
            release->version + "_p" + std::to_string(i) + "." + packet->name + ".crdownload";
        release->packets.emplace_back(std::move(key), std::move(packet));
    }
    // Two packets whose names differ only in case are one file in a case-insensitive folder:
    // the second one's check would delete the first one's verified file.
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
