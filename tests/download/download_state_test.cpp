// The download run against the test publisher server: resume, reconnection, counted retries,
// reports, the installer last, pause and continue, and the clean-up on leaving.
#include "download/download_state.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/launcher_controller.h"
#include "launch/launch_game_state.h"
#include "network/download_file.h"
#include "network/http_client.h"
#include "platform/code_page.h"
#include "platform/disk_space.h"
#include "platform/file_handle.h"
#include "platform/file_path.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/text_conversion.h"
#include "tests/support/download_run_fixture.h"
#include "tests/support/temp_files.h"
#include "tests/support/test_server.h"
#include "ui/click_guard.h"
#include "ui/main_window.h"
#include "update/folder_config.h"
#include "update/windows_directory.h"

namespace {

namespace fs = std::filesystem;

// Size of the stale final file whose check must take a while. ThreadSanitizer makes hashing
// many times slower, so a smaller file takes long enough there.
#if defined(__SANITIZE_THREAD__)
constexpr int64_t kLargeStaleFileMiB = 32;
#else
constexpr int64_t kLargeStaleFileMiB = 512;
#endif

using platform::nativePath;
using testing_support::bodyOf;
using testing_support::md5Of;
using testing_support::readFile;
using testing_support::writeFile;

// The shown fatal dialog (a window titled "提示" holding `message`), or null.
Fl_Window* findFatalDialog(const std::string& message) {
    for (Fl_Window* window = Fl::first_window(); window; window = Fl::next_window(window)) {
        if (!window->label() || std::string(window->label()) != "提示") continue;
        for (int i = 0; i < window->children(); ++i) {
            const char* text = window->child(i)->label();
            if (text && message == text) return window;
        }
    }
    return nullptr;
}

class DownloadRunTest : public testing_support::DownloadRunFixture {
  protected:
    void TearDown() override {
        DownloadRunFixture::TearDown();
        platform::setFilesForTesting(platform::FilesFakes());
        platform::setFileHandlesForTesting(platform::FileHandleFakes());
    }

    // Serves `body` at /files/<name> and announces it as packet `index` of version 1.0, with
    // `md5` as its digest when given.
    PacketPtr addPacket(int index, const std::string& name, const std::string& body,
                        const std::string* md5 = nullptr) {
        PacketPtr packet = servedPacket(name, body);
        if (md5) packet->md5 = *md5;
        announce(index, packet);
        return packet;
    }

    // The packet `key` of the current download state is waiting to be started (again).
    bool isWaiting(const std::string& key) const {
        DownloadState* state = downloadState();
        return state && state->packets().is(key, PacketStatus::Waiting);
    }

    static constexpr const char* kFailedMessage = "部分文件下载失败，请重启下载器：重新下载）";
};

TEST_F(DownloadRunTest, FinalFilesAlreadyPresentLaunchWithoutAnyRequest) {
    std::string a = bodyOf(3000, 1), b = bodyOf(5000, 2);
    addPacket(0, "a.bin", a);
    addPacket(1, "b.bin", b);
    writeFile(finalPath("a.bin"), a);
    writeFile(finalPath("b.bin"), b);
    enterState();
    std::shared_ptr<const PacketTable> packets = downloadState()->packetTable();

    controller_->postEvent(kStartEvent);

    ASSERT_TRUE(pumpUntil([&] { return launched(); }));
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_EQ(packets->entries().size(), 2u);
    EXPECT_EQ(packets->count(PacketStatus::Done), 2u);
    EXPECT_EQ(readFile(finalPath("a.bin")), a);
}

// The run downloads into the default folder, made by the run itself as on a first start, and
// its Chinese name reaches the file system whole on every build: found by listing the directories
// from the Windows directory down (no path built from the program's texts), the folder is
// BMGame/石沼传说 and holds the packets' files and nothing else.
TEST_F(DownloadRunTest, PacketsLandInTheDefaultFolderUnderItsChineseName) {
    const std::string a = bodyOf(3000, 51), b = bodyOf(70000, 52);
    addPacket(0, "a.bin", a);
    addPacket(1, "b.bin", b);
    fs::remove_all(nativePath(folder_));
    start();
    ASSERT_TRUE(pumpUntil([&] { return launched(); }));

    // The entries of `folder` by name (as the program's path texts) with their paths.
    auto entriesOf = [](const fs::path& folder) {
        std::map<std::string, fs::path> entries;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            entries[entry.path().filename().u8string()] = entry.path();
        }
        return entries;
    };
    const auto top = entriesOf(nativePath(windowsDirectory()));
    ASSERT_EQ(top.count("BMGame"), 1u);
    const auto games = entriesOf(top.at("BMGame"));
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games.begin()->first, utf8ToAnsi("石沼传说"));
    const auto files = entriesOf(games.begin()->second);
    ASSERT_EQ(files.size(), 2u);
    ASSERT_EQ(files.count("a.bin") + files.count("b.bin"), 2u);
    for (const auto& [name, body] : {std::pair{"a.bin", a}, std::pair{"b.bin", b}}) {
        std::ifstream file(files.at(name), std::ios::binary);
        std::stringstream content;
        content << file.rdbuf();
        EXPECT_TRUE(content.str() == body) << name;
    }
    EXPECT_TRUE(warnings_.empty());
}

TEST_F(DownloadRunTest, MismatchingFinalFileIsDeletedBeforeItsDownload) {
    std::string body = bodyOf(40000, 3);
    addPacket(0, "a.bin", body);
    writeFile(finalPath("a.bin"), "stale content");
    server_.stall("/files/a.bin", std::chrono::milliseconds(300));
    enterState();

    controller_->postEvent(kStartEvent);
    // The download is asked for only once the stale file is gone (and it stalls long enough to
    // see that).
    ASSERT_TRUE(pumpUntil([&] { return !server_.requestsFor("/files/a.bin").empty(); }));
    EXPECT_FALSE(fs::exists(nativePath(finalPath("a.bin"))));

    ASSERT_TRUE(pumpUntil([&] { return launched(); }));
    EXPECT_EQ(readFile(finalPath("a.bin")), body);
    EXPECT_FALSE(fs::exists(nativePath(partialPath(0, "a.bin"))));
}

