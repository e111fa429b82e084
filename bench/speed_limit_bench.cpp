// Downloads several URLs at once through downloadFile under one shared speed limit, the way the
// launcher fetches packets (a thread each, progress on), and prints the bytes received, the time
// from the first request to the last completion and the rate achieved.
// Usage: bench_speed_limit <bytes-per-second> <output-folder> <url>...; bench/speed_limit_bench.sh
// compares it with aria2c's overall limit.
#include <FL/Fl.H>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "network/download_file.h"
#include "network/http_client.h"
#include "network/speed_limit.h"
#include "network/ui_task_queue.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <bytes-per-second> <output-folder> <url>...\n", argv[0]);
        return 2;
    }
    const long long limit = std::atoll(argv[1]);
    const std::string folder = argv[2];
    Fl::lock();
    network::setUiWakeUp([] { Fl::awake(); });
    network::setSpeedLimit(limit);

    int finished = 0;
    int failed = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 3; i < argc; ++i) {
        const std::string path = folder + "/" + std::to_string(i - 3) + ".bin";
        network::DownloadOptions options;
        options.immediate = true;
        options.onProgress = [](std::string, network::ProgressInfo*, int64_t, int64_t, int64_t,
                                int64_t) {};
        const network::DownloadStart started = network::downloadFile(
            "UPDATE_PACKET", argv[i], network::HttpRequest::Get,
            [&](std::string, std::string, bool ok, long) {
                ++finished;
                if (!ok) ++failed;
            },
            path.c_str(), options);
        if (started != network::DownloadStart::Started) {
            std::fprintf(stderr, "downloadFile did not start (%d)\n", static_cast<int>(started));
            return 1;
        }
    }
    // The product's event loop: sleep until a worker wakes us, then run the UI tasks.
    const int transfers = argc - 3;
    while (finished < transfers) {
        Fl::wait(1.0);
        network::HttpClient::getInstance()->runUiTasks();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long long bytes = 0;
    for (int i = 0; i < transfers; ++i) {
        std::error_code error;
        const auto size =
            std::filesystem::file_size(folder + "/" + std::to_string(i) + ".bin", error);
        if (!error) bytes += static_cast<long long>(size);
    }
    std::printf("speed limit %lld B/s, %d transfers: %lld bytes in %.3f s, %.1f B/s%s\n", limit,
                transfers, bytes, seconds, static_cast<double>(bytes) / seconds,
                failed ? ", FAILED" : "");
    return failed ? 1 : 0;
}
