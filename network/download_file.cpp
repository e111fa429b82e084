#include "network/download_file.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "network/curl_transfer.h"
#include "network/file_lease.h"
#include "network/file_sink.h"
#include "network/http_client.h"
#include "platform/files.h"
#include "platform/folder_protection.h"

namespace network {

namespace {

// One download in progress: the path as the caller gave it, the bytes it writes (first..last,
// -1..-1 for the whole file) and the sink holding its file.
struct ActiveDownload {
    std::string path;
    int64_t first = -1;
    int64_t last = -1;
    std::shared_ptr<FileSink> sink;

    // Two transfers that would write the same bytes of one file.
    bool overlaps(const std::string& otherPath, int64_t otherFirst, int64_t otherLast) const {
        if (otherPath != path) return false;
        if (first < 0 || otherFirst < 0) return true;
        return otherFirst <= last && first <= otherLast;
    }
};

// UI thread only.
bool stoppedFlag = false;
std::vector<ActiveDownload> activeDownloads;

// The request's response callback: unregisters the download, closes its file, then reports.
// The registration is found by its sink, so the late completion of a download that
// stopAllDownloads dropped never unregisters a newer download of the same path.
void onDownloadDone(HttpResponse* response, const DownloadDoneCallback& onDone, FileSink* sink) {
    HttpRequest* request = response->request;
    bool succeeded = response->succeeded;
    long code = response->responseCode;
    int writeError = 0;
    bool wrongRange = false;
    bool wrongAnswer = false;
    bool bodyArrived = false;
    bool shortBody = false;
    bool tooLarge = false;
    {
        // The transfer has ended: nothing writes any more.
        std::lock_guard<std::mutex> lock(sink->mutex);
        writeError = sink->writeError;
        wrongRange = sink->wrongRange;
        wrongAnswer = sink->wrongAnswer;
        bodyArrived = sink->bodyBytes > 0;
        shortBody = sink->expectedSize >= 0 && sink->fileBytes < sink->expectedSize;
        tooLarge = sink->tooLarge;
        if (sink->rangeComplete && writeError == 0 && !sink->cancelRequested) {
            // Cut on purpose at the range's end: complete.
            succeeded = true;
            code = 200;
        }
    }
    if (writeError != 0) {
        // Not a lost connection: retrying cannot help until the user makes room or fixes the
        // folder.
        succeeded = false;
        code = writeError == ENOSPC ? kNoSpaceCode : kWriteFailedCode;
    } else if (response->fault == TransferFault::Certificate) {
        code = kCertificateFailedCode;
    } else if (response->fault == TransferFault::ProxyAuthentication) {
        code = kProxyAuthCode;
    } else if (wrongRange) {
        code = kWrongRangeCode;
    } else if (wrongAnswer) {
        // Not the file; the partial file is as it was. The same address may answer so again
        // (a portal, a page served as 200): counted, not retried without end. Body bytes came
        // only when the answer had no length and was compared with the partial file: that
        // server may be sending another file from its first byte, which the partial file's
        // owner can only take by starting over.
        code = bodyArrived ? kDiffersFromPartialCode : kWrongAnswerCode;
    } else if (succeeded && shortBody) {
        // The server ended the answer early but called it complete: the file is not finished.
        succeeded = false;
        code = kShortBodyCode;
    }
    if (tooLarge) {
        // Not a lost connection either: the same server would send the same answer again.
        succeeded = false;
        code = kTooLargeCode;
    }
    auto it =
        std::find_if(activeDownloads.begin(), activeDownloads.end(),
                     [sink](const ActiveDownload& active) { return active.sink.get() == sink; });
    // The transfer's thread has released its lease already.
    if (it != activeDownloads.end()) activeDownloads.erase(it);
    const std::string path = request->filePath ? *request->filePath : std::string();
    if (onDone) onDone(request->tag, path, succeeded, code);
}

void onDownloadProgress(ProgressInfo* info, int64_t dltotal, int64_t dlnow, int64_t ultotal,
                        int64_t ulnow, const DownloadProgressCallback& onProgress) {
    if (!onProgress) return;
    const HttpRequest* request = info ? info->request : nullptr;
    const std::string path = request && request->filePath ? *request->filePath : std::string();
    onProgress(path, info, dltotal, dlnow, ultotal, ulnow);
}

}  // namespace

DownloadStart downloadFile(const char* tag, const char* url, HttpRequest::Type type,
                           DownloadDoneCallback onDone, const char* filePath,
                           DownloadOptions options) {
    const bool ranged = options.rangeFirst >= 0 && options.rangeLast >= options.rangeFirst;
    const bool resume = options.resume && !ranged;
    if (stoppedFlag) return DownloadStart::Stopped;
    const std::string path = filePath ? filePath : "";
    const int64_t first = ranged ? options.rangeFirst : -1;
    const int64_t last = ranged ? options.rangeLast : -1;
    for (const ActiveDownload& active : activeDownloads) {
        if (active.overlaps(path, first, last)) return DownloadStart::AlreadyActive;
    }
    if (path.empty()) return DownloadStart::OpenFailed;

    // Transfers never open the file by path: they write through a lease. Without one from the
    // file's owner the file is opened here, on the UI thread, and the lease made over it.
    std::shared_ptr<FileLease> lease = std::move(options.lease);
    if (!lease) {
        makeParentDirectories(path);
        // Never through a link in the file's place: only a regular file of its own is written.
        const platform::HandleOpen mode = ranged || resume ? platform::HandleOpen::Keep
                                                           : platform::HandleOpen::Replace;
        lease = FileLease::openOwn(path, mode, ranged ? first : (resume ? -1 : 0),
                                   ranged ? last + 1 : -1);
        if (!lease) return DownloadStart::OpenFailed;
    } else if (ranged && (lease->first() > first || (lease->end() >= 0 && lease->end() <= last))) {
        // The lease does not cover the range: nothing of it could be written.
        return DownloadStart::OpenFailed;
    }
    const int64_t resumeFrom = ranged ? first : lease->first();
    auto sink = std::make_shared<FileSink>(std::move(lease), resumeFrom);
    sink->ranged = ranged;
    sink->rangeLast = last;
    if (ranged) sink->keptSpans = std::move(options.keptSpans);
    sink->packetSize = options.expectedSize;
    sink->digest = std::move(options.digest);
    sink->expectedSize = ranged ? last + 1 : options.expectedSize;
    // Every body is cut at the range's end, or at the file's size when it is known: an answer
    // longer than the file never fills the disk.
    int64_t limit = ranged ? last + 1 : options.expectedSize;
    if (!ranged && options.maxBytes > 0) {
        limit = limit >= 0 ? std::min(limit, options.maxBytes) : options.maxBytes;
    }
    sink->maxBytes = limit;
    activeDownloads.push_back({path, first, last, sink});

    // The callback holds the sink, so it outlives the transfer whichever way the request ends.
    auto request =
        std::make_unique<HttpRequest>(url ? url : "", type, sink.get(), writeWithinLimit,
                                      [onDone, sink](HttpClient*, HttpResponse* response) {
                                          onDownloadDone(response, onDone, sink.get());
                                      });
    request->setTag(tag ? tag : "");
    request->bodyStartFunction = beginFileBody;
    request->transferStarting = prepareFileTransfer;
    request->transferEnded = finishFileTransfer;
    request->roundEnded = endFileRound;
    request->cancelled = sink->cancelled;
    if (options.onProgress) {
        request->setProgressCallback([onProgress = std::move(options.onProgress)](
                                         ProgressInfo* info, int64_t dltotal, int64_t dlnow,
                                         int64_t ultotal, int64_t ulnow) {
            onDownloadProgress(info, dltotal, dlnow, ultotal, ulnow, onProgress);
        });
        // Set before the transfer starts; the request outlives every use by the sink.
        request->progressInfo->bodyOffset = resumeFrom;
        sink->bodyOffset = &request->progressInfo->bodyOffset;
    }
    request->resumeFrom = resumeFrom;
    request->rangeLast = last;
    request->filePath = std::make_unique<std::string>(path);

    HttpClient* client = HttpClient::getInstance();
    if (options.immediate) {
        client->sendImmediate(std::move(request));
    } else {
        client->send(std::move(request));
    }
    return DownloadStart::Started;
}

void stopAllDownloads() {
    stoppedFlag = true;
    HttpClient::destroyInstance();
    // Each transfer releases its own lease when it has ended; nothing is closed under it here.
    std::vector<ActiveDownload> stopped;
    stopped.swap(activeDownloads);
    for (ActiveDownload& active : stopped) active.sink->cancel();
}

bool downloadsStopped() {
    return stoppedFlag;
}

void setDownloadsStopped(bool stopped) {
    stoppedFlag = stopped;
}

void makeParentDirectories(const std::string& path) {
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] != platform::kPathSeparator) continue;
        const std::string prefix = path.substr(0, i + 1);
        // A folder the launcher makes gets permissions only administrators can change; one that
        // stands there already keeps its own.
        if (!platform::canReadWrite(prefix)) (void)platform::makeProtectedDirectory(prefix);
    }
}

}  // namespace network
