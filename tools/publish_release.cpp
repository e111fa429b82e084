/*
 * Turns a checked request into a server tree in three stages. It first validates the URLs, limits
 * and folder entries without writing, then copies the files while computing their MD5 digests, and
 * finally builds the JSON manifest from the collected results. The base URL serves twice: its path
 * decides the folder the files are copied to, and its full text prefixes their addresses. The
 * manifest and optional signature are prepared as partial files and renamed only after the copies
 * have succeeded, so the manifest does not name a file that is still being copied.
 */
#include "tools/publish_release.h"

#include <json/json.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

#include "download/md5.h"
#include "tools/file_output.h"
#include "tools/minisign_signature.h"
#include "update/manifest.h"
#include "update/portable_file_name.h"

namespace fs = std::filesystem;

namespace {

const char kManifestFolder[] = "update_cfg";
// Used both as the file name on disk and as the "file:" value of the trusted comment, so the two
// stay equal.
const char kManifestName[] = "OrvDownload.json";
const char kSignatureSuffix[] = ".minisig";
const char kSignatureComment[] = "signature from OrvPublish secret key";

// Compares against explicit ranges, so the result does not depend on the locale. These characters
// need no escaping in a URL, which lets a name be appended to a base URL unchanged.
bool isUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '~' || c == '-';
}

// Splits "scheme://authority/path" and returns the path part with a trailing "/" ("/" when the
// URL has none). The path becomes folders of the output tree, so only unreserved characters and
// "/" are allowed, and no segment may be "." or "..".
bool urlPath(const std::string& url, std::string& path, std::string& message) {
    size_t schemeEnd = url.find("://");
    std::string scheme = schemeEnd == std::string::npos ? "" : url.substr(0, schemeEnd);
    if (scheme != "http" && scheme != "https") {
        message = "base URL must start with http:// or https://: " + url;
        return false;
    }
    size_t pathStart = url.find('/', schemeEnd + 3);
    std::string authority =
        url.substr(schemeEnd + 3,
                   pathStart == std::string::npos ? std::string::npos : pathStart - schemeEnd - 3);
    if (authority.empty() || authority.find_first_of("?#@ ") != std::string::npos) {
        message = "base URL has no usable host: " + url;
        return false;
    }
    path = pathStart == std::string::npos ? "/" : url.substr(pathStart);
    if (path.back() != '/') path += '/';
    std::stringstream segments(path);
    for (std::string segment; std::getline(segments, segment, '/');) {
        // The leading "/" produces an empty first segment, which passes because all_of is true for
        // an empty range. "." and ".." consist of allowed characters, so they need their own test.
        bool safe = std::all_of(segment.begin(), segment.end(), isUnreserved);
        if (!safe || segment == "." || segment == "..") {
            message = "base URL path must be plain folder names of [A-Za-z0-9._~-]: " + url;
            return false;
        }
    }
    return true;
}

// Digests consecutive pieces of `size` bytes of a byte stream fed in blocks of any length.
class PieceDigests {
  public:
    explicit PieceDigests(int64_t size) : size_(size) {}

    void update(const unsigned char* data, int64_t length) {
        // Beyond skipping the work, this keeps the loop finite: with a size of 0, `take` would be
        // 0 and `length` would never shrink.
        if (size_ <= 0) return;
        while (length > 0) {
            // Takes no more than the current piece still needs, so a block may end one piece and
            // begin the next. With pieces of 100000 bytes and blocks of 65536, the second block
            // gives 34464 bytes to the first piece and the remaining 31072 to the second.
            const int64_t take = std::min(length, size_ - filled_);
            current_.update(data, static_cast<unsigned>(take));
            filled_ += take;
            data += take;
            length -= take;
            if (filled_ == size_) finishPiece();
        }
    }

    // The digests of every piece, the last one shorter when the bytes end inside it.
    std::vector<std::string> finish() {
        // Only a started piece is closed here, so a length that is an exact multiple of the piece
        // size adds no empty digest, and an empty file yields an empty list. The list is moved
        // out, so call this once, after the last update.
        if (filled_ > 0) finishPiece();
        return std::move(digests_);
    }

  private:
    void finishPiece() {
        digests_.push_back(current_.hexdigest());
        // A fresh digest keeps each piece independent of the bytes before it.
        current_ = Md5();
        filled_ = 0;
    }

    int64_t size_;
    int64_t filled_ = 0;
    Md5 current_;
    std::vector<std::string> digests_;
};

