// Downloads one URL into one file through downloadFile, the way the download state fetches a
// packet (own thread, progress on), and prints the time taken and the peak resident memory.
// With --md5 the transfer also computes the file's MD5 on the way, as packets do, and prints it:
// the time is then that of the file downloaded and verified.
// With --journal SOURCE the file is fetched as a packet with pieces is: SOURCE (the same bytes,
// read first and not timed) gives its 4 MiB pieces' digests, each piece is checked as it arrives
// and written to the piece journal beside the file, which flushes the file's data before each
// batch of lines. --no-flush leaves the flushes out (a test seam), to show what they cost.
// Usage: bench_download <url> <output-file> [--md5 | --journal SOURCE [--no-flush]];
// bench/download_bench.sh compares it with curl, and the journal with and without its flushes.
#include <FL/Fl.H>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "download/file_digest.h"
#include "download/md5.h"
#include "download/piece_digest.h"
#include "download/piece_journal.h"
#include "network/download_file.h"
#include "network/http_client.h"
#include "network/ui_task_queue.h"
#include "platform/files.h"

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

constexpr int64_t kBenchPieceSize = 4 * 1024 * 1024;

// The packet of the file at `source`: its size, MD5 and 4 MiB pieces' digests.
bool describePacket(const char* source, UpdatePacketInfo* packet) {
    std::ifstream file(source, std::ios::binary);
    if (!file) return false;
    std::string piece(static_cast<size_t>(kBenchPieceSize), '\0');
    Md5 whole;
    packet->size = 0;
    packet->pieceSize = kBenchPieceSize;
    while (file.read(&piece[0], kBenchPieceSize) || file.gcount() > 0) {
        const auto got = static_cast<unsigned>(file.gcount());
        const auto* bytes = reinterpret_cast<const unsigned char*>(piece.data());
        Md5 md5;
        md5.update(bytes, got);
        whole.update(bytes, got);
        packet->pieceMd5.push_back(md5.hexdigest());
        packet->size += got;
    }
    packet->md5 = whole.hexdigest();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool withDigest = argc == 4 && std::strcmp(argv[3], "--md5") == 0;
    const bool withJournal = (argc == 5 || argc == 6) && std::strcmp(argv[3], "--journal") == 0;
    const bool noFlush = withJournal && argc == 6 && std::strcmp(argv[5], "--no-flush") == 0;
    if (argc != 3 && !withDigest && !(withJournal && (argc == 5 || noFlush))) {
        std::fprintf(stderr,
                     "usage: %s <url> <output-file> [--md5 | --journal SOURCE [--no-flush]]\n",
                     argv[0]);
        return 2;
    }
    std::shared_ptr<network::BodyDigest> digest;
    std::shared_ptr<PieceJournal> journal;
    std::shared_ptr<PieceDigest> pieces;
    if (withDigest) digest = std::make_shared<FileDigest>();
    UpdatePacketInfo packet;
    if (withJournal) {
        if (!describePacket(argv[4], &packet)) {
            std::fprintf(stderr, "cannot read %s\n", argv[4]);
            return 2;
        }
        if (noFlush) {
            platform::FilesFakes fakes;
            fakes.flushFileData = [](std::FILE*) { return true; };
            platform::setFilesForTesting(fakes);
        }
    }
    Fl::lock();
    network::setUiWakeUp([] { Fl::awake(); });
    bool finished = false;
    bool succeeded = false;
    long code = -1;
    int reports = 0;
    const auto start = std::chrono::steady_clock::now();
    if (withJournal) {
        // As the download run makes them: the journal first, then the run's digest over it.
        journal = PieceJournal::create(argv[2], packet, {});
        if (!journal) {
            std::fprintf(stderr, "cannot write the journal beside %s\n", argv[2]);
            return 1;
        }
        pieces = std::make_shared<PieceDigest>(packet, 0, journal, Md5());
        digest = pieces;
    }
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
    std::string md5;
    if (withDigest) md5 = std::static_pointer_cast<FileDigest>(digest)->hexdigest();
    size_t verifiedPieces = 0;
    if (pieces) {
        verifiedPieces = pieces->verified().size();
        Md5 whole = pieces->wholeDigest();
        md5 = whole.hexdigest();
        // Its last batch, if one is left, counts.
        digest.reset();
        pieces.reset();
        journal.reset();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("downloadFile: %.3f s, status %ld, %s, %d progress reports\n", seconds, code,
                succeeded ? "succeeded" : "FAILED", reports);
    if (!md5.empty()) std::printf("MD5: %s\n", md5.c_str());
    if (withJournal) {
        std::printf("pieces verified: %zu of %zu, journal %s\n", verifiedPieces,
                    packet.pieceMd5.size(), noFlush ? "without flushes" : "with flushes");
    }
    std::printf("VmHWM: %ld KiB\n", peakResidentKib());
    return succeeded ? 0 : 1;
}
