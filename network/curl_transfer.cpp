#include "network/curl_transfer.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "network/answer_policy.h"
#include "network/http_client.h"
#include "network/proxy_options.h"
#include "platform/tls_trust.h"

namespace network {

namespace {

constexpr long kReceiveBufferBytes = 256 * 1024;

// libcurl's transfer-info shape; forwards to onTransferProgress.
int transferInfo(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                 curl_off_t ulnow) {
    return onTransferProgress(user, static_cast<int64_t>(dltotal), static_cast<int64_t>(dlnow),
                              static_cast<int64_t>(ultotal), static_cast<int64_t>(ulnow));
}

// libcurl's transfer-info shape for cancellable requests; forwards to CURLRaii.
int cancellableTransferInfo(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                            curl_off_t ulnow) {
    return CURLRaii::relayTransferInfo(user, static_cast<int64_t>(dltotal),
                                       static_cast<int64_t>(dlnow), static_cast<int64_t>(ultotal),
                                       static_cast<int64_t>(ulnow));
}

// The status of a proxy that wants credentials (RFC 9110, 15.5.8).
constexpr long kProxyAuthenticationRequired = 407;

// True when the proxy refused to open the tunnel to an https server because it wants
// credentials (libcurl then ends the transfer without the server's status).
bool refusedByProxy(CURL* curl) {
    long status = 0;
    return curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &status) == CURLE_OK &&
           status == kProxyAuthenticationRequired;
}

// The body options shared by Post and Put: an empty body is sent as a null pointer of size 0.
bool setBody(CURL* curl, const HttpRequest* request) {
    const void* data = request->requestData.empty() ? nullptr : request->requestData.data();
    if (curl_easy_setopt(curl, CURLOPT_POSTFIELDS, data) != CURLE_OK) return false;
    // The _LARGE option: a long is 32 bits on Windows, on both architectures.
    return curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                            static_cast<curl_off_t>(request->requestData.size())) == CURLE_OK;
}

// The options of the request's method: Get and Delete follow redirects, Post and Put send the
// body. False when libcurl refuses one.
bool setMethodOptions(CURL* curl, const HttpRequest* request) {
    switch (request->type) {
        case HttpRequest::Get:
            return curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
        case HttpRequest::Post:
            return curl_easy_setopt(curl, CURLOPT_POST, 1L) == CURLE_OK && setBody(curl, request);
        case HttpRequest::Put:
            return curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT") == CURLE_OK &&
                   setBody(curl, request);
        case HttpRequest::Delete:
            return curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE") == CURLE_OK &&
                   curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
    }
    return false;
}

// The connections, addresses and TLS sessions every transfer of the process shares, so that a
// transfer that follows another to the same server reuses its open connection (HTTP keep-alive)
// instead of a new handshake and slow start. libcurl calls the lock functions from every
// transfer thread; each kind of shared data has its own mutex.
class SharedConnections {
  public:
    SharedConnections() : share_(curl_share_init()) {
        if (!share_) return;
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    }
    // Never cleaned up, like libcurl itself: a transfer may still run when the process ends.
    CURLSH* handle() const { return share_; }

  private:
    static std::mutex& mutexFor(void* user, curl_lock_data data) {
        auto* self = static_cast<SharedConnections*>(user);
        const size_t index = static_cast<size_t>(data);
        return self->mutexes_[index < kKinds ? index : 0];
    }
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        mutexFor(user, data).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) { mutexFor(user, data).unlock(); }

    static constexpr size_t kKinds = CURL_LOCK_DATA_LAST;
    std::mutex mutexes_[kKinds];
    CURLSH* share_;
};

// The process's one set, made on first use (after libcurl's global set-up).
CURLSH* sharedConnections() {
    static SharedConnections* shared = new SharedConnections();
    return shared->handle();
}

}  // namespace

CURLRaii::CURLRaii() : curl(curl_easy_init()) {}

CURLRaii::~CURLRaii() {
    if (curl) curl_easy_cleanup(curl);
    if (headerList) curl_slist_free_all(headerList);
}

