// The file-download front door: one URL into one local file, with resume, progress and a global
// stop. UI thread only; callbacks arrive on the UI thread through the HTTP client's task queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "network/body_digest.h"
#include "network/file_lease.h"
#include "network/http_request.h"

namespace network {

enum class DownloadStart {
    AlreadyActive = 0,  // the same path (a range of it overlapping this one) is downloading
                        // already; nothing started
    OpenFailed = 1,     // the local file could not be opened; nothing started
    Started = 2,        // handed to the client; the done callback will follow
    Stopped = 3,        // downloads are stopped; nothing started
};

// What a download reports in place of an HTTP status when the status does not tell what went
// wrong. All negative, so never taken for a status; the done callback carries them as a long
// (the constants below).
enum class DownloadCode : long {
    // Writing the file failed: the volume is full, or another write error (read-only folder,
    // permission, I/O). Bytes written before the failure stay in the file.
    NoSpace = -9998,
    WriteFailed = -9997,
    // The server's answer cannot be used, though the connection worked: its TLS certificate
    // failed verification; its 206 began elsewhere than the file's end (nothing of it was
    // written); or its body ended, with a success status, before the file held its expected
    // size (what arrived stays in the file and a later attempt resumes after it).
    CertificateFailed = -9996,
    WrongRange = -9995,
    ShortBody = -9994,
    // The answer is longer than the file may be (`maxBytes`, the expected size or the range):
    // the transfer was cut there, and the file holds no byte past it.
    TooLarge = -9993,
    // The proxy it went through asked for credentials (HTTP 407, or the tunnel to an https
    // server refused with 407): the system's proxy settings must change.
    ProxyAuth = -9992,
    // A whole answer (200) that is not the file: its length is not the expected size, or, to a
    // resumed request, its first bytes differ from the partial file's. Nothing of the partial
    // file was changed.
    WrongAnswer = -9991,
    // A whole answer without a length to a resumed request whose first bytes differ from the
    // partial file's: the server ignores ranges and sends something else than the file the
    // partial file began (another build of it, or a page). Nothing of the partial file was
    // changed; only a fresh start from byte 0 can take such an answer.
    DiffersFromPartial = -9990,
};

constexpr long codeOf(DownloadCode code) {
    return static_cast<long>(code);
}

constexpr long kNoSpaceCode = codeOf(DownloadCode::NoSpace);
constexpr long kWriteFailedCode = codeOf(DownloadCode::WriteFailed);
constexpr long kCertificateFailedCode = codeOf(DownloadCode::CertificateFailed);
constexpr long kWrongRangeCode = codeOf(DownloadCode::WrongRange);
constexpr long kShortBodyCode = codeOf(DownloadCode::ShortBody);
constexpr long kTooLargeCode = codeOf(DownloadCode::TooLarge);
constexpr long kProxyAuthCode = codeOf(DownloadCode::ProxyAuth);
constexpr long kWrongAnswerCode = codeOf(DownloadCode::WrongAnswer);
constexpr long kDiffersFromPartialCode = codeOf(DownloadCode::DiffersFromPartial);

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
    // shorter is reported as kShortBodyCode; the file never holds more (a longer answer is cut
    // there and completes with kTooLargeCode). A whole answer (200) whose announced length
    // differs is refused before a byte of it is written (kWrongAnswerCode); one without a
    // length answering a resume is compared with the partial file before anything is appended
    // (answer_policy.h), and refused as kDiffersFromPartialCode when it differs.
    int64_t expectedSize = -1;
    // Most bytes the file may hold (0: no limit but expectedSize). A longer answer is cut as
    // soon as it passes the limit and completes with kTooLargeCode; it is never held whole in
    // memory.
    int64_t maxBytes = 0;
    // A byte range written in place (rangeFirst..rangeLast, inclusive; both >= 0): the file is
    // opened without cutting, the range asked for and its bytes written from offset rangeFirst,
    // the digest fed with them alone. Only a 206 answer that begins at rangeFirst is taken
    // (otherwise kWrongRangeCode); one that ends before rangeLast is kShortBodyCode. `resume`
    // and `maxBytes` are then set by the range, and `expectedSize` (when given) is the whole
    // file's size, which a whole answer to a range from byte 0 must announce. Several ranges of
    // one file may run at once when they do not overlap. -1: the whole file.
    int64_t rangeFirst = -1;
    int64_t rangeLast = -1;
    // Byte spans of a ranged download's file (first, last, inclusive; in increasing order,
    // within the range) whose bytes are in place already: the answer's bytes there are fed to
    // the digest but never written, and the file keeps its own. Ignored without a range.
    std::vector<std::pair<int64_t, int64_t>> keptSpans = {};
    // The lease the file's owner issued for this transfer (file_lease.h): the transfer writes,
    // reads back and starts the file over only through it, never opening the file by path. A
    // whole-file download resumes from the lease's first byte; a range must lie inside the
    // lease (OpenFailed otherwise). Without one, the file at the path is opened here (as
    // `resume` and the range say) and a lease of its own made over it.
    std::shared_ptr<FileLease> lease = nullptr;
};

// Downloads `url` into `filePath` as `options` say. Only Started is followed by `onDone`. The
// transfer's own thread releases its lease (closing the file unless its owner or another
// transfer still holds it) before `onDone` runs.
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
// name and is left alone), each with the protected permissions of platform/folder_protection.h;
// folders that exist keep theirs. Failures are ignored.
void makeParentDirectories(const std::string& path);

}  // namespace network
