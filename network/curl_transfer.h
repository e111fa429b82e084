// Performs one HttpRequest with libcurl's easy interface on the calling worker thread.
// HttpClient calls runTransfer; file downloads pass writeToFile with a FileSink as body sink.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "network/body_digest.h"
#include "network/http_request.h"

typedef void CURL;
struct curl_slist;

namespace network {

// Size of the libcurl error buffer every transfer gets.
constexpr size_t kErrorBufferSize = 256;

// Scoped owner of one transfer's libcurl handle and header list; never copied.
class CURLRaii {
  public:
    CURLRaii();
    ~CURLRaii();

    CURLRaii(const CURLRaii&) = delete;
    CURLRaii& operator=(const CURLRaii&) = delete;

    // Sets the per-request options (headers, resume offset, progress, URL, body and header
    // sinks). Returns false when the handle is missing or an option that matters was refused.
    [[nodiscard]] bool configure(HttpRequest* request, std::vector<unsigned char>* headerSink,
                                 char* errorBuffer);
    // Runs the transfer and writes the HTTP status (untouched when none) to `responseCode`.
    // Returns true only for a completed transfer with a status of 200-299; a failure whose
    // status does not tell it is named in fault().
    [[nodiscard]] bool perform(long* responseCode);
    TransferFault fault() const { return fault_; }

    CURL* curl;
    curl_slist* headerList = nullptr;

    // libcurl's progress call of a cancellable request (`user` is the CURLRaii): returns 1 (abort)
    // once the request is cancelled, otherwise forwards to onTransferProgress when progress is
    // enabled. Transfer thread only.
    static int relayTransferInfo(void* user, int64_t dltotal, int64_t dlnow, int64_t ultotal,
                                 int64_t ulnow);

  private:
    // Hands the body to the request's writeFunction, after its bodyStartFunction has seen the
    // answer's status (libcurl's write-callback shape; `user` is the CURLRaii).
    static size_t relayBody(char* data, size_t size, size_t count, void* user);

    HttpRequest* relayedRequest_ = nullptr;
    bool bodyStarted_ = false;
    TransferFault fault_ = TransferFault::None;
    const char* errorBuffer_ = nullptr;  // the transfer's, set by configure
};

// Performs `response->request` and fills the response's responseCode (-1 without a status),
// succeeded, errorText and headerBytes; runs the request's transfer hooks around it. A request
// cancelled before it starts fails without status and without a connection. `errorBuffer` holds
// kErrorBufferSize bytes. Worker threads only.
void runTransfer(HttpResponse* response, char* errorBuffer);

// Runs `request` with the options of its type (Get, Post, Put, Delete) on a transfer of its
// own. Returns 0 when the transfer succeeded and 1 when it did not; `fault` (optional) gets what
// the status does not tell.
int performRequest(HttpRequest* request, long* responseCode, std::vector<unsigned char>* headerSink,
                   char* errorBuffer, TransferFault* fault = nullptr);

// Sets the error buffer, the client's connect limit and stall watchdog, http and https as the only
// protocols (first request and redirects) and the TLS checks. Returns false for a null handle or
// when one of the buffer, limit and protocol options is refused.
[[nodiscard]] bool applyCommonOptions(CURL* curl, char* errorBuffer);

// True when a transfer that libcurl ended with `curlCode` (and `errorText` in its error buffer)
// failed because the server's certificate failed verification: libcurl's own verdict
// (CURLE_PEER_FAILED_VERIFICATION, every TLS library), or a TLS connect error whose text names a
// certificate status of Windows' TLS (expired, revoked, unknown or untrusted issuer, wrong usage,
// the CERT_E_ family), which libcurl reports as a plain connect error.
[[nodiscard]] bool isCertificateRefusal(int curlCode, const std::string& errorText);

// True when `url` names the https scheme (any letter case): its redirects may then lead only to
// https addresses.
[[nodiscard]] bool isHttpsUrl(const std::string& url);

// The first byte a Content-Range value names ("bytes 5000-9999/10000" gives 5000); -1 for a value
// that names none ("bytes */10000") or cannot be read.
[[nodiscard]] int64_t contentRangeStart(const std::string& value);

// The open file of one download, owned by its transfer: opened by downloadFile, closed by the
// transfer's own thread when the transfer ends. A stop cancels it from the UI thread: the mark,
// tested under the lock before every write, keeps further bytes out, and the shared flag makes
// libcurl abort the transfer.
struct FileSink {
    // `file` is open on `path` for appending (or fresh); the transfer asks from `resumeFrom` on.
    FileSink(FILE* file, std::string path, int64_t resumeFrom)
        : file(file), path(std::move(path)), resumeFrom(resumeFrom), fileBytes(resumeFrom) {}
    // Closes the file unless close() already did.
    ~FileSink();

    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    // Closes the file once; later writes consume nothing. Any thread.
    void close();
    // No byte is written from now on and the transfer is told to end. Any thread.
    void cancel();