bool applyCommonOptions(CURL* curl, char* errorBuffer) {
    if (!curl) return false;
    const TransferLimits limits = HttpClient::currentTransferLimits();
    if (curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer) != CURLE_OK) return false;
    if (curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connectSeconds)) !=
        CURLE_OK) {
        return false;
    }
    // No limit on the whole transfer: only one that has all but stopped is ended (without
    // status, so its caller reconnects and resumes).
    if (curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.stallBytesPerSecond) != CURLE_OK ||
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stallSeconds)) !=
            CURLE_OK) {
        return false;
    }
    // Addresses come from the server's manifest and its redirects: nothing but http and https
    // may be fetched, so a packet can never name a local file or another protocol. A libcurl
    // that cannot enforce this fails the set-up.
    if (curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK ||
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") != CURLE_OK) {
        return false;
    }
    // A server that redirects in a circle ends the transfer after 10 hops (too many
    // redirects: an ordinary failure, retried like a refused connection) instead of keeping it
    // busy for good.
    if (curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L) != CURLE_OK) return false;
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // A certificate file the user's environment names (POSIX: SSL_CERT_FILE) replaces the TLS
    // library's built-in store: only the authorities in it are trusted.
    const std::string bundle = platform::certificateBundleFile();
    if (!bundle.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, bundle.c_str());
    // Windows' TLS checks revocation through the certificate's OCSP and CRL hosts; a network that
    // blocks them must not stop a valid certificate. Other TLS libraries ignore the flag.
    curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Larger reads than libcurl's 16 KiB default: a fraction of the system calls and callback
    // rounds per byte on fast links; ignored when refused.
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    return true;
}

bool CURLRaii::configure(HttpRequest* request, std::vector<unsigned char>* headerSink,
                         char* errorBuffer) {
    if (!curl || !applyCommonOptions(curl, errorBuffer)) return false;
    if (!applyProxyOptions(curl, request->url)) return false;
    // Reused connections are an optimisation: a libcurl that refuses the share still transfers.
    if (CURLSH* share = sharedConnections()) curl_easy_setopt(curl, CURLOPT_SHARE, share);
    // What came over TLS may not be handed on to plain http: a redirect there would let anyone on
    // the path answer in the server's name.
    if (isHttpsUrl(request->url) &&
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https") != CURLE_OK) {
        return false;
    }

    for (const std::string& line : request->getHeaders()) {
        curl_slist* appended = curl_slist_append(headerList, line.c_str());
        if (!appended) return false;
        headerList = appended;
    }
    if (headerList && curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList) != CURLE_OK) {
        return false;
    }

    if (request->rangeLast >= 0) {
        // A bounded range (a run of pieces): the body sink refuses any answer but that range.
        const std::string range =
            std::to_string(request->resumeFrom) + "-" + std::to_string(request->rangeLast);
        if (curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str()) != CURLE_OK) return false;
    } else if (request->bodyStartFunction && request->resumeFrom > 0) {
        // A plain range header: libcurl would refuse a server that answers with the whole file,
        // and the transfer would fail forever; the body sink starts the file over instead.
        const std::string range = std::to_string(request->resumeFrom) + "-";
        if (curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str()) != CURLE_OK) return false;
    } else {
        curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE,
                         static_cast<curl_off_t>(request->resumeFrom));
    }

    relayedRequest_ = request;
    bodyStarted_ = false;
    errorBuffer_ = errorBuffer;
    const bool reporting = request->progressEnabled && request->progressInfo;
    if (reporting) {
        request->progressInfo->lastTime = 0.0f;
        request->progressInfo->curl = curl;
    }
    if (request->cancelled || request->roundEnded) {
        // libcurl's progress call is where a cancelled transfer learns that it must end, and
        // where a round of receiving ends.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        if (curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, cancellableTransferInfo) != CURLE_OK ||
            curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this) != CURLE_OK) {
            return false;
        }
    } else if (reporting) {
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        if (curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, transferInfo) != CURLE_OK) {
            return false;
        }
        if (curl_easy_setopt(curl, CURLOPT_XFERINFODATA, request->progressInfo.get()) != CURLE_OK) {
            return false;
        }
    } else {
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
    }

    const bool relay = request->bodyStartFunction != nullptr;
    return curl_easy_setopt(curl, CURLOPT_URL, request->url.c_str()) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION,
                            relay ? &CURLRaii::relayBody : request->writeFunction) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_WRITEDATA,
                            relay ? static_cast<void*>(this) : request->writeData) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, request->headerFunction) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_HEADERDATA, headerSink) == CURLE_OK;
}

