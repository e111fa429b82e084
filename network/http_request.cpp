#include "network/http_request.h"

namespace network {

// TODO(network): the libcurl header sink.
static size_t discardHeaderBytes(char*, size_t size, size_t count, void*) { return size * count; }

HttpRequest::HttpRequest(std::string url, Type type, void* writeData, WriteFunction writeFunction,
                         ResponseCallback responseCallback)
    : type(type),
      url(std::move(url)),
      writeData(writeData),
      writeFunction(writeFunction),
      headerFunction(discardHeaderBytes),
      responseCallback(std::move(responseCallback)) {}

HttpRequest::~HttpRequest() { delete progressInfo; }

void HttpRequest::setProgressCallback(TransferProgressCallback callback) {
    if (progressEnabled) return;
    progressEnabled = true;
    delete progressInfo;
    progressInfo = new ProgressInfo();
    progressInfo->request = this;
    progressCallback = std::move(callback);
}

}  // namespace network