TEST_F(DownloadRunTest, TheUiThreadRunsItsLoopWhileALargeFinalFileIsChecked) {
    MainWindow window;
    controller_->setMainWindow(&window);
    auto verifyLine = [&] {
        Fl_Box* label = window.verifyLabel();
        return label && label->label() ? std::string(label->label()) : std::string();
    };
    std::string body = bodyOf(4000, 30);
    addPacket(0, "a.bin", body);
    // A large stale final file that costs nothing on disk: reading it takes a while.
    const int64_t staleSize = kLargeStaleFileMiB << 20;
    {
        std::ofstream stale(nativePath(finalPath("a.bin")), std::ios::binary);
        stale.seekp(staleSize - 1);
        stale.put('x');
    }
    ASSERT_EQ(static_cast<int64_t>(fs::file_size(nativePath(finalPath("a.bin")))), staleSize);
    enterState();

    controller_->postEvent(kStartEvent);
    // The start returns at once; once the files were looked at, the verifying line names the
    // file under check.
    ASSERT_TRUE(pumpUntil(
        [&] { return verifyLine() == "正在校验文件..." + ansiToUtf8(finalPath("a.bin")); }));
    bool ran = false;
    bool fileStillThere = false;
    network::HttpClient::getInstance()->postToUiThread([&] {
        ran = true;
        fileStillThere = fs::exists(nativePath(finalPath("a.bin")));
    });
    ASSERT_TRUE(pumpUntil([&] { return ran; }));
    // The task ran before the check of the stale file was over (it is deleted then).
    EXPECT_TRUE(fileStillThere);
    EXPECT_TRUE(server_.requests().empty());

    ASSERT_TRUE(pumpUntil([&] { return launched(); }, std::chrono::seconds(60)));
    EXPECT_EQ(readFile(finalPath("a.bin")), body);
    EXPECT_EQ(verifyLine(), "");
    EXPECT_TRUE(warnings_.empty());
}

TEST_F(DownloadRunTest, ACheckEndingAfterAPauseChangesNothing) {
    MainWindow window;
    controller_->setMainWindow(&window);
    auto verifyLine = [&] {
        Fl_Box* label = window.verifyLabel();
        return label && label->label() ? std::string(label->label()) : std::string();
    };
    std::string body = bodyOf(4000, 31);
    PacketPtr packet = addPacket(0, "a.bin", body);
    // A large stale final file that costs nothing on disk: its check lasts while it is watched.
    {
        std::ofstream stale(nativePath(finalPath("a.bin")), std::ios::binary);
        stale.seekp((kLargeStaleFileMiB << 20) - 1);
        stale.put('x');
    }
    enterState();

    controller_->postEvent(kStartEvent);
    ASSERT_TRUE(pumpUntil([&] { return verifyLine() != ""; }));
    controller_->pauseAllDownloads();
    // The pause cut the check: the line no longer names the file.
    EXPECT_EQ(verifyLine(), "");
    EXPECT_TRUE(isWaiting(partialPath(0, "a.bin")));
    // The check's worker may already have found the file differing and removed it to make room
    // (a pause cannot stop a thread mid-way); it is never anything but the stale file or gone.
    if (fs::exists(nativePath(finalPath("a.bin")))) {
        EXPECT_EQ(static_cast<int64_t>(fs::file_size(nativePath(finalPath("a.bin")))),
                  kLargeStaleFileMiB << 20);
    }
    ASSERT_NE(downloadState(), nullptr);

    // Continue checks the file again; the result of the check cut by the pause (dropped with the
    // task queue or arriving late) starts nothing of its own: one download, one booking.
    network::setDownloadsStopped(false);
    controller_->postEvent(kStartEvent);
    ASSERT_TRUE(pumpUntil([&] { return launched(); }));
    EXPECT_EQ(server_.requestsFor("/files/a.bin").size(), 1u);
    EXPECT_EQ(readFile(finalPath("a.bin")), body);
}

TEST_F(DownloadRunTest, CutConnectionResumesFromThePartialFileWithoutCounting) {
    MainWindow window;
    controller_->setMainWindow(&window);
    std::string body = bodyOf(300000, 4);
    PacketPtr packet = addPacket(0, "a.bin", body);
    server_.cutAfter("/files/a.bin", 100000, 1);
    enterState();

    controller_->postEvent(kStartEvent);
    std::string shownWhileReconnecting;
    ASSERT_TRUE(pumpUntil([&] {
        if (window.speedLabel() && window.speedLabel()->label() &&
            std::string(window.speedLabel()->label()) == "正在重新连接...") {
            shownWhileReconnecting = window.speedLabel()->label();
        }
        return launched();
    }));

    auto requests = server_.requestsFor("/files/a.bin");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].range, "");
    EXPECT_EQ(requests[1].range, "bytes=100000-");
    EXPECT_EQ(packet->retries, 0);
    EXPECT_EQ(shownWhileReconnecting, "正在重新连接...");
    EXPECT_EQ(readFile(finalPath("a.bin")), body);
    EXPECT_TRUE(warnings_.empty());
}

TEST_F(DownloadRunTest, TheReconnectWaitIsATimerOfTheUiLoopNotASleepOnIt) {
    MainWindow window;
    controller_->setMainWindow(&window);
    std::string body = bodyOf(3000000, 24);
    addPacket(0, "a.bin", body);
    server_.cutAfter("/files/a.bin", 100000, 1);
    enterState();

    controller_->postEvent(kStartEvent);
    ASSERT_TRUE(pumpUntil([&] {
        return window.speedLabel() && window.speedLabel()->label() &&
               std::string(window.speedLabel()->label()) == "正在重新连接...";
    }));
    // The UI thread is now held for longer than the reconnect wait (1 s). A wait that is a timer
    // of the loop cannot start the next attempt while the loop does not turn; a wait that slept
    // on the UI thread would have started it before the label could be seen here. Unlike a bound
    // on how long a turn takes, this holds on a machine of any speed.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(server_.requestsFor("/files/a.bin").size(), 1u);

    ASSERT_TRUE(pumpUntil([&] { return launched(); }));
    EXPECT_EQ(server_.requestsFor("/files/a.bin").size(), 2u);
    EXPECT_EQ(readFile(finalPath("a.bin")), body);
}

