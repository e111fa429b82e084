// The download run over several connections, mirrors and piece digests, against the test
// publisher server: N packets at once with the installer last, a failing or stalling first
// address replaced by a mirror, a spoiled piece fetched again alone, and a journal of verified
// pieces taken over at the next start (or discarded when it does not match).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "download/digest_follower.h"
#include "download/piece_journal.h"
#include "network/http_client.h"
#include "platform/file_contents.h"
#include "platform/file_handle.h"
#include "platform/file_path.h"
#include "platform/files.h"
#include "tests/support/download_run_fixture.h"
#include "update/launcher_view.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::nativePath;
using testing_support::bodyOf;
using testing_support::md5Of;
using testing_support::readFile;
using testing_support::writeFile;

constexpr int64_t kPiece = 64 * 1024;

// "bytes=a-b" of piece `index` of a body of `size` bytes.
std::string pieceRange(int index, int64_t size) {
    const int64_t first = index * kPiece;
    return "bytes=" + std::to_string(first) + "-" +
           std::to_string(std::min(size, first + kPiece) - 1);
}

// The first and last byte a "bytes=a-b" header asks for.
std::pair<int64_t, int64_t> rangeOf(const std::string& header) {
    const size_t dash = header.find('-');
    return {std::stoll(header.substr(6, dash - 6)), std::stoll(header.substr(dash + 1))};
}

// A window that records the verify line and does nothing else.
class VerifyLineView : public LauncherView {
  public:
    void setPage(StatusPage) override {}
    void setButtonMode(ButtonMode) override {}
    void setProgress(float) override {}
    void showDownloaded(int64_t) override {}
    void showTotal(int64_t, int, int) override {}
    void showSpeedRemaining(int, int) override {}
    void showRelease(const std::string&, int64_t) override {}
    void setVerifyStatus(const std::string& text) override {
        if (!text.empty()) shown.push_back(text);
    }
    void showPausedWithMessage(bool, const std::string&) override {}
    void showReconnecting() override {}
    void showFinished(bool) override {}
    void hideFolderControls() override {}
    void hideProgressControls() override {}
    void runStartAction() override {}

    std::vector<std::string> shown;  // every file whose reading was shown
};

// Records the spans of the partial file that the follower of the whole digest read back, in the
// order it read them, while it lives.
class FollowedSpans {
  public:
    using Spans = std::vector<std::pair<int64_t, int64_t>>;
    FollowedSpans() {
        // Shared with the reading threads, which may still be told after this is gone.
        std::shared_ptr<Recorded> recorded = recorded_;
        setFollowedSpanObserverForTesting([recorded](int64_t first, int64_t end) {
            std::lock_guard<std::mutex> lock(recorded->mutex);
            recorded->spans.emplace_back(first, end);
        });
    }
    ~FollowedSpans() { setFollowedSpanObserverForTesting(nullptr); }

    Spans spans() const {
        std::lock_guard<std::mutex> lock(recorded_->mutex);
        return recorded_->spans;
    }
    // The farthest byte read back so far.
    int64_t reached() const {
        int64_t end = 0;
        for (const auto& span : spans()) end = std::max(end, span.second);
        return end;
    }

  private:
    struct Recorded {
        std::mutex mutex;
        Spans spans;
    };
    std::shared_ptr<Recorded> recorded_ = std::make_shared<Recorded>();
};

// True when `spans` follow one another without a gap or an overlap from `first` to `end`.
bool coversOnce(const FollowedSpans::Spans& spans, int64_t first, int64_t end) {
    int64_t at = first;
    for (const auto& span : spans) {
        if (span.first != at) return false;
        at = span.second;
    }
    return at == end;
}

class DeliveryRunTest : public testing_support::DownloadRunFixture {
  protected:
    void SetUp() override {
        DownloadRunFixture::SetUp();
        // A stall shows within 2 s instead of 30.
        network::TransferLimits limits;
        limits.stallSeconds = 2;
        network::HttpClient::destroyInstance();
        network::HttpClient::setTransferLimits(limits);
    }

    void TearDown() override {
        DownloadRunFixture::TearDown();
        network::HttpClient::destroyInstance();
        network::HttpClient::setTransferLimits(network::TransferLimits());
    }