// Copies `source` to `target` (through target + ".part" and a rename) and digests the bytes on
// the way, whole and by pieces of `pieceSize` (0: none), so each file is read once.
PublishResult copyAndDigest(const fs::path& source, const fs::path& target, int64_t pieceSize,
                            PublishedFile& file, std::string& message) {
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        message = "cannot read release file: " + source.string();
        return PublishResult::UnreadableFile;
    }
    // The partial file sits in the target's own folder, so the rename does not have to cross file
    // systems.
    fs::path partial = target;
    partial += ".part";
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) {
        message = "cannot write: " + partial.string();
        return PublishResult::WriteFailed;
    }
    Md5 md5;
    PieceDigests pieces(pieceSize);
    std::unique_ptr<char[]> buffer(new char[1 << 16]);
    int64_t size = 0;
    while (in) {
        in.read(buffer.get(), 1 << 16);
        std::streamsize got = in.gcount();
        // The last block is usually short: read() then sets the stream's end and fail flags, but
        // gcount() still reports the bytes to process. When the previous block ended exactly at
        // the end of the file, the count is 0 and the loop stops here.
        if (got <= 0) break;
        const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.get());
        md5.update(bytes, static_cast<unsigned>(got));
        pieces.update(bytes, got);
        out.write(buffer.get(), got);
        size += got;
    }
    // Reaching the end of the file also sets failbit, so only badbit tells a real read error from
    // a normal finish.
    if (in.bad()) {
        message = "read error in release file: " + source.string();
        return PublishResult::UnreadableFile;
    }
    // Closing flushes the buffered bytes, so a late failure such as a full disk shows in `out`
    // before the rename. An earlier failed write also remains in the stream's state until this
    // check.
    out.close();
    std::error_code error;
    if (out) fs::rename(partial, target, error);
    if (!out || error) {
        fs::remove(partial, error);
        message = "cannot write: " + target.string();
        return PublishResult::WriteFailed;
    }
    file.md5 = md5.hexdigest();
    file.pieceMd5 = pieces.finish();
    file.size = size;
    return PublishResult::Ok;
}

// Returns the exact bytes that are both written and signed. Changing the formatting or the final
// line end after signing would invalidate the signature.
std::string manifestText(const PublishRequest& request, const std::vector<PublishedFile>& files) {
    Json::Value root(Json::objectValue);
    root["ver"] = request.version;
    root["Execute"] = request.installerFileName;
    Json::Value info(Json::arrayValue);
    for (const PublishedFile& file : files) {
        Json::Value packet(Json::objectValue);
        packet["addr"] = file.addr;
        packet["md5"] = file.md5;
        packet["size"] = Json::Int64(file.size);
        if (!file.mirrors.empty()) {
            Json::Value mirrors(Json::arrayValue);
            for (const std::string& mirror : file.mirrors) mirrors.append(mirror);
            packet["mirrors"] = mirrors;
        }
        // An empty file has no pieces but still names the piece size, as the launcher reads it.
        if (request.pieceSize > 0) {
            Json::Value pieces(Json::objectValue);
            pieces["size"] = Json::Int64(request.pieceSize);
            Json::Value digests(Json::arrayValue);
            for (const std::string& digest : file.pieceMd5) digests.append(digest);
            pieces["md5"] = digests;
            packet["pieces"] = pieces;
        }
        info.append(packet);
    }
    root["Info"] = info;
    // Zero means the setting was not given, so the member is left out instead of being written as
    // 0.
    if (request.connections > 0) root["Connections"] = request.connections;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    return Json::writeString(builder, root) + "\n";
}

}  // namespace

bool isUsableBaseUrl(const std::string& url, std::string& message) {
    std::string path;
    return urlPath(url, path, message);
}

bool isPublishableFileName(const std::string& name) {
    return name.size() >= 2 && std::all_of(name.begin(), name.end(), isUnreserved) &&
           fileNameProblem(name) == FileNameProblem::None;
}

