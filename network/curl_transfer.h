// Performs one HttpRequest with libcurl's easy interface on the calling worker thread.
// HttpClient calls runTransfer; file downloads bring their body sink (file_sink.h) in the request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// Header sink: appends size * count bytes to the byte vector `user`; returns size * count.
size_t appendHeaderBytes(char* data, size_t size, size_t count, void* user);

// libcurl transfer-info callback: at most once a second measures the speed into the
// ProgressInfo `user` and posts the request's progress callback to the UI thread. Returns 0.
int onTransferProgress(void* user, int64_t dltotal, int64_t dlnow, int64_t ultotal, int64_t ulnow);

}  // namespace network