    // Serves `body` at /files/<name> (and at /mirror<m>/<name> for each mirror asked for) and
    // announces it as packet `index`, with piece digests when `pieces` is set.
    PacketPtr addPacket(int index, const std::string& name, const std::string& body,
                        bool pieces = false, int mirrors = 0) {
        PacketPtr packet = servedPacket(name, body);
        for (int m = 0; m < mirrors; ++m) {
            const std::string path = "/mirror" + std::to_string(m) + "/" + name;
            server_.serve(path, body);
            packet->mirrors.push_back(server_.url(path));
        }
        if (pieces) {
            packet->pieceSize = kPiece;
            for (size_t at = 0; at < body.size(); at += kPiece) {
                packet->pieceMd5.push_back(md5Of(body.substr(at, kPiece)));
            }
        }
        announce(index, packet);
        return packet;
    }
};

TEST_F(DeliveryRunTest, NPacketsTravelAtOnceAndTheInstallerLast) {
    // The product's stall watchdog: the answers below are held until the test has seen the
    // first requests, which a slow sanitizer build under load could stretch past the fixture's
    // 2 s and turn into a reconnect.
    network::HttpClient::destroyInstance();
    network::HttpClient::setTransferLimits(network::TransferLimits());
    controller_->setConnections(3);
    const std::vector<std::string> names = {"a.bin", "b.bin", "setup.exe", "c.bin", "d.bin"};
    std::vector<std::string> bodies;
    for (size_t i = 0; i < names.size(); ++i) {
        bodies.push_back(bodyOf(50000 + i, static_cast<unsigned>(i)));
        addPacket(static_cast<int>(i), names[i], bodies.back());
    }
    // No transfer ends before the test has looked, so no connection is freed for a fourth
    // packet however long the first three take to reach the server (a sanitizer build's server
    // threads took up to 2 s under load, longer than the delay that stood here).
    server_.holdAnswers();
    start();
    ASSERT_TRUE(pumpUntil([&] { return server_.requests().size() >= 3; }));
    pumpFor(200ms);
    // Three at once, no more, and not the installer.
    std::vector<std::string> first;
    for (const auto& request : server_.requests()) first.push_back(request.path);
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<std::string>{"/files/a.bin", "/files/b.bin", "/files/c.bin"}));
    server_.releaseAnswers();

    ASSERT_TRUE(pumpUntil([&] { return launched(); }));
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), names.size());
    EXPECT_EQ(requests.back().path, "/files/setup.exe");
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_TRUE(readFile(finalPath(names[i])) == bodies[i]) << names[i];
    }
    EXPECT_TRUE(warnings_.empty());
}

