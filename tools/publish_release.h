// Turns a folder of release files into the static tree a download server serves: the update
// manifest at "update_cfg/OrvDownload.json" and the files under the base URL's path.
// Fill a PublishRequest, call publishRelease() and show `message` when the result is not Ok.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SigningKey;

struct PublishRequest {
    std::string releaseFolder;  // a flat folder: every entry is a file of the release
    std::string baseUrl;        // "http(s)://host[:port]/path/"; file N is served at baseUrl + N
    std::string version;        // the manifest's "ver", not empty
    std::string installerFileName;  // a file of releaseFolder, the manifest's "Execute"
    std::string outputTree;         // the server's document root; created when missing
    // With a key, the manifest's signature is written beside it ("OrvDownload.json.minisig"),
    // its trusted comment carrying `signingTime` (unix seconds). Without one, no signature is
    // written and a stale one from an earlier release is removed.
    const SigningKey* signingKey = nullptr;
    int64_t signingTime = 0;
    // With a key and above 0: the release expires this many seconds after `signingTime` (the
    // trusted comment's "expires:"), and launchers refuse it afterwards; 0: it never expires.
    int64_t expiresAfterSeconds = 0;
    // Other base URLs that serve the same files, in order of preference: each packet lists
    // mirror + its name under "mirrors", built as its "addr" is from baseUrl.
    std::vector<std::string> mirrorBaseUrls = {};
    // Bytes per piece of each packet's "pieces" digests (at least kMinPieceSize); 0 writes no
    // piece digests.
    int64_t pieceSize = kDefaultPieceSize;
    // The manifest's "Connections" (1-8); 0 leaves it out, and the launcher then uses one.
    int connections = 0;

    static constexpr int64_t kDefaultPieceSize = 4 * 1024 * 1024;
    static constexpr int64_t kMinPieceSize = 64 * 1024;
    static constexpr int kMaxConnections = 8;
};

// Also the tool's exit codes, so scripts can tell the failures apart (1 is a usage error).
enum class PublishResult {
    Ok = 0,
    BadArguments = 2,      // empty version, malformed base or mirror URL, unsafe URL path, a
                           // piece size other than 0 below 64 KiB, or connections outside 0-8
    MissingFolder = 3,     // the release folder does not exist or is not a folder
    MissingInstaller = 4,  // the installer is not a file of the release folder
    UnreadableFile = 5,    // a release entry cannot be read (no permission, dangling link, ...)
    BadFileName = 6,       // a name the launcher cannot use as its local file name (also two
                           // that differ only in letter case), or a folder
    WriteFailed = 7,       // the output tree cannot be written
    // Signing keys (the tool's --sign and keygen):
    KeyUnusable = 8,     // the key file is missing, malformed, of another algorithm or damaged
    WrongPassword = 9,   // the key's password is wrong, or none could be read
    KeyFileExists = 10,  // keygen would overwrite a key file (without --force)
};

// One packet as written into the manifest.
struct PublishedFile {
    std::string name;
    std::string addr;
    std::string md5;
    int64_t size = 0;
    std::vector<std::string> mirrors;   // the mirror base URLs + name
    std::vector<std::string> pieceMd5;  // MD5 of each consecutive piece; empty without pieces
};

// Publishes the release: copies each file to outputTree + the base URL's path + name and writes
// the manifest (and its signature) last, each through a temporary file and a rename, so a server
// never serves half of one; the signature is renamed right after the manifest. Files of earlier
// releases in the tree are left in place, so a launcher that keeps an older manifest can still
// fetch its packets. Packets are listed in byte order of their names. On failure `message` says
// what is wrong and with which file; the manifest is not written.
[[nodiscard]] PublishResult publishRelease(const PublishRequest& request,
                                           std::vector<PublishedFile>& files, std::string& message);

// True when `url` can be a base URL (--base-url or a mirror): http:// or https://, a host, and a
// path of plain folder names of [A-Za-z0-9._~-]. Otherwise `message` says what is wrong.
[[nodiscard]] bool isUsableBaseUrl(const std::string& url, std::string& message);

// True when `name` survives the round trip the launcher makes: it names its local file after the
// part of the packet URL behind the last "/", unescaped, and drops one-character names. So the
// name must be at least two characters of [A-Za-z0-9._~-], and a file name the launcher accepts
// on every platform (update/portable_file_name.h: not "..", no device name such as "con.pak", no
// trailing dot). Names that differ only in case are refused by publishRelease as a set.
[[nodiscard]] bool isPublishableFileName(const std::string& name);
