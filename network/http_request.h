// Records that carry one HTTP transfer: request, response and progress measurement.
// Build an HttpRequest, hand it to HttpClient (which then owns it), read the HttpResponse in the
// response callback on the UI thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "network/answer_policy.h"

namespace network {

class HttpClient;
class HttpRequest;
class HttpResponse;

// Running speed measurement of one request; written only by the thread performing it.
struct ProgressInfo {
    float lastTime = 0.0f;        // libcurl's total time (s) at the last report
    int64_t lastDownloaded = 0;   // bytes received at the last report
    std::atomic<float> speed{0};  // bytes per second between the last two reports
    // Bytes the file held where this transfer's body begins: the resume offset, or 0 when the
    // server answered a range request with the whole file. Set by the transfer's thread.
    std::atomic<int64_t> bodyOffset{0};
    void* curl = nullptr;            // easy handle of the running transfer
    HttpRequest* request = nullptr;  // the request that owns this record
};

// libcurl body/header callback shape: returns the count consumed.
using WriteFunction = size_t (*)(char* data, size_t size, size_t count, void* user);
// Called once on the transfer's thread before the first body byte of the final answer, with the
// request's writeData and the answer's head: its HTTP status, the first byte its Content-Range
// names and its Content-Length (-1 for either when it has none); false ends the transfer (a
// write error).
using BodyStartFunction = bool (*)(void* writeData, const AnswerHead& head);
// Called on the transfer's thread with the request's writeData: right before the transfer
// starts, and once it has ended (whatever the outcome).
using TransferHookFunction = void (*)(void* writeData);
// Called on the transfer's thread with the request's writeData each time libcurl has taken in
// what the connection had for now (at its progress call, before it waits for more); false ends
// the transfer (a write error).
using TransferRoundFunction = bool (*)(void* writeData);

// Run on the UI thread when the transfer has ended; must not keep either pointer.
using ResponseCallback = std::function<void(HttpClient* client, HttpResponse* response)>;
// Run on the UI thread for each progress report.
using TransferProgressCallback = std::function<void(ProgressInfo* info, int64_t dltotal,
                                                    int64_t dlnow, int64_t ultotal, int64_t ulnow)>;

class HttpRequest {
  public:
    enum Type : int32_t { Get = 0, Post = 1, Put = 2, Delete = 3 };

    HttpRequest(std::string url, Type type, void* writeData, WriteFunction writeFunction,
                ResponseCallback responseCallback);
    virtual ~HttpRequest();

    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    void setTag(const std::string& tag) { this->tag = tag; }
    // Enables progress once; a second call keeps the first callback and record.
    void setProgressCallback(TransferProgressCallback callback);
    std::vector<std::string> getHeaders() const { return headers; }

    Type type;
    std::string url;
    std::vector<unsigned char> requestData;
    std::string tag;
    std::unique_ptr<std::string> filePath;  // local file of a download, set by downloadFile
    std::vector<std::string> headers;
    bool progressEnabled = false;
    std::unique_ptr<ProgressInfo> progressInfo;  // set once progress is enabled
    void* writeData;
    // Asks for the resource from this byte on. Without a bodyStartFunction libcurl refuses an
    // answer that is not the asked range; with one, the body sink decides what to do with it.
    int64_t resumeFrom = 0;
    // Last byte asked for (inclusive) when the request wants the range resumeFrom..rangeLast of
    // the resource; -1: everything from resumeFrom on.
    int64_t rangeLast = -1;
    WriteFunction writeFunction;
    BodyStartFunction bodyStartFunction = nullptr;    // optional
    TransferHookFunction transferStarting = nullptr;  // optional
    TransferHookFunction transferEnded = nullptr;     // optional
    TransferRoundFunction roundEnded = nullptr;       // optional
    // Set from any thread to end the transfer soon: libcurl aborts at its next progress call
    // (about once a second even while no byte arrives). Optional; shared with whoever cancels.
    std::shared_ptr<std::atomic<bool>> cancelled;
    WriteFunction headerFunction;
    ResponseCallback responseCallback;
    TransferProgressCallback progressCallback;
};

// Why a transfer failed, where the status alone does not say it.
enum class TransferFault {
    None,
    Certificate,  // the server's TLS certificate failed verification (untrusted, expired, name)
    ProxyAuthentication,  // the proxy asked for credentials (407, or a tunnel it refused so)
};

class HttpResponse {
  public:
    explicit HttpResponse(HttpRequest* request) : request(request) {}
    virtual ~HttpResponse() = default;

    HttpResponse(const HttpResponse&) = delete;
    HttpResponse& operator=(const HttpResponse&) = delete;

    HttpRequest* request;
    bool succeeded = false;                  // completed with a status of 200-299
    std::vector<unsigned char> headerBytes;  // every header line received, in order
    long responseCode = -1;                  // HTTP status of the last response, -1 for none
    std::string errorText;                   // libcurl's error text on failure
    TransferFault fault = TransferFault::None;
};

}  // namespace network