int CURLRaii::relayTransferInfo(void* user, int64_t dltotal, int64_t dlnow, int64_t ultotal,
                                int64_t ulnow) {
    auto* transfer = static_cast<CURLRaii*>(user);
    HttpRequest* request = transfer->relayedRequest_;
    if (request->cancelled && request->cancelled->load()) return 1;
    if (request->roundEnded && !request->roundEnded(request->writeData)) return 1;
    if (request->progressEnabled && request->progressInfo) {
        return onTransferProgress(request->progressInfo.get(), dltotal, dlnow, ultotal, ulnow);
    }
    return 0;
}

size_t CURLRaii::relayBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<CURLRaii*>(user);
    HttpRequest* request = transfer->relayedRequest_;
    if (!transfer->bodyStarted_) {
        transfer->bodyStarted_ = true;
        long status = 0;
        if (curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) {
            status = 0;
        }
        AnswerHead head;
        head.status = status;
        // The final answer's own header (-1: the last request of a redirect chain).
        curl_header* range = nullptr;
        if (curl_easy_header(transfer->curl, "Content-Range", 0, CURLH_HEADER, -1, &range) ==
            CURLHE_OK) {
            head.rangeStart = contentRangeStart(range->value);
        }
        // -1 when the answer has no length (chunked, or until the connection closes).
        curl_off_t length = -1;
        if (curl_easy_getinfo(transfer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
            CURLE_OK) {
            head.contentLength = static_cast<int64_t>(length);
        }
        if (!request->bodyStartFunction(request->writeData, head)) return 0;
    }
    return request->writeFunction(data, size, count, request->writeData);
}

bool CURLRaii::perform(long* responseCode) {
    const CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK) {
        // Told apart from a lost connection: trying again cannot help until the network or the
        // server changes, so the caller counts it and says why.
        const std::string errorText = errorBuffer_ ? errorBuffer_ : "";
        if (isCertificateRefusal(result, errorText)) {
            fault_ = TransferFault::Certificate;
            printf("CURLRaii::perform, certificate verification failed: %s\n", errorText.c_str());
        }
        // A transfer cut short after a success status, or one that never got a status, reports
        // none (-1); libcurl's text is in the error buffer. A server that refused the request
        // still said why: libcurl rejects an error page that answers a resumed request ("does
        // not support byte ranges"), and the caller must see that 404 or 503, not a lost
        // connection it would retry without end.
        long status = 0;
        if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status >= 300) {
            *responseCode = status;
        }
        if (status == kProxyAuthenticationRequired || refusedByProxy(curl)) {
            fault_ = TransferFault::ProxyAuthentication;
        }
        return false;
    }
    const CURLcode query = curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, responseCode);
    // The proxy's own answer to a plain http request: the same again until the user acts.
    if (query == CURLE_OK && *responseCode == kProxyAuthenticationRequired) {
        fault_ = TransferFault::ProxyAuthentication;
    }
    if (query == CURLE_OK && *responseCode >= 200 && *responseCode < 300) return true;
    printf("CURLRaii::perform, curl_easy_getinfo failed: %s\n", curl_easy_strerror(query));
    return false;
}

int performRequest(HttpRequest* request, long* responseCode, std::vector<unsigned char>* headerSink,
                   char* errorBuffer, TransferFault* fault) {
    CURLRaii transfer;
    if (!transfer.configure(request, headerSink, errorBuffer)) return 1;
    if (!setMethodOptions(transfer.curl, request)) return 1;
    const bool succeeded = transfer.perform(responseCode);
    if (fault) *fault = transfer.fault();
    return succeeded ? 0 : 1;
}

