// Downloads one URL into one file through downloadFile, the way the download state fetches a
// packet (own thread, progress on), and prints the time taken and the peak resident memory.
// Usage: bench_download <url> <output-file>; bench/download_bench.sh compares it with curl.
#include <FL/Fl.H>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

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
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <url> <output-file>\n", argv[0]);
        return 2;
    }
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
                               /*resume=*/false, /*immediate=*/true, nullptr});
    if (started != network::DownloadStart::Started) {
        std::fprintf(stderr, "downloadFile did not start (%d)\n", static_cast<int>(started));
        return 1;
    }
    // The product's event loop: sleep until a worker wakes us, then run the UI tasks.
    while (!finished) {
        Fl::wait(1.0);
        network::HttpClient::getInstance()->runUiTasks();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("downloadFile: %.3f s, status %ld, %s, %d progress reports\n", seconds, code,
                succeeded ? "succeeded" : "FAILED", reports);
    std::printf("VmHWM: %ld KiB\n", peakResidentKib());
    return succeeded ? 0 : 1;
}
