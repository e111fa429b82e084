#include "network/download_file.h"

namespace network {

// TODO(network): the real front door.
DownloadStart downloadFile(const char*, const char*, HttpRequest::Type, DownloadDoneCallback,
                           const char*, bool, DownloadProgressCallback, bool, bool) {
    return DownloadStart::Stopped;
}

void stopAllDownloads() {}

void setDownloadsStopped(bool) {}

void makeParentDirectories(const std::string&) {}

}  // namespace network
