// Downloads one URL into one file through downloadFile, the way the download state fetches a
// packet (own thread, progress on), and prints the time taken and the peak resident memory.
// With --md5 the transfer also computes the file's MD5 on the way, as packets do, and prints it:
// the time is then that of the file downloaded and verified.
// Usage: bench_download <url> <output-file> [--md5]; bench/download_bench.sh compares it with
// curl.
#include <FL/Fl.H>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "download/file_digest.h"
#include "network/download_file.h"
#include "network/http_client.h"
#include "network/ui_task_queue.h"

namespace {

// Peak resident set size of this process in KiB (VmHWM), or -1 when unknown.
long peakResidentKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmHWM:") == 0) return std::stol(line.substr(6));
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool withDigest = argc == 4 && std::strcmp(argv[3], "--md5") == 0;
    if (argc != 3 && !withDigest) {
        std::fprintf(stderr, "usage: %s <url> <output-file> [--md5]\n", argv[0]);
        return 2;
    }
    auto digest = withDigest ? std::make_shared<FileDigest>() : nullptr;
    Fl::lock();
    network::setUiWakeUp([] { Fl::awake(); });
    bool finished = false;
    bool succeeded = false;
    long code = -1;
    int reports = 0;
    const auto start = std::chrono::steady_clock::now();
    const network::DownloadStart started =
        network::downloadFile("UPDATE_PACKET", argv[1], network::HttpRequest::Get,
                              [&](std::string, std::string, bool ok, long responseCode) {
                                  finished = true;
                                  succeeded = ok;
                                  code = responseCode;
                              },
                              argv[2],
                              {[&](std::string, network::ProgressInfo*, int64_t, int64_t, int64_t,
                                   int64_t) { ++reports; },
                               /*resume=*/false, /*immediate=*/true, digest});
    if (started != network::DownloadStart::Started) {
        std::fprintf(stderr, "downloadFile did not start (%d)\n", static_cast<int>(started));
        return 1;
    }
    // The product's event loop: sleep until a worker wakes us, then run the UI tasks.
    while (!finished) {
        Fl::wait(1.0);
        network::HttpClient::getInstance()->runUiTasks();
    }
    const std::string md5 = digest ? digest->hexdigest() : std::string();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("downloadFile: %.3f s, status %ld, %s, %d progress reports\n", seconds, code,
                succeeded ? "succeeded" : "FAILED", reports);
    if (digest) std::printf("MD5: %s\n", md5.c_str());
    std::printf("VmHWM: %ld KiB\n", peakResidentKib());
    return succeeded ? 0 : 1;
}