TEST_F(DeliveryRunTest, AFailingOrStallingFirstAddressIsReplacedByAMirror) {
    struct Case {
        const char* name;
        bool pieces;
        std::function<void(testing_support::TestServer&)> spoilFirstAddress;
    };
    const Case cases[] = {
        {"error status, whole packet", false,
         [](testing_support::TestServer& s) { s.failNext("/files/a.bin", 503, -1); }},
        {"stall, whole packet", false,
         [](testing_support::TestServer& s) { s.stall("/files/a.bin", 60s, 70000, -1); }},
        {"error status, pieces", true,
         [](testing_support::TestServer& s) { s.failNext("/files/a.bin", 503, -1); }},
        {"stall, pieces", true,
         [](testing_support::TestServer& s) { s.stall("/files/a.bin", 60s, 70000, -1); }},
        {"refused range, pieces", true,
         [](testing_support::TestServer& s) { s.ignoreRanges("/files/a.bin"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller_->resetForTesting();
        controller_->setManifestVersion("1.0");
        controller_->setConnections(2);
        server_.clearRequests();
        fs::remove(nativePath(finalPath("a.bin")));
        const std::string body = bodyOf(300000, 3);
        addPacket(0, "a.bin", body, c.pieces, 1);
        c.spoilFirstAddress(server_);
        start();
        ASSERT_TRUE(pumpUntil([&] { return launched(); }));
        EXPECT_TRUE(readFile(finalPath("a.bin")) == body);
        EXPECT_FALSE(server_.requestsFor("/mirror0/a.bin").empty());
        EXPECT_TRUE(warnings_.empty());
        server_.serve("/files/a.bin", body);
        server_.failNext("/files/a.bin", 503, 0);
        server_.stall("/files/a.bin", 0ms, -1, 0);
        server_.ignoreRanges("/files/a.bin", false);
    }
}

TEST_F(DeliveryRunTest, ASpoiledPieceAloneIsFetchedAgain) {
    const std::string body = bodyOf(10 * kPiece - 1000, 7);
    addPacket(0, "a.bin", body, true);
    const int spoiled = 3;
    server_.spoil("/files/a.bin", spoiled * kPiece + 100, 1);
    start();
    ASSERT_TRUE(pumpUntil([&] { return launched(); }));
    EXPECT_TRUE(readFile(finalPath("a.bin")) == body);
    // Every byte once, the spoiled piece's twice: the second time alone.
    std::vector<int> fetched(10, 0);
    std::vector<std::string> ranges;
    for (const auto& request : server_.requestsFor("/files/a.bin")) {
        ranges.push_back(request.range);
        const auto range = rangeOf(request.range);
        for (int64_t p = range.first / kPiece; p <= range.second / kPiece; ++p) fetched[p] += 1;
    }
    for (int p = 0; p < 10; ++p) EXPECT_EQ(fetched[p], p == spoiled ? 2 : 1) << p;
    EXPECT_EQ(ranges.back(), pieceRange(spoiled, static_cast<int64_t>(body.size())));
    EXPECT_TRUE(warnings_.empty());
}

// A server that ignores ranges answers every run with the whole file: the run from byte 0 takes
// its range from it; the others are refused once, and the rest of the packet then comes in one
// run from byte 0. Nothing is counted against the address.
TEST_F(DeliveryRunTest, APiecedPacketFromAServerThatIgnoresRangesArrives) {
    controller_->setConnections(2);
    const std::string body = bodyOf(10 * kPiece - 1000, 13);
    PacketPtr packet = addPacket(0, "a.bin", body, true);
    server_.ignoreRanges("/files/a.bin");
    start();
    ASSERT_TRUE(pumpUntil([&] { return launched(); }));
    EXPECT_TRUE(readFile(finalPath("a.bin")) == body);
    EXPECT_TRUE(warnings_.empty());
    EXPECT_EQ(packet->retries, 0);
    EXPECT_LE(server_.requestsFor("/files/a.bin").size(), 3u);
    EXPECT_FALSE(fs::exists(nativePath(pieceJournalPath(partialPath(0, "a.bin")))));
}

// A pieced packet whose partial file cannot be opened (here a folder stands in its place) is a
// failed write: the run pauses at once with the write message, as for a packet without pieces,
// instead of counting attempts towards the code of a file that cannot be opened.
TEST_F(DeliveryRunTest, APiecedPacketThatCannotBeOpenedPausesWithTheWriteMessageAtOnce) {
    PacketPtr packet = addPacket(0, "a.bin", bodyOf(3 * kPiece, 5), true);
    fs::create_directories(nativePath(partialPath(0, "a.bin")));
    start();
    ASSERT_TRUE(pumpUntil([&] { return !warnings_.empty(); }, 10s));
    pumpFor(200ms);
    EXPECT_EQ(warnings_, std::vector<std::string>{writeFailedMessage()});
    EXPECT_EQ(packet->retries, 0);
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(DeliveryRunTest, PiecesOfOnePacketTravelOverSeveralConnections) {
    // The product's stall watchdog: the answers below are held until all four runs have asked,
    // which a slow sanitizer build under load could stretch past the fixture's 2 s and turn
    // into a reconnect that asks a range again.
    network::HttpClient::destroyInstance();
    network::HttpClient::setTransferLimits(network::TransferLimits());
    controller_->setConnections(4);
    const std::string body = bodyOf(8 * kPiece, 9);
    addPacket(0, "a.bin", body, true);
    // Four runs at once: no answer comes before all four have asked.
    server_.holdAnswers();
    start();
    ASSERT_TRUE(pumpUntil([&] { return server_.requests().size() >= 4; }));
    server_.releaseAnswers();
    ASSERT_TRUE(pumpUntil([&] { return launched(); }));
    std::vector<std::string> ranges;
    for (const auto& request : server_.requestsFor("/files/a.bin")) ranges.push_back(request.range);
    std::sort(ranges.begin(), ranges.end());
    EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=0-131071", "bytes=131072-262143",
                                                "bytes=262144-393215", "bytes=393216-524287"}));
    EXPECT_TRUE(readFile(finalPath("a.bin")) == body);
    EXPECT_FALSE(fs::exists(nativePath(pieceJournalPath(partialPath(0, "a.bin")))));
}

// A kill in the middle of a packet with pieces leaves its partial file and journal; the next
// start fetches only what the journal does not name, provided the journal fits the file.
TEST_F(DeliveryRunTest, TheJournalOfAnEarlierRunIsTakenOverOnlyWhenItMatches) {
    const std::string body = bodyOf(10 * kPiece, 11);
    const int64_t size = static_cast<int64_t>(body.size());
    struct Case {
        const char* name;
        int64_t partialBytes;  // the partial file holds the body's first bytes
        std::string journal;   // the journal's text; {md5:N} stands for piece N's digest
        bool torn;             // the last line has no end
        std::vector<int> notFetched;
    };
    auto line = [&](int index) {
        return std::to_string(index) + " " + md5Of(body.substr(index * kPiece, kPiece)) + "\n";
    };
    const std::string header =
        "orv-pieces 1 " + std::to_string(kPiece) + " 10 " + md5Of(body) + "\n";
    const Case cases[] = {
        {"matching journal", 5 * kPiece, header + line(0) + line(1) + line(3), false, {0, 1, 3}},
        {"a line cut by the kill", 5 * kPiece, header + line(0) + line(1), true, {0}},
        {"a piece past the partial file's end", 2 * kPiece, header + line(0) + line(4), false, {0}},
        {"a digest that is not the piece's",
         5 * kPiece,
         header + "0 " + md5Of("other") + "\n" + line(1),
         false,
         {1}},
        {"the journal of another packet",
         5 * kPiece,
         "orv-pieces 1 " + std::to_string(kPiece) + " 10 " + md5Of("other") + "\n" + line(0),
         false,
         {}},
        {"another piece size",
         5 * kPiece,
         "orv-pieces 1 1024 640 " + md5Of(body) + "\n" + line(0),
         false,
         {}},
        {"no partial file", -1, header + line(0), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller_->resetForTesting();
        controller_->setManifestVersion("1.0");
        server_.clearRequests();
        fs::remove(nativePath(finalPath("a.bin")));
        fs::remove(nativePath(partialPath(0, "a.bin")));
        addPacket(0, "a.bin", body, true);
        if (c.partialBytes >= 0) {
            writeFile(partialPath(0, "a.bin"), body.substr(0, static_cast<size_t>(c.partialBytes)));
        }
        std::string journal = c.journal;
        if (c.torn) journal.pop_back();
        writeFile(pieceJournalPath(partialPath(0, "a.bin")), journal);
        start();
        ASSERT_TRUE(pumpUntil([&] { return launched(); }));
        EXPECT_TRUE(readFile(finalPath("a.bin")) == body);
        std::vector<int> fetched(10, 0);
        for (const auto& request : server_.requestsFor("/files/a.bin")) {
            const auto range = rangeOf(request.range);
            for (int64_t p = range.first / kPiece; p <= range.second / kPiece; ++p) {
                fetched[p] += 1;
            }
        }
        for (int p = 0; p < 10; ++p) {
            const bool skipped =
                std::find(c.notFetched.begin(), c.notFetched.end(), p) != c.notFetched.end();
            EXPECT_EQ(fetched[p], skipped ? 0 : 1) << p;
        }
        (void)size;
    }
}

// The journal of an earlier run is read and written afresh on the packet's file sequence: the UI
// thread, which must never wait for the disk, opens none of the journal's files, and the run
// starts the packet's transfers only after the journal's reply (its pieces are not fetched).
TEST_F(DeliveryRunTest, TheJournalIsOpenedOffTheUiThreadBeforeThePacketStarts) {
    const std::string body = bodyOf(6 * kPiece, 17);
    const int64_t size = static_cast<int64_t>(body.size());
    addPacket(0, "a.bin", body, true);
    const std::string partial = partialPath(0, "a.bin");
    const std::string journal = pieceJournalPath(partial);
    auto line = [&](int index) {
        return std::to_string(index) + " " + md5Of(body.substr(index * kPiece, kPiece)) + "\n";
    };
    writeFile(partial, body.substr(0, 3 * kPiece));
    writeFile(journal, "orv-pieces 1 " + std::to_string(kPiece) + " 6 " + md5Of(body) + "\n" +
                           line(0) + line(1));

    struct Opens {
        std::mutex mutex;
        std::vector<std::thread::id> threads;  // of each open of the journal or its fresh copy
    };
    auto opens = std::make_shared<Opens>();
    platform::FilesFakes recording;
    recording.openRegularFile = [opens, journal](const std::string& path, platform::FileOpen mode) {
        if (path.compare(0, journal.size(), journal) == 0) {
            std::lock_guard<std::mutex> lock(opens->mutex);
            opens->threads.push_back(std::this_thread::get_id());
        }
        return platform::systemOpenRegularFile(path, mode);
    };
    platform::setFilesForTesting(recording);
    start();
    const bool ended = pumpUntil([&] { return launched(); });
    platform::setFilesForTesting({});
    ASSERT_TRUE(ended);
    EXPECT_TRUE(readFile(finalPath("a.bin")) == body);
    // The two pieces the journal named were taken over, not fetched.
    for (const auto& request : server_.requestsFor("/files/a.bin")) {
        EXPECT_GE(rangeOf(request.range).first, 2 * kPiece) << request.range;
        EXPECT_LE(rangeOf(request.range).second, size - 1) << request.range;
    }
    std::lock_guard<std::mutex> lock(opens->mutex);
    EXPECT_FALSE(opens->threads.empty());
    for (const std::thread::id& thread : opens->threads) {
        EXPECT_NE(thread, std::this_thread::get_id()) << "the UI thread opened the journal";
    }
}

// The UI thread, which must never wait for the disk, makes no call on a packet's files: the look
// before a transfer, the cut of an error page, the check's choice of the carried digest and the
// removals after a booking all run on the packet's file sequence. Each row is a run that needs
// one of them; the paths watched are the packet's partial file, final file and journal.
TEST_F(DeliveryRunTest, TheUiThreadMakesNoCallOnAPacketsFiles) {
    const struct Case {
        const char* name;
        bool pieces;
        // What is there before the start, given the packet's body, its partial and final paths.
        std::function<void(const std::string& body, const std::string& partial,
                           const std::string& final)>
            before;
        int failures;  // answers 503 with a short page before the packet's bytes
    } cases[] = {
        {"a partial file resumed after an error page", false,
         [](const std::string& body, const std::string& partial, const std::string&) {
             writeFile(partial, body.substr(0, body.size() / 2));
         },
         1},
        {"a final file that differs", false,
         [](const std::string&, const std::string&, const std::string& final) {
             writeFile(final, "stale content");
         },
         0},
        {"a partial file longer than the packet", false,
         [](const std::string& body, const std::string& partial, const std::string&) {
             writeFile(partial, body + "trailing bytes of something else");
         },
         0},
        {"a packet with pieces and a journal of an earlier run", true,
         [](const std::string& body, const std::string& partial, const std::string&) {
             writeFile(partial, body.substr(0, 2 * kPiece));
             writeFile(pieceJournalPath(partial),
                       "orv-pieces 1 " + std::to_string(kPiece) + " 3 " + md5Of(body) + "\n0 " +
                           md5Of(body.substr(0, kPiece)) + "\n");
         },
         1},
    };
    unsigned seed = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller_->resetForTesting();
        controller_->setManifestVersion("1.0");
        controller_->setInstallerFileName("setup.exe");
        const std::string name = "p" + std::to_string(seed) + ".bin";
        const std::string body = bodyOf(3 * kPiece - 100, seed++);
        addPacket(0, name, body, c.pieces);
        const std::string partial = partialPath(0, name);
        const std::string final = finalPath(name);
        c.before(body, partial, final);
        if (c.failures > 0) server_.failNext("/files/" + name, 503, c.failures);
        const std::set<std::string> watched = {partial, final, pieceJournalPath(partial),
                                               pieceJournalPath(partial) + kPieceJournalTempSuffix};
        struct Calls {
            std::mutex mutex;
            std::vector<std::string> onUiThread;
            int elsewhere = 0;
        };
        auto calls = std::make_shared<Calls>();
        const std::thread::id ui = std::this_thread::get_id();
        platform::FilesFakes watching;
        watching.watch = [calls, watched, ui](const std::string& path) {
            if (watched.count(path) == 0) return;
            std::lock_guard<std::mutex> lock(calls->mutex);
            if (std::this_thread::get_id() == ui) {
                calls->onUiThread.push_back(path);
            } else {
                calls->elsewhere += 1;
            }
        };
        platform::setFilesForTesting(watching);
        start();
        const bool ended = pumpUntil([&] { return launched(); });
        platform::setFilesForTesting({});
        ASSERT_TRUE(ended);
        EXPECT_TRUE(readFile(final) == body);
        std::lock_guard<std::mutex> lock(calls->mutex);
        EXPECT_EQ(calls->onUiThread, std::vector<std::string>{});
        EXPECT_GT(calls->elsewhere, 0);  // the watch saw the run's own calls
    }
}

// The pieces that the whole lines of `journal` name with their digests, in increasing order
// (the header is the first line).
std::vector<int> journalLines(const std::string& journal, const UpdatePacketInfo& packet) {
    std::set<int> pieces;
    size_t start = journal.find('\n');
    for (size_t end; start != std::string::npos &&
                     (end = journal.find('\n', start + 1)) != std::string::npos;
         start = end) {
        std::istringstream fields(journal.substr(start + 1, end - start - 1));
        int index = -1;
        std::string md5;
        if (!(fields >> index >> md5) || index < 0 ||
            index >= static_cast<int>(packet.pieceMd5.size())) {
            continue;
        }
        std::string expected = packet.pieceMd5[static_cast<size_t>(index)];
        for (std::string* text : {&md5, &expected}) {
            std::transform(text->begin(), text->end(), text->begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        }
        if (md5 == expected) pieces.insert(index);
    }
    return std::vector<int>(pieces.begin(), pieces.end());
}

const std::vector<int> kFirstFour = {0, 1, 2, 3};

// The journal on disk names every verified piece while the run goes on, so that a kill at any
// moment loses none of them; a download folder that does not exist yet is made for it.
TEST_F(DeliveryRunTest, VerifiedPiecesAreInTheJournalWhileTheRunGoesOn) {
    const std::string body = bodyOf(6 * kPiece, 13);
    PacketPtr packet = addPacket(0, "a.bin", body, true);
    fs::remove_all(nativePath(folder_));
    // The transfer stops for a long while after four pieces.
    server_.stall("/files/a.bin", 60s, 4 * kPiece, 1);
    start();
    const std::string partial = partialPath(0, "a.bin");
    // Read as a kill would leave them, without the run's own reading of a journal (which removes
    // one it finds wrong): the pieces the journal names and the partial file's length, seen
    // before the journal names the last piece.
    std::vector<int> named;
    int64_t partialBytes = 0;
    ASSERT_TRUE(pumpUntil([&] {
        const std::optional<std::string> text =
            platform::readWholeFile(pieceJournalPath(partial), 1 << 20);
        std::error_code error;
        const auto bytes = fs::file_size(nativePath(partial), error);
        if (!text || error) return false;
        named = journalLines(*text, *packet);
        partialBytes = static_cast<int64_t>(bytes);
        return named.size() < 6 &&
               std::includes(named.begin(), named.end(), kFirstFour.begin(), kFirstFour.end());
    }));
    for (int piece : named) EXPECT_LE((piece + 1) * kPiece, partialBytes) << piece;
    ASSERT_TRUE(pumpUntil([&] { return launched(); }));
    EXPECT_TRUE(readFile(finalPath("a.bin")) == body);
}

// No journal line names a piece whose bytes did not reach the device: on a volume whose flushes
// fail, the journal names no piece while the run goes on, however many pieces were verified, and
// the run still ends with the packet.
TEST_F(DeliveryRunTest, NoPieceIsJournaledWhoseBytesWereNotFlushed) {
    const std::string body = bodyOf(6 * kPiece, 16);
    PacketPtr packet = addPacket(0, "a.bin", body, true);
    auto flushes = std::make_shared<std::atomic<int>>(0);
    platform::FileHandleFakes failing;
    failing.flushData = [flushes] {
        flushes->fetch_add(1);
        return false;
    };
    platform::setFileHandlesForTesting(failing);
    // The transfer stops for a long while after four pieces: time for a batch of the journal.
    server_.stall("/files/a.bin", 60s, 4 * kPiece, 1);
    start();
    const std::string partial = partialPath(0, "a.bin");
    const std::string journal = pieceJournalPath(partial);
    std::vector<std::string> named;
    auto check = [&] {
        // Read without the journal's own reading, which would remove a journal it finds wrong.
        const std::optional<std::string> text = platform::readWholeFile(journal, 1 << 20);
        if (text && std::count(text->begin(), text->end(), '\n') > 1) named.push_back(*text);
        return launched();
    };
    const bool ended = pumpUntil(check, 60s);
    platform::setFileHandlesForTesting({});
    ASSERT_TRUE(ended);
    EXPECT_GE(flushes->load(), 1);  // a batch was tried while the journal was watched
    EXPECT_TRUE(named.empty()) << named.front();
    EXPECT_TRUE(readFile(finalPath("a.bin")) == body);
}

TEST_F(DeliveryRunTest, TheEndOfTheRunRemovesOnlyTheLaunchersOwnJournals) {
    const std::string body = bodyOf(3 * kPiece, 15);
    addPacket(0, "a.bin", body, true);
    const std::vector<std::string> own = {"0.9_p0.old.bin.crdownload.pieces",
                                          "1.0_p3.gone.bin.crdownload.pieces",
                                          "0.9_p1.old.bin.crdownload.pieces.new"};
    const std::vector<std::string> foreign = {"setup.exe.crdownload.pieces", "notes.pieces",
                                              "notes.pieces.new"};
    for (const std::string& name : own) writeFile(joinPath(folder_, name), "x");
    for (const std::string& name : foreign) writeFile(joinPath(folder_, name), "x");
    start();
    ASSERT_TRUE(pumpUntil([&] { return launched(); }));
    for (const std::string& name : own) {
        EXPECT_FALSE(fs::exists(nativePath(joinPath(folder_, name)))) << name;
    }
    for (const std::string& name : foreign) {
        EXPECT_TRUE(fs::exists(nativePath(joinPath(folder_, name)))) << name;
    }
    EXPECT_FALSE(fs::exists(nativePath(pieceJournalPath(partialPath(0, "a.bin")))));
}

TEST_F(DeliveryRunTest, APiecedPacketIsNotReadWholeAtItsEndOnlyWhatItsRunsDidNotCarryIsReadBack) {
    // One connection brings the pieces in order from the first byte: the runs carry the whole
    // file's digest, and the finished packet is compared, not read. A spoiled piece stops that
    // line (its bytes are not the packet's) until it is fetched again; the pieces verified
    // behind it are then read back once, and the finished file is still not read whole.
    struct Case {
        const char* name;
        int spoiledPiece;      // -1: none
        int readBackFrom;      // the piece from which the rest is read back; -1: nothing is
    };
    const Case cases[] = {
        {"pieces in order on one connection", -1, -1},
        {"a spoiled piece fetched again", 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller_->resetForTesting();
        controller_->setManifestVersion("1.0");
        controller_->setInstallerFileName("setup.exe");
        VerifyLineView view;
        controller_->setMainWindow(&view);
        server_.clearRequests();
        fs::remove(nativePath(finalPath("a.bin")));
        const std::string body = bodyOf(8 * kPiece - 500, 11);
        addPacket(0, "a.bin", body, true);
        if (c.spoiledPiece >= 0) server_.spoil("/files/a.bin", c.spoiledPiece * kPiece + 7, 1);
        FollowedSpans followed;
        start();
        ASSERT_TRUE(pumpUntil([&] { return launched(); }));
        controller_->setMainWindow(nullptr);
        EXPECT_TRUE(readFile(finalPath("a.bin")) == body);
        EXPECT_TRUE(view.shown.empty());  // the check never read the file
        const int64_t size = static_cast<int64_t>(body.size());
        if (c.readBackFrom < 0) {
            EXPECT_TRUE(followed.spans().empty());
        } else {
            EXPECT_TRUE(coversOnce(followed.spans(), c.readBackFrom * kPiece, size));
        }
        EXPECT_TRUE(warnings_.empty());
    }
}

// Over four connections the runs end out of order: the first one carries the whole file's
// digest, and what the others verified ahead of it is read back while the last run (held by the
// server) still goes. At the end only that run's bytes are read, once; the finished file is
// never read whole, also when a spoiled piece was fetched again meanwhile.
TEST_F(DeliveryRunTest, RunsEndingOutOfOrderAreReadBackMeanwhileNotAtTheEnd) {
    struct Case {
        const char* name;
        int spoiledPiece;  // -1: none
    };
    const Case cases[] = {{"no fault", -1}, {"a spoiled piece fetched again", 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The product's stall watchdog: the last run is held until the others are read back,
        // which a sanitizer build under load could stretch past the fixture's 2 s.
        network::HttpClient::destroyInstance();
        network::HttpClient::setTransferLimits(network::TransferLimits());
        controller_->resetForTesting();
        controller_->setManifestVersion("1.0");
        controller_->setInstallerFileName("setup.exe");
        controller_->setConnections(4);
        VerifyLineView view;
        controller_->setMainWindow(&view);
        server_.clearRequests();
        fs::remove(nativePath(finalPath("a.bin")));
        // Four runs of eight pieces; the last one's answer waits.
        const std::string body = bodyOf(32 * kPiece, 19);
        const int64_t size = static_cast<int64_t>(body.size());
        PacketPtr packet = addPacket(0, "a.bin", body, true);
        const int64_t lastRun = 24 * kPiece;
        server_.holdRange("/files/a.bin", lastRun);
        if (c.spoiledPiece >= 0) server_.spoil("/files/a.bin", c.spoiledPiece * kPiece + 5, 1);
        FollowedSpans followed;
        start();
        const bool caughtUp = pumpUntil([&] { return followed.reached() >= lastRun; });
        const size_t readMeanwhile = followed.spans().size();
        server_.releaseRange("/files/a.bin");
        ASSERT_TRUE(caughtUp);
        ASSERT_TRUE(pumpUntil([&] { return launched(); }));
        controller_->setMainWindow(nullptr);
        EXPECT_TRUE(readFile(finalPath("a.bin")) == body);
        EXPECT_TRUE(warnings_.empty());
        EXPECT_TRUE(view.shown.empty());  // the check never read the file
        // Every byte after the first run's read back once; after the last run, its bytes alone.
        const FollowedSpans::Spans spans = followed.spans();
        EXPECT_TRUE(coversOnce(spans, 8 * kPiece, size));
        EXPECT_TRUE(coversOnce(FollowedSpans::Spans(spans.begin() + readMeanwhile, spans.end()),
                               lastRun, size));
        std::vector<std::string> ranges;
        for (const auto& request : server_.requestsFor("/files/a.bin")) {
            ranges.push_back(request.range);
        }
        EXPECT_EQ(ranges.size(), c.spoiledPiece >= 0 ? 5u : 4u);
        EXPECT_EQ(packet->retries, c.spoiledPiece >= 0 ? 1 : 0);
    }
}

// One connection, piece digests, and mirrors that lie: one answers every request with a 200
// page without a length, one serves an older build of the same size and ignores ranges. The good
// first address verifies three pieces and is cut; each lying mirror then gets a run from byte 0.
// That run writes only the pieces it reserved: the verified ones keep their bytes, whatever the
// answer brings there. The packet is booked only on bytes that match its MD5 (the runs' carried
// digest no longer stands for the file: the verified pieces are read back from the file from
// its first byte, never from an answer), a lying mirror is
// charged for its answer and the first address for nothing, and the packet completes from it.
TEST_F(DeliveryRunTest, AMirrorThatLiesFromByteZeroNeverGetsItsBytesBooked) {
    const std::string body = bodyOf(8 * kPiece, 17);
    const std::string page = "<html><body>" + std::string(5000, 'p') + "</body></html>";
    std::string older = body;
    older[1 * kPiece + 10] ^= 0x5a;
    older[5 * kPiece + 10] ^= 0x5a;
    struct Mirror {
        const std::string* served;
        bool chunked;
    };
    struct Case {
        const char* name;
        std::vector<Mirror> mirrors;
    };
    const Case cases[] = {
        {"a 200 page", {{&page, true}}},
        {"an older build", {{&older, false}}},
        {"a 200 page and an older build", {{&page, true}, {&older, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller_->resetForTesting();
        controller_->setManifestVersion("1.0");
        controller_->setInstallerFileName("setup.exe");
        VerifyLineView view;
        controller_->setMainWindow(&view);
        server_.clearRequests();
        fs::remove(nativePath(finalPath("a.bin")));
        PacketPtr packet = addPacket(0, "a.bin", body, true, static_cast<int>(c.mirrors.size()));
        for (size_t m = 0; m < c.mirrors.size(); ++m) {
            const std::string path = "/mirror" + std::to_string(m) + "/a.bin";
            server_.serve(path, *c.mirrors[m].served);
            server_.ignoreRanges(path);
            server_.sendChunked(path, c.mirrors[m].chunked);
        }
        server_.cutAfter("/files/a.bin", 3 * kPiece + kPiece / 2, 1);
        FollowedSpans followed;
        start();
        ASSERT_TRUE(pumpUntil([&] { return launched() || !warnings_.empty(); }));
        controller_->setMainWindow(nullptr);
        EXPECT_TRUE(launched());
        EXPECT_TRUE(warnings_.empty());
        EXPECT_TRUE(readFile(finalPath("a.bin")) == body);
        // Each lying mirror was tried from byte 0; the file was read back from its first byte
        // to its last (after the last break of the line) and matched: no verified piece was
        // thrown away, and the check did not read the file again.
        for (size_t m = 0; m < c.mirrors.size(); ++m) {
            const auto asked = server_.requestsFor("/mirror" + std::to_string(m) + "/a.bin");
            EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [](const auto& request) {
                return request.range.rfind("bytes=0-", 0) == 0;
            })) << m;
        }
        EXPECT_TRUE(view.shown.empty());
        FollowedSpans::Spans spans = followed.spans();
        auto lastLine = std::find_if(spans.rbegin(), spans.rend(),
                                     [](const auto& span) { return span.first == 0; });
        ASSERT_NE(lastLine, spans.rend());
        EXPECT_TRUE(coversOnce(FollowedSpans::Spans(spans.end() - (lastLine - spans.rbegin() + 1),
                                                    spans.end()),
                               0, static_cast<int64_t>(body.size())));
        EXPECT_LE(packet->retries, static_cast<int>(c.mirrors.size()));
        for (size_t m = 0; m < c.mirrors.size(); ++m) {
            const std::string path = "/mirror" + std::to_string(m) + "/a.bin";
            server_.ignoreRanges(path, false);
            server_.sendChunked(path, false);
        }
    }
}

}  // namespace