TEST_F(DownloadRunTest, PartialFileOfThePacketsSizeOrMoreIsSettledWithoutARangeRequest) {
    // The process ended between a packet's last byte and its booking (or the file grew past the
    // packet): asking for the range after its end would only earn 416 answers.
    const std::string body = bodyOf(6000, 17);
    struct Case {
        const char* name;
        std::string partial;
        std::vector<std::string> expectedRanges;  // one entry per request of the packet
    };
    const Case cases[] = {
        {"complete and matching", body, {}},
        {"complete but different", bodyOf(6000, 18), {""}},
        {"larger than the packet", body + "surplus", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller_->resetForTesting();
        controller_->setManifestVersion("1.0");
        server_.clearRequests();
        fs::remove(nativePath(finalPath("a.bin")));
        addPacket(0, "a.bin", body);
        writeFile(partialPath(0, "a.bin"), c.partial);
        enterState();

        controller_->postEvent(kStartEvent);
        ASSERT_TRUE(pumpUntil([&] { return launched(); }));

        std::vector<std::string> ranges;
        for (const auto& request : server_.requestsFor("/files/a.bin")) {
            ranges.push_back(request.range);
        }
        EXPECT_EQ(ranges, c.expectedRanges);
        EXPECT_EQ(readFile(finalPath("a.bin")), body);
        EXPECT_FALSE(fs::exists(nativePath(partialPath(0, "a.bin"))));
        EXPECT_TRUE(warnings_.empty());
    }
}

TEST_F(DownloadRunTest, AStalledOrShortAnswerResumesAfterTheBytesItBrought) {
    struct Case {
        const char* name;
        std::function<void(testing_support::TestServer&)> script;
        int32_t retries;  // a stall is a lost connection; a short success is a counted attempt
    };
    const Case cases[] = {
        // Silent for a minute after 100000 bytes: the watchdog (1 s here) cuts it.
        {"stalled",
         [](testing_support::TestServer& s) {
             s.stall("/files/a.bin", std::chrono::seconds(60), 100000, 1);
         },
         0},
        // A success answer without a length that ends after 100000 bytes out of 300000. (One
        // whose length is not the packet's size is refused before a byte is written.)
        {"short 200",
         [](testing_support::TestServer& s) {
             s.sendChunked("/files/a.bin");
             s.endEarly("/files/a.bin", 100000);
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        network::TransferLimits limits;
        limits.stallSeconds = 1;
        network::HttpClient::setTransferLimits(limits);
        network::HttpClient::destroyInstance();
        controller_->resetForTesting();
        controller_->setManifestVersion("1.0");
        controller_->setInstallerFileName("setup.exe");
        fs::remove(nativePath(finalPath("a.bin")));
        server_.clearRequests();
        const std::string body = bodyOf(300000, 40);
        PacketPtr packet = addPacket(0, "a.bin", body);
        c.script(server_);
        enterState();
        controller_->postEvent(kStartEvent);
        ASSERT_TRUE(pumpUntil([&] { return launched(); }));
        network::HttpClient::setTransferLimits(network::TransferLimits());
        const auto requests = server_.requestsFor("/files/a.bin");
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].range, "bytes=100000-");
        EXPECT_EQ(packet->retries, c.retries);
        EXPECT_EQ(readFile(finalPath("a.bin")), body);
        EXPECT_TRUE(warnings_.empty());
    }
}

TEST_F(DownloadRunTest, ARangeFromTheWrongPlaceIsCountedAndNeverAppended) {
    const std::string body = bodyOf(300000, 41);
    PacketPtr packet = addPacket(0, "a.bin", body);
    writeFile(partialPath(0, "a.bin"), body.substr(0, 100000));
    server_.shiftRanges("/files/a.bin", 4096);
    enterState();

    controller_->postEvent(kStartEvent);
    ASSERT_TRUE(pumpUntil([&] { return !warnings_.empty(); }));
    EXPECT_EQ(server_.requestsFor("/files/a.bin").size(), 9u);
    EXPECT_EQ(warnings_,
              std::vector<std::string>{"下载失败，请检查网络（或者重新下载），错误码：-9995"});
    EXPECT_TRUE(readFile(partialPath(0, "a.bin")) == body.substr(0, 100000));
    EXPECT_FALSE(fs::exists(nativePath(finalPath("a.bin"))));
    EXPECT_FALSE(launched());
}

TEST_F(DownloadRunTest, NineNotFoundAnswersReportOnceAndContinueTriesOnceMore) {
    PacketPtr packet = addPacket(0, "a.bin", bodyOf(1000, 5));
    server_.failNext("/files/a.bin", 404, 10);
    enterState();

    controller_->postEvent(kStartEvent);
    ASSERT_TRUE(pumpUntil([&] { return !warnings_.empty(); }));
    pumpFor(std::chrono::milliseconds(300));
    const std::string message = "服务不可用，请联系客服，错误码：404";
    EXPECT_EQ(server_.requestsFor("/files/a.bin").size(), 9u);
    EXPECT_EQ(warnings_, std::vector<std::string>{message});
    ASSERT_NE(downloadState(), nullptr);
    EXPECT_FALSE(downloadState()->running());
    EXPECT_TRUE(isWaiting(partialPath(0, "a.bin")));

    // Continue: one more attempt, answered with the tenth 404, reported again.
    network::setDownloadsStopped(false);
    controller_->postEvent(kStartEvent);
    ASSERT_TRUE(pumpUntil([&] { return warnings_.size() == 2; }));
    pumpFor(std::chrono::milliseconds(300));
    EXPECT_EQ(server_.requestsFor("/files/a.bin").size(), 10u);
    EXPECT_EQ(warnings_, (std::vector<std::string>{message, message}));
    EXPECT_FALSE(launched());
}

TEST_F(DownloadRunTest, ErrorPagesDoNotSpoilThePartialFile) {
    // The server's error page is not part of the file: every attempt resumes from the bytes the
    // partial file held before it.
    struct Case {
        size_t partialBytes;
        std::string expectedRange;
    };
    const Case cases[] = {{0, ""}, {1200, "bytes=1200-"}};
    for (const Case& c : cases) {
        controller_->resetForTesting();
        controller_->setManifestVersion("1.0");
        server_.clearRequests();
        fs::remove(nativePath(finalPath("a.bin")));
        std::string body = bodyOf(5000, 14);
        addPacket(0, "a.bin", body);
        writeFile(partialPath(0, "a.bin"), body.substr(0, c.partialBytes));
        server_.failNext("/files/a.bin", 503, 3);
        enterState();

        controller_->postEvent(kStartEvent);
        ASSERT_TRUE(pumpUntil([&] { return launched(); }));

        auto requests = server_.requestsFor("/files/a.bin");
        EXPECT_EQ(requests.size(), 4u);
        for (const auto& request : requests) EXPECT_EQ(request.range, c.expectedRange);
        EXPECT_EQ(readFile(finalPath("a.bin")), body);
        EXPECT_TRUE(warnings_.empty());
    }
}

TEST_F(DownloadRunTest, NineRangeRefusalsDeleteThePartialFileAndResetThePacket) {
    std::string body = bodyOf(2000, 6);
    PacketPtr packet = addPacket(0, "a.bin", body);
    writeFile(partialPath(0, "a.bin"), body.substr(0, 500));
    packet->remaining = 1500;
    server_.failNext("/files/a.bin", 416, 9);
    enterState();

    controller_->postEvent(kStartEvent);
    ASSERT_TRUE(pumpUntil([&] { return !warnings_.empty(); }));
    EXPECT_EQ(warnings_, std::vector<std::string>{"文件解析失败，请重新下载（a.bin）"});
    // Removed on the packet's file sequence.
    EXPECT_TRUE(pumpUntil([&] { return !fs::exists(nativePath(partialPath(0, "a.bin"))); }));
    EXPECT_EQ(packet->remaining, packet->size);
    EXPECT_EQ(server_.requestsFor("/files/a.bin").size(), 9u);

    // The continue button starts the packet over from its first byte.
    network::setDownloadsStopped(false);
    controller_->postEvent(kStartEvent);
    ASSERT_TRUE(pumpUntil([&] { return launched(); }));
    EXPECT_EQ(server_.requestsFor("/files/a.bin").back().range, "");
    EXPECT_EQ(readFile(finalPath("a.bin")), body);
}

TEST_F(DownloadRunTest, UnopenablePartialFilePausesWithTheWriteMessageAtOnce) {
    // Download folders in which nothing can be created.
    writeFile(root_.path() + "/blocker", "x");
    std::vector<std::string> folders = {root_.path() + "/blocker/folder"};  // below a regular file
#ifdef ORV_TEST_MISSING_DRIVE
    folders.push_back(ORV_TEST_MISSING_DRIVE "BMGame");  // on a drive letter nothing is mapped to
#endif
    fs::create_directories(nativePath(downloadTempFolder()));
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        controller_->resetForTesting();
        controller_->setManifestVersion("1.0");
        controller_->setInstallerFileName("setup.exe");
        warnings_.clear();
        saveDownloadFolder(folder);
        folder_ = downloadFolder();
        PacketPtr packet = addPacket(0, "a.bin", bodyOf(100, 7));
        enterState();

        controller_->postEvent(kStartEvent);

        // Without a retry, once the files were looked at.
        EXPECT_TRUE(pumpUntil([&] { return !warnings_.empty(); }));
        EXPECT_EQ(warnings_, std::vector<std::string>{writeFailedMessage()});
        EXPECT_EQ(packet->retries, 0);
        ASSERT_NE(downloadState(), nullptr);
        EXPECT_FALSE(downloadState()->running());
        EXPECT_TRUE(server_.requests().empty());
    }
}

