// The file-download front door: one URL into one local file, with resume, progress and a global
// stop. UI thread only; callbacks arrive on the UI thread through the HTTP client's task queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "network/body_digest.h"
#include "network/http_request.h"

namespace network {

enum class DownloadStart {
    AlreadyActive = 0,  // the same path (a range of it overlapping this one) is downloading
                        // already; nothing started
    OpenFailed = 1,     // the local file could not be opened; nothing started
    Started = 2,        // handed to the client; the done callback will follow
    Stopped = 3,        // downloads are stopped; nothing started
};

// Codes a download reports instead of an HTTP status when writing its file failed: the volume
// is full, or another write error (read-only folder, permission, I/O). Bytes written before the
// failure stay in the file.
constexpr long kNoSpaceCode = -9998;
constexpr long kWriteFailedCode = -9997;
// Codes a download reports when the server's answer cannot be used, though the connection
// worked: its TLS certificate failed verification; its 206 began elsewhere than the file's end
// (nothing of it was written); or its body ended, with a success status, before the file held
// its expected size (what arrived stays in the file and a later attempt resumes after it).
constexpr long kCertificateFailedCode = -9996;
constexpr long kWrongRangeCode = -9995;
constexpr long kShortBodyCode = -9994;

// Code a download reports instead of an HTTP status when the answer is longer than its
// `maxBytes`: the transfer was cut there, and the file holds at most `maxBytes` bytes.
constexpr long kTooLargeCode = -9993;

// Code a download reports when the proxy it went through asked for credentials (HTTP 407, or
// the tunnel to an https server refused with 407): the system's proxy settings must change.
constexpr long kProxyAuthCode = -9992;

// succeeded: completed with status 200-299 (and the expected size, when one was given);
// responseCode: the HTTP status, -1 for none, or one of the codes above.
using DownloadDoneCallback =
    std::function<void(std::string tag, std::string filePath, bool succeeded, long responseCode)>;
// Counts are those of the current transfer (a resumed transfer counts from 0).
using DownloadProgressCallback =
    std::function<void(std::string filePath, ProgressInfo* info, int64_t dltotal, int64_t dlnow,
                       int64_t ultotal, int64_t ulnow)>;

// How a download runs. The defaults: a fresh file, on the shared worker, without reports.
struct DownloadOptions {
    // Called on the UI thread with the transfer's progress; no reports when empty.
    DownloadProgressCallback onProgress;
    // Appends to an existing file and asks the server for the bytes after its end.
    bool resume = false;
    // Runs the transfer on a thread of its own instead of the shared worker.
    bool immediate = false;
    // Fed on the transfer's thread with every byte the file holds (the bytes already there
    // first, unless it covers them already); read it after `onDone` has run.
    std::shared_ptr<BodyDigest> digest;
    // Bytes the whole file holds once it is complete (-1: unknown). A success that leaves it
    // shorter is reported as kShortBodyCode.
    int64_t expectedSize = -1;
    // Most bytes the file may hold (0: no limit). A longer answer is cut as soon as it passes
    // the limit and completes with kTooLargeCode; it is never held whole in memory.
    int64_t maxBytes = 0;
    // A byte range written in place (rangeFirst..rangeLast, inclusive; both >= 0): the file is
    // opened without cutting, the range asked for and its bytes written from offset rangeFirst,
    // the digest fed with them alone. Only a 206 answer that begins at rangeFirst is taken
    // (otherwise kWrongRangeCode); one that ends before rangeLast is kShortBodyCode. `resume`,
    // `expectedSize` and `maxBytes` are then set by the range. Several ranges of one file may run
    // at once when they do not overlap. -1: the whole file.
    int64_t rangeFirst = -1;
    int64_t rangeLast = -1;
};

// Downloads `url` into `filePath` as `options` say. Only Started is followed by `onDone`. The
// file is closed by the transfer's own thread before `onDone` runs.
[[nodiscard]] DownloadStart downloadFile(const char* tag, const char* url, HttpRequest::Type type,
                                         DownloadDoneCallback onDone, const char* filePath,
                                         DownloadOptions options = {});

// Refuses new downloads, tears the client down and cancels every running download: no byte is
// written any more, and each transfer ends soon on its own thread (libcurl aborts at its next
// progress call), closes its file there and completes without status. Returns at once; UI
// thread only.
void stopAllDownloads();

// Sets or clears the stopped flag that stopAllDownloads sets. UI thread only.
void setDownloadsStopped(bool stopped);

// True from stopAllDownloads until setDownloadsStopped(false). UI thread only.
bool downloadsStopped();

// Creates every missing directory along `path` (the part after the last separator is a file
// name and is left alone). Failures are ignored.
void makeParentDirectories(const std::string& path);

}  // namespace network
