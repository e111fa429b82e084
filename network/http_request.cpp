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

HttpRequest::~HttpRequest() {
    delete progressInfo;
    // The download completion frees the path and clears the field; a request discarded without
    // delivery (client torn down) would otherwise leak it.
    delete filePath;
}

void HttpRequest::setProgressCallback(TransferProgressCallback callback) {
    if (progressEnabled) return;
    progressEnabled = true;
    delete progressInfo;
    progressInfo = new ProgressInfo();
    progressInfo->request = this;
    progressCallback = std::move(callback);
}

}  // namespace network