// A folder stands where the finished packet's file goes, so the partial file cannot be renamed:
// the run pauses with the write message and keeps every byte it fetched; once the folder is
// gone, continue completes the packet from the partial file without another request.
TEST_F(DownloadRunTest, AFinishedFileThatCannotTakeItsNameKeepsItsBytesAndPauses) {
    MainWindow window;
    controller_->setMainWindow(&window);
    const std::string body = bodyOf(200000, 42);
    PacketPtr packet = addPacket(0, "a.bin", body);
    fs::create_directories(nativePath(finalPath("a.bin")));
    writeFile(joinPath(finalPath("a.bin"), "inside"), "the player's own file");
    enterState();

    controller_->postEvent(kStartEvent);
    ASSERT_TRUE(pumpUntil([&] { return !warnings_.empty(); }));
    pumpFor(std::chrono::milliseconds(300));
    EXPECT_EQ(warnings_, std::vector<std::string>{writeFailedMessage()});
    EXPECT_EQ(server_.requestsFor("/files/a.bin").size(), 1u);
    EXPECT_EQ(readFile(partialPath(0, "a.bin")), body);
    EXPECT_EQ(readFile(joinPath(finalPath("a.bin"), "inside")), "the player's own file");
    EXPECT_EQ(packet->retries, 0);
    ASSERT_NE(downloadState(), nullptr);
    EXPECT_FALSE(downloadState()->running());
    EXPECT_TRUE(isWaiting(partialPath(0, "a.bin")));
    EXPECT_EQ(findFatalDialog(kFailedMessage), nullptr);

    fs::remove_all(nativePath(finalPath("a.bin")));
    network::setDownloadsStopped(false);
    controller_->postEvent(kStartEvent);
    ASSERT_TRUE(pumpUntil([&] { return launched(); }));
    EXPECT_EQ(server_.requestsFor("/files/a.bin").size(), 1u);
    EXPECT_EQ(readFile(finalPath("a.bin")), body);
    EXPECT_FALSE(fs::exists(nativePath(partialPath(0, "a.bin"))));
    EXPECT_EQ(warnings_.size(), 1u);
    controller_->setMainWindow(nullptr);
}