    std::mutex mutex;
    FILE* file;
    bool closed = false;
    const std::string path;
    const int64_t resumeFrom;
    // The file is written in place from resumeFrom on (a bounded range), never cut or started
    // over: only a 206 answer beginning at resumeFrom is taken, or, for a range from byte 0, a
    // 200 answer with the whole file, whose first bytes are the range.
    bool ranged = false;
    int64_t rangeLast = -1;  // a ranged sink's last byte (inclusive)
    // A ranged sink's spans (first, last, inclusive; increasing) that keep the file's bytes: the
    // body's bytes there go to the digest, not to the file. `nextByte` is where the body's next
    // byte belongs. Transfer thread only.
    std::vector<std::pair<int64_t, int64_t>> keptSpans;
    int64_t nextByte = resumeFrom;
    // Bytes of the whole file when known (-1: unknown): a whole answer must announce this length.
    int64_t packetSize = -1;
    // A ranged sink took a 200 answer: the transfer is cut, complete, once the range is written.
    bool wholeAnswer = false;
    // Bytes the whole file must hold when the transfer succeeds (-1: unknown). A body that ends
    // sooner is a failed transfer (fileBytes tells how far it got).
    int64_t expectedSize = -1;
    int64_t fileBytes = 0;     // bytes the file holds: resumeFrom, then every byte written
    bool wrongRange = false;   // a 206 answer began elsewhere than resumeFrom: nothing written
    // A whole answer that is not the file (answer_policy.h): refused by its length before a byte
    // was written, or its first bytes differed from the partial file's. The partial file is as
    // it was.
    bool wrongAnswer = false;
    bool discardBody = false;  // the answer is an error page, not the file
    // Where the body's first byte belongs in the file: resumeFrom, or 0 for a whole answer. Set
    // when the body starts.
    int64_t bodyStart = 0;
    // A whole answer to a resumed request, without a length that tells it is the file: its
    // first bytes are read back from the partial file (through `partialReader`) and compared
    // until `compareLeft` is 0; only then are further bytes appended. Transfer thread only.
    int64_t compareLeft = 0;
    FILE* partialReader = nullptr;
    std::unique_ptr<unsigned char[]> compareBuffer;
    std::atomic<int64_t>* bodyOffset = nullptr;  // the progress record's, when reporting
    // errno of the first write that failed (0: none). A write refused because the sink was
    // closed is no failure of the file. Read it once the transfer has ended.
    int writeError = 0;
    bool cancelRequested = false;
    const std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    // Fed with every byte the file holds; null when the caller wants none. Only the transfer's
    // thread touches it until the completion has been delivered.
    std::shared_ptr<BodyDigest> digest;
    // Body bytes taken from libcurl but not yet written: written together at the end of each
    // round of receiving, when enough are held, and when the transfer ends. A cancel drops them.
    std::unique_ptr<unsigned char[]> held;
    size_t heldLength = 0;
    // Most bytes the file may hold (-1: no limit), and whether the answer went past it: the file
    // then holds the bytes up to the limit and no more. Only the transfer's thread touches them
    // until the completion has been delivered.
    int64_t maxBytes = -1;
    int64_t bodyBytes = 0;
    bool tooLarge = false;
    // A whole answer (wholeAnswer) reached the range's end and was cut there on purpose.
    bool rangeComplete = false;
};

// Transfer-start hook of file downloads (`user` is the FileSink): a digest that does not yet
// cover the bytes the file holds before the resume offset is started over with them, read from
// the file on this (the transfer's) thread. A ranged sink's digest covers its range only and is
// left alone.
void prepareFileTransfer(void* user);
// Transfer-end hook of file downloads: writes the held bytes (unless cancelled) and closes the
// file on the transfer's own thread.
void finishFileTransfer(void* user);

// Body-start hook of file downloads (`user` is the FileSink): does what judgeAnswer
// (answer_policy.h) decides for the answer's head. An error status's page is discarded; a 206
// that does not begin at the resume offset is refused (wrongRange), one that reaches past the
// end (tooLarge) too; a whole answer that cannot be the file is refused (wrongAnswer), one whose
// length is the packet's size starts the file over from byte 0, one without such a length
// answering a resume is compared with the partial file first (the partial file is opened for
// reading here, on the transfer's thread). Nothing is written of a refused answer.
// Returns false when the answer is refused, the sink is closed or the file cannot be started
// over or read back.
bool beginFileBody(void* user, const AnswerHead& head);

// Body sink of file downloads: holds the bytes for the FileSink `user` (or writes them when they
// are many); bytes still to be compared with the partial file are compared instead and written
// nowhere. Returns the number of items taken, 0 once the sink is closed or cancelled, when
// writing held bytes failed or when a compared byte differed (wrongAnswer; libcurl then ends the
// transfer with a write error). A short write
// records its errno in the sink. The file itself is unbuffered, so every failure shows on the
// transfer's thread while the transfer runs or as it ends, never in a later flush.
// Under the player's speed limit it first waits on the transfer's thread (speed_limit.h).
size_t writeToFile(char* data, size_t size, size_t count, void* user);

// Round-end hook of file downloads (`user` is the FileSink): writes the held bytes, so that
// everything received is in the file before libcurl waits for more. False when the write
// failed. Transfer thread only.
bool endFileRound(void* user);

// Writes the held bytes of `sink` and feeds them to its digest; the sink's mutex is held. False
// when not all of them were written (the errno is kept in the sink).
bool writeHeldBytes(FileSink& sink);

// Header sink: appends size * count bytes to the byte vector `user`; returns size * count.
size_t appendHeaderBytes(char* data, size_t size, size_t count, void* user);

// libcurl transfer-info callback: at most once a second measures the speed into the
// ProgressInfo `user` and posts the request's progress callback to the UI thread. Returns 0.
int onTransferProgress(void* user, int64_t dltotal, int64_t dlnow, int64_t ultotal, int64_t ulnow);

}  // namespace network
