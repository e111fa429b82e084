/*
 * Sets up a request with its header sink preset, and creates its progress record only when asked.
 */
#include "network/http_request.h"

#include "network/curl_transfer.h"

namespace network {

HttpRequest::HttpRequest(std::string url, Type type, void* writeData, WriteFunction writeFunction,
                         ResponseCallback responseCallback)
    : type(type),
      url(std::move(url)),
      writeData(writeData),
      writeFunction(writeFunction),
      headerFunction(appendHeaderBytes),
      responseCallback(std::move(responseCallback)) {}

HttpRequest::~HttpRequest() = default;

void HttpRequest::setProgressCallback(TransferProgressCallback callback) {
    if (progressEnabled) return;
    progressEnabled = true;
    progressInfo = std::make_unique<ProgressInfo>();
    // The record belongs to this request, which can be neither copied nor moved, so the back
    // pointer holds for the record's whole life.
    progressInfo->request = this;
    progressCallback = std::move(callback);
}

}  // namespace network