TEST_F(DownloadRunTest, NamesThatWouldLeaveTheFolderAreNeverUsedAsPaths) {
    std::string body = bodyOf(100, 16);
    server_.serve("/files/evil.bin", body);
    auto packet = std::make_shared<UpdatePacketInfo>();
    packet->size = 100;
    packet->remaining = 100;
    packet->addr = server_.url("/files/evil.bin");
    packet->md5 = md5Of(body);
    packet->name = "../evil.bin";
    controller_->addPendingPacket("1.0_p0.x/../../evil.bin.crdownload", packet);
    writeFile(joinPath(folder_, "../evil.bin"), body);  // would pass as already present
    enterState();

    controller_->postEvent(kStartEvent);

    EXPECT_TRUE(pumpUntil([&] { return !warnings_.empty(); }));
    EXPECT_FALSE(launched());
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_EQ(readFile(joinPath(folder_, "../evil.bin")), body);  // neither verified nor deleted
    EXPECT_FALSE(fs::exists(nativePath(joinPath(folder_, "../evil.bin.crdownload"))));
    EXPECT_EQ(warnings_,
              std::vector<std::string>{"下载失败，请检查网络（或者重新下载），错误码：-9999"});
}

TEST_F(DownloadRunTest, DigestThatNeverMatchesEndsInTheFatalDialog) {
    std::string body = bodyOf(1000, 8);
    std::string emptyDigest;
    std::string other = bodyOf(700, 9);
    addPacket(0, "a.bin", body, &emptyDigest);
    addPacket(1, "b.bin", other);
    enterState();

    controller_->postEvent(kStartEvent);
    ASSERT_TRUE(pumpUntil([&] { return findFatalDialog(kFailedMessage) != nullptr; }));

    EXPECT_EQ(server_.requestsFor("/files/a.bin").size(), 9u);
    EXPECT_EQ(readFile(finalPath("a.bin")), body);   // the last download keeps its final name
    EXPECT_EQ(readFile(finalPath("b.bin")), other);  // the other packet still completes
    ASSERT_NE(downloadState(), nullptr);
    EXPECT_TRUE(downloadState()->packets().is(partialPath(0, "a.bin"), PacketStatus::GivenUp));
    EXPECT_FALSE(launched());
    EXPECT_TRUE(warnings_.empty());
}

TEST_F(DownloadRunTest, InstallerPacketDownloadsLast) {
    struct Case {
        std::vector<std::string> names;  // in manifest order
        std::vector<std::string> expectedOrder;
    };
    const Case cases[] = {
        {{"a.bin", "setup.exe", "z.bin"}, {"a.bin", "z.bin", "setup.exe"}},
        {{"setup.exe", "m.bin"}, {"m.bin", "setup.exe"}},
        {{"a.bin", "b.bin", "setup.exe"}, {"a.bin", "b.bin", "setup.exe"}},
    };
    for (const Case& c : cases) {
        controller_->resetForTesting();
        controller_->setManifestVersion("1.0");
        controller_->setInstallerFileName("setup.exe");
        server_.clearRequests();
        for (size_t i = 0; i < c.names.size(); ++i) {
            fs::remove(nativePath(finalPath(c.names[i])));
            addPacket(static_cast<int>(i), c.names[i], bodyOf(2000 + i, static_cast<unsigned>(i)));
        }
        enterState();
        controller_->postEvent(kStartEvent);
        ASSERT_TRUE(pumpUntil([&] { return launched(); }));
        std::vector<std::string> order;
        for (const auto& request : server_.requests()) order.push_back(request.path.substr(7));
        EXPECT_EQ(order, c.expectedOrder);
    }
}

TEST_F(DownloadRunTest, PauseThenContinueCompletesTheRelease) {
    std::string a = bodyOf(400000, 10), b = bodyOf(3000, 11);
    addPacket(0, "a.bin", a);
    addPacket(1, "b.bin", b);
    // The first transfer of a.bin stops for a while half-way, so the pause catches it running.
    server_.stall("/files/a.bin", std::chrono::milliseconds(1500), 200000, 1);
    enterState();

    controller_->postEvent(kStartEvent);
    ASSERT_TRUE(pumpUntil([&] { return server_.requestsFor("/files/a.bin").size() == 1; }));
    pumpFor(std::chrono::milliseconds(300));
    controller_->pauseAllDownloads();
    EXPECT_TRUE(isWaiting(partialPath(0, "a.bin")));

    network::setDownloadsStopped(false);
    controller_->postEvent(kStartEvent);
    ASSERT_TRUE(pumpUntil([&] { return launched(); }));
    EXPECT_EQ(readFile(finalPath("a.bin")), a);
    EXPECT_EQ(readFile(finalPath("b.bin")), b);
    EXPECT_TRUE(warnings_.empty());
}