bool isCertificateRefusal(int curlCode, const std::string& errorText) {
    if (curlCode == CURLE_PEER_FAILED_VERIFICATION) return true;
    if (curlCode != CURLE_SSL_CONNECT_ERROR) return false;
    // Windows' TLS names these statuses in libcurl's text; a handshake cut by the network names
    // none of them and stays a lost connection. CERT_E_* codes are 0x800B01xx.
    static const char* const kCertificateStatuses[] = {
        "SEC_E_CERT_EXPIRED",         "SEC_E_CERT_UNKNOWN", "SEC_E_CERT_WRONG_USAGE",
        "SEC_E_ISSUING_CA_UNTRUSTED", "CRYPT_E_REVOKED",    "(0x800b01",
    };
    for (const char* status : kCertificateStatuses) {
        if (errorText.find(status) != std::string::npos) return true;
    }
    return false;
}

bool isHttpsUrl(const std::string& url) {
    static const char kScheme[] = "https://";
    const size_t length = sizeof kScheme - 1;
    if (url.size() < length) return false;
    for (size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
    }
    return true;
}

int64_t contentRangeStart(const std::string& value) {
    // "bytes" unit, spaces, digits, then '-'.
    static const char kUnit[] = "bytes";
    size_t at = 0;
    while (at < value.size() && value[at] == ' ') ++at;
    if (value.compare(at, sizeof kUnit - 1, kUnit) != 0) return -1;
    at += sizeof kUnit - 1;
    if (at >= value.size() || value[at] != ' ') return -1;
    while (at < value.size() && value[at] == ' ') ++at;
    int64_t first = 0;
    size_t digits = 0;
    for (; at < value.size() && std::isdigit(static_cast<unsigned char>(value[at])); ++at) {
        if (++digits > 18) return -1;  // past any file size; would overflow
        first = first * 10 + (value[at] - '0');
    }
    if (digits == 0 || at >= value.size() || value[at] != '-') return -1;
    return first;
}

void runTransfer(HttpResponse* response, char* errorBuffer) {
    // The shared worker reuses its buffer; a failure found before libcurl runs must not report
    // an earlier transfer's text.
    errorBuffer[0] = '\0';
    HttpRequest* request = response->request;
    long responseCode = -1;
    std::vector<unsigned char>* headerSink = &response->headerBytes;
    int failed = 1;
    if (request->transferStarting) request->transferStarting(request->writeData);
    const bool cancelledBefore = request->cancelled && request->cancelled->load();
    if (cancelledBefore) {
        std::snprintf(errorBuffer, kErrorBufferSize, "cancelled before it started");
    } else {
        failed = performRequest(request, &responseCode, headerSink, errorBuffer, &response->fault);
    }
    if (request->transferEnded) request->transferEnded(request->writeData);
    response->responseCode = responseCode;
    if (failed) {
        response->succeeded = false;
        response->errorText.assign(errorBuffer, strnlen(errorBuffer, kErrorBufferSize - 1));
    } else {
        response->succeeded = true;
    }
}

size_t appendHeaderBytes(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<std::vector<unsigned char>*>(user);
    sink->insert(sink->end(), data, data + size * count);
    return size * count;
}

int onTransferProgress(void* user, int64_t dltotal, int64_t dlnow, int64_t ultotal, int64_t ulnow) {
    auto* info = static_cast<ProgressInfo*>(user);
    if (!info) return 0;
    double now = 0.0;
    if (curl_easy_getinfo(info->curl, CURLINFO_TOTAL_TIME, &now) != CURLE_OK) now = 0.0;
    const float elapsed = static_cast<float>(now - info->lastTime);
    if (elapsed < 1.0f) return 0;
    info->speed = static_cast<float>(dlnow - info->lastDownloaded) / elapsed;
    info->lastDownloaded = dlnow;
    info->lastTime = static_cast<float>(now);
    HttpRequest* request = info->request;
    if (request && request->progressCallback) {
        TransferProgressCallback callback = request->progressCallback;
        HttpClient::postFromTransfer([callback, info, dltotal, dlnow, ultotal, ulnow] {
            callback(info, dltotal, dlnow, ultotal, ulnow);
        });
    }
    return 0;
}

}  // namespace network