PublishResult publishRelease(const PublishRequest& request, std::vector<PublishedFile>& files,
                             std::string& message) {
    // Cleared at the start and again on later failures, so the caller gets no leftover entries
    // from an earlier call or an incomplete run.
    files.clear();
    if (request.version.empty()) {
        message = "version must not be empty";
        return PublishResult::BadArguments;
    }
    std::string path;
    if (!urlPath(request.baseUrl, path, message)) return PublishResult::BadArguments;
    std::string baseUrl = request.baseUrl;
    if (baseUrl.back() != '/') baseUrl += '/';
    std::vector<std::string> mirrorUrls;
    // Copied by value because a missing final slash is appended before the URL is stored. The
    // stored form can then be joined directly with a file name.
    for (std::string mirror : request.mirrorBaseUrls) {
        std::string mirrorPath;
        if (!urlPath(mirror, mirrorPath, message)) {
            message = "mirror: " + message;
            return PublishResult::BadArguments;
        }
        if (mirror.back() != '/') mirror += '/';
        mirrorUrls.push_back(mirror);
    }
    // A negative size also lands here, since it is neither 0 nor at least the minimum.
    if (request.pieceSize != 0 && request.pieceSize < PublishRequest::kMinPieceSize) {
        // Smaller pieces would make the manifest larger than the files' worth of requests.
        message = "piece size must be 0 (no piece digests) or at least 64K";
        return PublishResult::BadArguments;
    }
    if (request.pieceSize > kMaxPacketSize) {
        // The launcher refuses a larger one.
        message = "piece size must be at most 1073741824M (1 PiB)";
        return PublishResult::BadArguments;
    }
    if (request.connections < 0 || request.connections > PublishRequest::kMaxConnections) {
        message = "connections must be 1 to 8";
        return PublishResult::BadArguments;
    }

    std::error_code error;
    fs::path folder(request.releaseFolder);
    if (request.releaseFolder.empty() || !fs::is_directory(folder, error)) {
        message = "release folder not found: " + request.releaseFolder;
        return PublishResult::MissingFolder;
    }

    // Gather and check every entry before anything is written.
    std::vector<std::string> names;
    fs::directory_iterator it(folder, error);
    if (error) {
        message = "cannot list release folder: " + request.releaseFolder;
        return PublishResult::UnreadableFile;
    }
    // On an error, increment() turns the iterator into the end iterator, so the loop ends as if
    // the listing were complete. The check of `error` behind the loop tells the two apart.
    for (; it != fs::directory_iterator(); it.increment(error)) {
        std::string name = it->path().filename().string();
        // status() follows symbolic links: a link to a regular file is accepted, while a dangling
        // one is reported as not found and refused below.
        fs::file_status status = fs::status(it->path(), error);
        if (fs::is_directory(status)) {
            message = "release folder must be flat, found the folder: " + name;
            return PublishResult::BadFileName;
        }
        if (!fs::is_regular_file(status)) {
            message = "cannot read release file (not a regular file or a dangling link): " + name;
            return PublishResult::UnreadableFile;
        }
        if (!isPublishableFileName(name)) {
            // Asked again only to choose the message. No problem reported here means the name
            // failed on its length or its characters.
            FileNameProblem problem = fileNameProblem(name);
            message = problem == FileNameProblem::None
                          ? "file name must be two or more characters of [A-Za-z0-9._~-]: " + name
                          : "file name " + std::string(fileNameProblemText(problem)) + ": " + name;
            return PublishResult::BadFileName;
        }
        names.push_back(name);
    }
    if (error) {
        message = "cannot list release folder: " + request.releaseFolder;
        return PublishResult::UnreadableFile;
    }
    if (std::find(names.begin(), names.end(), request.installerFileName) == names.end()) {
        message = "installer file not in the release folder: " + request.installerFileName;
        return PublishResult::MissingInstaller;
    }
    // Directory order is unspecified, so sorting makes the manifest's packet order repeatable for
    // the same set of names.
    std::sort(names.begin(), names.end());
    // The launcher refuses a release with two names that differ only in case.
    size_t twin = 0;
    const FileNameProblem listProblem = fileNamesProblem(names, &twin);
    if (listProblem != FileNameProblem::None) {
        message = "file name " + std::string(fileNameProblemText(listProblem)) + ": " + names[twin];
        return PublishResult::BadFileName;
    }

    fs::path tree(request.outputTree);
    fs::path fileFolder = tree / path.substr(1);
    fs::path manifestFolder = tree / kManifestFolder;
    fs::create_directories(fileFolder, error);
    if (!error) fs::create_directories(manifestFolder, error);
    if (error) {
        message = "cannot create folders in the output tree: " + request.outputTree;
        return PublishResult::WriteFailed;
    }

    for (const std::string& name : names) {
        PublishedFile file;
        file.name = name;
        file.addr = baseUrl + name;
        for (const std::string& mirror : mirrorUrls) file.mirrors.push_back(mirror + name);
        // The copy fills in the digests and size while the addresses were set above, so the entry
        // is complete only after this returns Ok. Files copied before a failure stay in the tree.
        PublishResult result =
            copyAndDigest(folder / name, fileFolder / name, request.pieceSize, file, message);
        if (result != PublishResult::Ok) {
            files.clear();
            return result;
        }
        files.push_back(file);
    }

    fs::path manifest = manifestFolder / kManifestName;
    fs::path signature = manifest;
    signature += kSignatureSuffix;
    std::string text = manifestText(request, files);
    bool written = writePartialFile(manifest, text);
    if (written && request.signingKey) {
        // Signing at 1700000000 with 86400 seconds to live gives "timestamp:1700000000",
        // "file:OrvDownload.json" and "expires:1700086400", separated by tabs. An expiry of 0
        // makes releaseTrustedComment leave the last part out.
        std::string comment = releaseTrustedComment(
            request.signingTime, kManifestName,
            request.expiresAfterSeconds > 0 ? request.signingTime + request.expiresAfterSeconds
                                            : 0);
        // The signature covers the same `text` that was just written. Both partial files exist
        // before either is renamed, so a failed signature write leaves the published manifest as
        // it was.
        written = writePartialFile(
            signature, signatureFileText(*request.signingKey, text, comment, kSignatureComment));
        if (!written) fs::remove(partialPath(manifest), error);
    }
    // Short-circuiting fixes the order: nothing is renamed unless all the writes succeeded, and
    // the signature is renamed only after the manifest.
    if (!written || !commitPartialFile(manifest) ||
        (request.signingKey && !commitPartialFile(signature))) {
        fs::remove(partialPath(signature), error);
        files.clear();
        message = "cannot write the manifest or its signature in: " + manifestFolder.string();
        return PublishResult::WriteFailed;
    }
    // A signature left by an earlier, signed release does not hold for this manifest.
    if (!request.signingKey) fs::remove(signature, error);
    return PublishResult::Ok;
}