TEST_F(DownloadRunTest, ATransferCutByPauseLeavesThePausedLookAndWaitsForContinue) {
    MainWindow window;
    controller_->setMainWindow(&window);
    std::string a = bodyOf(400000, 16);
    addPacket(0, "a.bin", a);
    server_.stall("/files/a.bin", std::chrono::milliseconds(1200), 200000, 1);
    enterState();

    controller_->postEvent(kStartEvent);
    ASSERT_TRUE(pumpUntil([&] { return server_.requestsFor("/files/a.bin").size() == 1; }));
    pumpFor(std::chrono::milliseconds(300));
    window.showPausedWithMessage(false, "");
    controller_->pauseAllDownloads();
    // The cut transfer's completion arrives once the stall ends; it must not pose as a
    // reconnect, nor ask again while paused.
    pumpFor(std::chrono::milliseconds(2000));
    ASSERT_NE(window.speedLabel(), nullptr);
    EXPECT_STREQ(window.speedLabel()->label(), "暂停中");
    EXPECT_EQ(server_.requestsFor("/files/a.bin").size(), 1u);

    network::setDownloadsStopped(false);
    controller_->postEvent(kStartEvent);
    ASSERT_TRUE(pumpUntil([&] { return launched(); }));
    EXPECT_EQ(readFile(finalPath("a.bin")), a);
    controller_->setMainWindow(nullptr);
}

TEST_F(DownloadRunTest, AResumeAnsweredWithTheWholeFileStartsThePacketOver) {
    // Some servers and caches answer a range request with 200 and the whole file.
    std::string body = bodyOf(50000, 19);
    addPacket(0, "a.bin", body);
    writeFile(partialPath(0, "a.bin"), body.substr(0, 20000));
    server_.ignoreRanges("/files/a.bin");
    enterState();

    controller_->postEvent(kStartEvent);
    ASSERT_TRUE(pumpUntil([&] { return launched(); }));

    auto requests = server_.requestsFor("/files/a.bin");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].range, "bytes=20000-");
    EXPECT_EQ(readFile(finalPath("a.bin")), body);
    EXPECT_TRUE(warnings_.empty());
}

TEST_F(DownloadRunTest, AFullDiskPausesWithItsMessageKeepsTheBytesAndContinueResumes) {
    MainWindow window;
    controller_->setMainWindow(&window);
    std::string body = bodyOf(300000, 20);
    PacketPtr packet = addPacket(0, "a.bin", body);
    // Every write to the partial file fails with no space, as on a full volume. (No regular
    // file can be made one, so the file handles' seam fails the writes.)
    platform::FileHandleFakes full;
    full.failWritesWith = ENOSPC;
    platform::setFileHandlesForTesting(full);
    enterState();

    controller_->postEvent(kStartEvent);
    ASSERT_TRUE(pumpUntil([&] { return !warnings_.empty(); }));
    pumpFor(std::chrono::milliseconds(1500));
    EXPECT_EQ(warnings_,
              std::vector<std::string>{"磁盘剩余空间不足，请确保该磁盘有足够的剩余空间"});
    EXPECT_EQ(server_.requestsFor("/files/a.bin").size(), 1u);  // no reconnection loop
    ASSERT_NE(downloadState(), nullptr);
    EXPECT_FALSE(downloadState()->running());
    EXPECT_TRUE(isWaiting(partialPath(0, "a.bin")));
    EXPECT_EQ(packet->retries, 0);
    ASSERT_NE(window.speedLabel(), nullptr);
    EXPECT_STREQ(window.speedLabel()->label(), "暂停中");

    // Space is freed (the partial file is an ordinary file holding what was written before),
    // and continue resumes from there.
    platform::setFileHandlesForTesting(platform::FileHandleFakes());
    writeFile(partialPath(0, "a.bin"), body.substr(0, 1000));
    network::setDownloadsStopped(false);
    controller_->postEvent(kStartEvent);
    ASSERT_TRUE(pumpUntil([&] { return launched(); }));
    EXPECT_EQ(server_.requestsFor("/files/a.bin").back().range, "bytes=1000-");
    EXPECT_EQ(readFile(finalPath("a.bin")), body);
    EXPECT_EQ(warnings_.size(), 1u);
    controller_->setMainWindow(nullptr);
}

// Game packets are several GiB. A packet past 4 GiB resumed from a partial file past 4 GiB: the
// Range names an offset beyond 32 bits, the bytes on disk and the resumed tail make one digest,
// and the packet verifies. The partial file is sparse and the server makes its zeros as it
// sends them, so nothing of the size is held in memory or on disk.
TEST_F(DownloadRunTest, APacketPastFourGibibytesResumesPastTheMarkAndVerifies) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Hashing the 4 GiB on disk takes about a minute with the sanitizers' checks; the plain
    // build runs it.
    GTEST_SKIP() << "4 GiB resume runs in the plain build only";
#else
    constexpr int64_t kMib = 1024 * 1024;
    constexpr int64_t kGib = 1024 * kMib;
    constexpr int64_t kSize = 4 * kGib + 4 * kMib;
    constexpr int64_t kOnDisk = 4 * kGib + 1 * kMib;
    // md5sum of kSize zero bytes (head -c 4299161600 /dev/zero | md5sum).
    const std::string kZerosMd5 = "9ea3e7f5fffa2858f002115c4901e178";
    server_.serveZeros("/files/big.pak", kSize);
    auto packet = std::make_shared<UpdatePacketInfo>();
    packet->size = kSize;
    packet->remaining = kSize;
    packet->addr = server_.url("/files/big.pak");
    packet->md5 = kZerosMd5;
    packet->name = "big.pak";
    controller_->addPendingPacket(pendingKey(0, "big.pak"), packet);
    const std::string partial = partialPath(0, "big.pak");
    writeFile(partial, "");
    // Through the platform seam: std::filesystem::resize_file goes through mingw-w64's
    // ftruncate64, which refuses this size in the 32-bit Windows program ("File too large").
    ASSERT_TRUE(platform::truncateFile(partial, kOnDisk));
    enterState();

    controller_->postEvent(kStartEvent);

    ASSERT_TRUE(
        pumpUntil([&] { return launched() || !warnings_.empty(); }, std::chrono::minutes(10)));
    EXPECT_EQ(warnings_, std::vector<std::string>{});
    EXPECT_TRUE(launched());
    const auto requests = server_.requestsFor("/files/big.pak");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].range, "bytes=" + std::to_string(kOnDisk) + "-");
    EXPECT_EQ(platform::fileSize(finalPath("big.pak")), kSize);
    EXPECT_FALSE(platform::pathExists(partial));
#endif
}

TEST_F(DownloadRunTest, AFailedWritePausesWithAMessageOfItsOwnAndNoRetry) {
    struct Case {
        long code;
        std::string expectedMessage;
    };
    const Case cases[] = {
        {network::kNoSpaceCode, "磁盘剩余空间不足，请确保该磁盘有足够的剩余空间"},
        {network::kWriteFailedCode, writeFailedMessage()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        controller_->resetForTesting();
        controller_->setManifestVersion("1.0");
        warnings_.clear();
        server_.clearRequests();
        PacketPtr packet = addPacket(0, "a.bin", bodyOf(5000, 21));
        writeFile(partialPath(0, "a.bin"), "kept");
        enterState();
        // Started as by the start event, then the transfer's completion reports the failure.
        downloadState()->packets().add(partialPath(0, "a.bin"), packet);
        downloadState()->packets().setStatus(partialPath(0, "a.bin"), PacketStatus::InFlight);
        controller_->pendingPackets().clear();

        EXPECT_EQ(downloadState()->onDownloadDone("UPDATE_PACKET", partialPath(0, "a.bin"), false,
                                                  c.code),
                  nullptr);
        EXPECT_EQ(warnings_, std::vector<std::string>{c.expectedMessage});
        EXPECT_TRUE(isWaiting(partialPath(0, "a.bin")));
        EXPECT_EQ(packet->retries, 0);
        EXPECT_FALSE(downloadState()->running());
        EXPECT_TRUE(server_.requests().empty());
        EXPECT_EQ(readFile(partialPath(0, "a.bin")), "kept");
    }
}

TEST_F(DownloadRunTest, ALateCompletionOfAnEarlierTransferChangesNothing) {
    MainWindow window;
    controller_->setMainWindow(&window);
    std::string a = bodyOf(1000000, 22);
    const PacketPtr packet = addPacket(0, "a.bin", a);
    // Both transfers stop for a while after 200000 bytes of their answer: the first one ends
    // (cut by the pause) while the second, started by continue, is still running.
    server_.stall("/files/a.bin", std::chrono::milliseconds(2500), 200000, 2);
    enterState();

    controller_->postEvent(kStartEvent);
    ASSERT_TRUE(pumpUntil([&] { return server_.requestsFor("/files/a.bin").size() == 1; }));
    // The pause comes once the first answer's 200000 bytes are in (the progress shows them),
    // during its stall, however slow the machine.
    ASSERT_TRUE(pumpUntil([&] {
        return packet->remaining <= static_cast<int64_t>(a.size()) - 200000;
    }));
    controller_->pauseAllDownloads();
    network::setDownloadsStopped(false);
    controller_->postEvent(kStartEvent);

    bool reconnectShown = false;
    ASSERT_TRUE(pumpUntil([&] {
        const char* text = window.speedLabel() ? window.speedLabel()->label() : nullptr;
        if (text && std::string(text) == "正在重新连接...") reconnectShown = true;
        return launched();
    }));
    EXPECT_FALSE(reconnectShown);
    auto requests = server_.requestsFor("/files/a.bin");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].range, "bytes=200000-");
    EXPECT_EQ(readFile(finalPath("a.bin")), a);
    EXPECT_TRUE(warnings_.empty());
    controller_->setMainWindow(nullptr);
}

TEST_F(DownloadRunTest, AStreamWithoutLengthNeverShowsMoreThanTheWhole) {
    MainWindow window;
    controller_->setMainWindow(&window);
    std::string body = bodyOf(300000, 23);
    addPacket(0, "a.bin", body);
    writeFile(partialPath(0, "a.bin"), body.substr(0, 50000));
    server_.sendChunked("/files/a.bin");
    // Long enough for progress reports while the body streams.
    server_.stall("/files/a.bin", std::chrono::milliseconds(2200), 100000, 1);
    enterState();

    controller_->postEvent(kStartEvent);
    std::vector<std::string> percents;
    ASSERT_TRUE(pumpUntil([&] {
        const char* text = window.percentLabel() ? window.percentLabel()->label() : nullptr;
        if (text && (percents.empty() || percents.back() != text)) percents.push_back(text);
        return launched();
    }));
    EXPECT_EQ(readFile(finalPath("a.bin")), body);
    ASSERT_FALSE(percents.empty());
    for (const std::string& percent : percents) EXPECT_LE(std::stod(percent), 100.0) << percent;
    // 50000 bytes were on disk, then 100000 arrived before the stall: half of the packet.
    EXPECT_TRUE(std::find(percents.begin(), percents.end(), "50.00%") != percents.end())
        << ::testing::PrintToString(percents);
}

TEST_F(DownloadRunTest, AutoStartRunsTheStartActionOnEntering) {
    MainWindow window;  // its folder text is the download folder
    controller_->setMainWindow(&window);
    platform::setFreeSpaceForTesting([](const std::string&, int64_t& bytes) {
        bytes = int64_t(1) << 40;
        return true;
    });
    std::string body = bodyOf(3000, 15);
    addPacket(0, "a.bin", body);
    writeFile(finalPath("a.bin"), body);
    controller_->setAutoStart(true);

    // Entering starts the run, which finds the file in place, checks it off the UI thread and
    // moves on to the launch state.
    enterState();
    platform::setFreeSpaceForTesting(nullptr);

    ASSERT_TRUE(pumpUntil([&] { return launched(); }));
    EXPECT_FALSE(controller_->autoStart());
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(DownloadRunTest, OtherEventsDoNothing) {
    addPacket(0, "a.bin", bodyOf(100, 12));
    enterState();
    for (int event : {0, 2, -1}) {
        EXPECT_EQ(downloadState()->onEvent(static_cast<LauncherEvent>(event)), nullptr);
    }
    EXPECT_EQ(controller_->pendingPackets().size(), 1u);
    EXPECT_TRUE(downloadState()->packets().empty());
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(DownloadRunTest, LeavingRemovesOnlyTheLaunchersPartialFilesDirectlyInTheFolder) {
    writeFile(joinPath(folder_, "0.9_p0.old.bin.crdownload"), "old");
    writeFile(joinPath(folder_, "1.0_p3.x.crdownload"), "x");
    // A browser's unfinished downloads in the same folder.
    writeFile(joinPath(folder_, "Unconfirmed 4711.crdownload"), "browser");
    writeFile(joinPath(folder_, "client.zip.crdownload"), "browser");
    writeFile(joinPath(folder_, "keep.bin"), "keep");
    writeFile(joinPath(folder_, "keep.crdownload.txt"), "keep");
    fs::create_directories(nativePath(joinPath(folder_, "sub.crdownload")));
    writeFile(joinPath(joinPath(folder_, "sub.crdownload"), "inner.crdownload"), "inner");
    addPacket(0, "a.bin", bodyOf(100, 13));
    writeFile(finalPath("a.bin"), bodyOf(100, 13));
    enterState();

    controller_->postEvent(kStartEvent);  // already present: launches, leaving the state

    ASSERT_TRUE(pumpUntil([&] { return launched(); }));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(nativePath(folder_))) {
        left.push_back(entry.path().filename().u8string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Unconfirmed 4711.crdownload", "a.bin",
                                              "client.zip.crdownload", "keep.bin",
                                              "keep.crdownload.txt", "sub.crdownload"}));
    EXPECT_TRUE(
        fs::exists(nativePath(joinPath(joinPath(folder_, "sub.crdownload"), "inner.crdownload"))));
}

// A link in the place of a final file or a partial file is removed as a link and the packet is
// fetched into a regular file of its own; what the links pointed to is never written, cut or
// booked. (Before, the partial file's link was appended to, and a final file's link to a
// matching copy was booked as downloaded.)
TEST_F(DownloadRunTest, LinksInThePlaceOfPacketFilesAreRemovedNotFollowed) {
    const std::string a = bodyOf(30000, 21), b = bodyOf(20000, 22);
    addPacket(0, "a.bin", a);
    addPacket(1, "b.bin", b);
    // A matching copy elsewhere, linked in as the final file.
    const std::string elsewhere = root_.path() + "/elsewhere";
    fs::create_directories(nativePath(elsewhere));
    writeFile(elsewhere + "/a-copy", a);
    fs::create_symlink(nativePath(elsewhere + "/a-copy"), nativePath(finalPath("a.bin")));
    // A file of someone else's, linked in as the partial file: a resume would append to it.
    writeFile(elsewhere + "/victim", b.substr(0, 1000));
    fs::create_symlink(nativePath(elsewhere + "/victim"), nativePath(partialPath(1, "b.bin")));
    enterState();

    controller_->postEvent(kStartEvent);

    ASSERT_TRUE(pumpUntil([&] { return launched(); }));
    for (const std::string& name : {std::string("a.bin"), std::string("b.bin")}) {
        EXPECT_FALSE(fs::is_symlink(nativePath(finalPath(name)))) << name;
        EXPECT_TRUE(fs::is_regular_file(nativePath(finalPath(name)))) << name;
    }
    EXPECT_EQ(readFile(finalPath("a.bin")), a);
    EXPECT_EQ(readFile(finalPath("b.bin")), b);
    EXPECT_EQ(readFile(elsewhere + "/a-copy"), a);
    EXPECT_EQ(readFile(elsewhere + "/victim"), b.substr(0, 1000));
    // Both were fetched afresh, from their first byte.
    EXPECT_EQ(server_.requestsFor("/files/a.bin").size(), 1u);
    const std::vector<testing_support::RecordedRequest> bRequests =
        server_.requestsFor("/files/b.bin");
    ASSERT_EQ(bRequests.size(), 1u);
    EXPECT_TRUE(bRequests[0].range.empty() || bRequests[0].range == "bytes=0-")
        << bRequests[0].range;
}

// A partial file with a second name (a hard link to a file of someone else's) is never written
// through: its lease is refused, the run pauses with the write message before a byte is asked
// for, and the other name keeps its bytes. For a whole packet and for one in pieces.
TEST_F(DownloadRunTest, AHardLinkedPartialFileIsRefusedAndLeftAlone) {
    const std::string elsewhere = root_.path() + "/elsewhere";
    fs::create_directories(nativePath(elsewhere));
    struct Case {
        const char* name;
        bool pieces;
    };
    for (const Case& c : {Case{"whole.bin", false}, Case{"pieced.bin", true}}) {
        SCOPED_TRACE(c.name);
        controller_->resetForTesting();
        controller_->setManifestVersion("1.0");
        controller_->setInstallerFileName("setup.exe");
        warnings_.clear();
        const std::string body = bodyOf(300000, 23);
        PacketPtr packet = addPacket(0, c.name, body);
        if (c.pieces) {
            packet->pieceSize = 65536;
            for (size_t at = 0; at < body.size(); at += 65536) {
                packet->pieceMd5.push_back(md5Of(body.substr(at, 65536)));
            }
        }
        const std::string victim = elsewhere + "/" + c.name;
        writeFile(victim, body.substr(0, 1000) + "someone else's");
        fs::create_directories(nativePath(folder_));
        fs::create_hard_link(nativePath(victim), nativePath(partialPath(0, c.name)));
        enterState();

        controller_->postEvent(kStartEvent);
        ASSERT_TRUE(pumpUntil([&] { return !warnings_.empty(); }));

        EXPECT_EQ(warnings_, std::vector<std::string>{writeFailedMessage()});
        EXPECT_TRUE(server_.requestsFor(std::string("/files/") + c.name).empty());
        EXPECT_EQ(readFile(victim), body.substr(0, 1000) + "someone else's");
        ASSERT_NE(downloadState(), nullptr);
        EXPECT_FALSE(downloadState()->running());
    }
}

}  // namespace
