#include "update/init_state.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/launcher_controller.h"
#include "download/download_state.h"
#include "launch/launch_game_state.h"
#include "network/download_file.h"
#include "network/http_client.h"
#include "platform/code_page.h"
#include "platform/message_box.h"
#include "platform/text_conversion.h"
#include "tests/support/test_server.h"
#include "ui/bm_progress.h"
#include "ui/click_guard.h"
#include "ui/main_window.h"
#include "update/copy_file.h"
#include "update/manifest_url.h"
#include "update/windows_directory.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char kManifestPath[] = "/update_cfg/OrvDownload.json";
const char kPromptText[] = "发现新版本，是否更新下载新版本？\n\n(取消会继续下载旧版本)";

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs the UI thread's loop until `done` holds or `limit` passes; `onTurn` runs on every turn.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
              const std::function<void()>& onTurn = nullptr) {
    Clock::time_point deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        Fl::wait(0.05);
        network::HttpClient::getInstance()->runUiTasks();
        if (onTurn) onTurn();
    }
    return true;
}

// The messages of the fatal dialogs now shown ("提示" windows); the windows are closed.
std::vector<std::string> takeFatalMessages() {
    std::vector<Fl_Window*> dialogs;
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) {
        if (w->label() && std::string(w->label()) == "提示") dialogs.push_back(w);
    }
    std::vector<std::string> messages;
    for (Fl_Window* dialog : dialogs) {
        if (dialog->children() > 0 && dialog->child(0)->label()) {
            messages.push_back(dialog->child(0)->label());
        }
        dialog->hide();
        Fl::delete_widget(dialog);
    }
    return messages;
}

bool fatalDialogShown() {
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) {
        if (w->label() && std::string(w->label()) == "提示") return true;
    }
    return false;
}

std::string manifestWithVersion(const std::string& versionMember, const std::string& packet) {
    return "{" + versionMember + R"("Execute":"setup.exe","Info":[{"addr":"http://h/files/)" +
           packet + R"(","md5":"00","size":10}]})";
}

class UpdateCheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::initCodePage();
        std::random_device random;
        dir_ = fs::temp_directory_path() / ("orv-update-test-" + std::to_string(random()));
        fs::create_directories(dir_);
        setWindowsDirectoryForTesting(dir_.string());
        controller()->resetForTesting();
        resetClickGuardForTesting();
        network::setDownloadsStopped(false);
        setManifestUrlForTesting(server_.url(kManifestPath));
        platform::setMessageBoxHandlerForTesting([this](const std::string& text,
                                                        const std::string& caption,
                                                        platform::MessageBoxButtons buttons) {
            ++prompts_;
            EXPECT_EQ(text, kPromptText);
            EXPECT_EQ(caption, "提示");
            EXPECT_EQ(buttons, platform::MessageBoxButtons::OkCancel);
            // Counted as open: the main window's buttons ignore clicks meanwhile.
            EXPECT_FALSE(acceptClick());
            return answer_;
        });
    }

    void TearDown() override {
        takeFatalMessages();
        controller()->resetForTesting();
        platform::setMessageBoxHandlerForTesting(nullptr);
        setManifestUrlForTesting("");
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    static LauncherController* controller() { return LauncherController::getInstance(); }
    static std::string freshPath() { return freshManifestPath(); }
    static std::string keptPath() { return keptManifestPath(); }

    bool inInitState() const {
        return dynamic_cast<InitState*>(controller()->currentState()) != nullptr;
    }

    // Starts the check and runs until the init state is left or a fatal dialog shows.
    bool runCheck(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        controller()->start();
        return runUntil([this] { return !inInitState() || fatalDialogShown(); }, limit);
    }

    std::vector<std::string> pendingKeys() const {
        std::vector<std::string> keys;
        for (const auto& entry : controller()->pendingPackets()) keys.push_back(entry.first);
        return keys;
    }

    fs::path dir_;
    testing_support::TestServer server_;
    int prompts_ = 0;
    platform::MessageBoxAnswer answer_ = platform::MessageBoxAnswer::Ok;
};

TEST_F(UpdateCheckTest, FirstStartKeepsTheFetchedBytesWithoutAsking) {
    const std::string body = "// published\n" + manifestWithVersion(R"("ver":"3.1",)", "data.pak");
    server_.serve(kManifestPath, body);
    ASSERT_TRUE(runCheck());
    EXPECT_EQ(prompts_, 0);
    EXPECT_NE(dynamic_cast<DownloadState*>(controller()->currentState()), nullptr);
    EXPECT_EQ(pendingKeys(), std::vector<std::string>{"3.1_p0.data.pak.crdownload"});
    EXPECT_EQ(controller()->manifestVersion(), "3.1");
    EXPECT_EQ(controller()->installerFileName(), "setup.exe");
    EXPECT_EQ(readFile(keptPath()), body);
    EXPECT_FALSE(fs::exists(freshPath()));
    EXPECT_EQ(server_.requestsFor(kManifestPath).size(), 1u);
    EXPECT_TRUE(acceptClick());
}

TEST_F(UpdateCheckTest, AManifestWithoutPacketsGoesStraightToTheLaunchState) {
    server_.serve(kManifestPath, R"({"ver":"1.0","Execute":"setup.exe","Info":{}})");
    ASSERT_TRUE(runCheck());
    EXPECT_NE(dynamic_cast<LaunchGameState*>(controller()->currentState()), nullptr);
    EXPECT_TRUE(controller()->pendingPackets().empty());
    EXPECT_FALSE(fs::exists(freshPath()));
}

// The fresh manifest against a kept copy: who is asked, what is read and what is kept.
struct VersionCase {
    const char* name;
    std::string fresh;
    std::string kept;
    platform::MessageBoxAnswer answer;
    bool prompted;
    std::string pendingKey;  // the one pending entry afterwards
    bool keptReplaced;       // the kept copy now holds the fresh bytes (else it is unchanged)
};
void PrintTo(const VersionCase& c, std::ostream* out) {
    *out << c.name;
}

class VersionCompareTest : public UpdateCheckTest,
                           public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionCompareTest, AsksOnlyWhenTheVersionTextDiffers) {
    const VersionCase& c = GetParam();
    answer_ = c.answer;
    server_.serve(kManifestPath, c.fresh);
    writeFile(keptPath(), c.kept);
    ASSERT_TRUE(runCheck());
    EXPECT_EQ(prompts_, c.prompted ? 1 : 0);
    EXPECT_FALSE(inInitState());
    EXPECT_EQ(pendingKeys(), std::vector<std::string>{c.pendingKey});
    EXPECT_EQ(readFile(keptPath()), c.keptReplaced ? c.fresh : c.kept);
    EXPECT_FALSE(fs::exists(freshPath()));
    EXPECT_TRUE(acceptClick());  // the prompt was closed again
}

using Answer = platform::MessageBoxAnswer;
const VersionCase kVersionCases[] = {
    {"SameVersionOverwritesKeptCopy", manifestWithVersion(R"("ver":"2.0",)", "new.pak"),
     manifestWithVersion(R"("ver":"2.0",)", "old.pak"), Answer::Cancel, false,
     "2.0_p0.new.pak.crdownload", true},
    {"OtherVersionOk", manifestWithVersion(R"("ver":"2.0",)", "new.pak"),
     manifestWithVersion(R"("ver":"1.0",)", "old.pak"), Answer::Ok, true,
     "2.0_p0.new.pak.crdownload", true},
    {"OtherVersionCancel", manifestWithVersion(R"("ver":"2.0",)", "new.pak"),
     manifestWithVersion(R"("ver":"1.0",)", "old.pak"), Answer::Cancel, true,
     "1.0_p0.old.pak.crdownload", false},
    {"TextNotNumbers", manifestWithVersion(R"("ver":"1.10",)", "new.pak"),
     manifestWithVersion(R"("ver":"1.9",)", "old.pak"), Answer::Cancel, true,
     "1.9_p0.old.pak.crdownload", false},
    {"TrailingBlank", manifestWithVersion(R"("ver":"1.0",)", "new.pak"),
     manifestWithVersion(R"("ver":"1.0 ",)", "old.pak"), Answer::Cancel, true,
     "1.0 _p0.old.pak.crdownload", false},
    {"FreshWithoutVersion", manifestWithVersion("", "new.pak"),
     manifestWithVersion(R"("ver":"1.0",)", "old.pak"), Answer::Ok, true, "_p0.new.pak.crdownload",
     true},
    {"KeptWithoutVersion", manifestWithVersion(R"("ver":"2.0",)", "new.pak"),
     manifestWithVersion("", "old.pak"), Answer::Cancel, false, "2.0_p0.new.pak.crdownload", true},
    // A kept copy that cannot be read could not serve a Cancel: it counts as none.
    {"KeptNotJson", manifestWithVersion(R"("ver":"2.0",)", "new.pak"), "{\"ver\":\"1.0\",",
     Answer::Cancel, false, "2.0_p0.new.pak.crdownload", true},
    {"KeptMalformed", manifestWithVersion(R"("ver":"2.0",)", "new.pak"),
     R"({"ver":"1.0","Info":[{"addr":"http://h/old.pak","size":"10"}]})", Answer::Cancel, false,
     "2.0_p0.new.pak.crdownload", true},
    {"KeptDeeplyNested", manifestWithVersion(R"("ver":"2.0",)", "new.pak"),
     R"({"ver":"1.0","x":)" + std::string(5000, '['), Answer::Cancel, false,
     "2.0_p0.new.pak.crdownload", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, VersionCompareTest, ::testing::ValuesIn(kVersionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A fresh manifest that arrived but cannot be used must not end in the finished view.
struct UnusableCase {
    const char* name;
    std::string body;
};
void PrintTo(const UnusableCase& c, std::ostream* out) {
    *out << c.name;
}

class UnusableManifestTest : public UpdateCheckTest,
                             public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(UnusableManifestTest, ShowsTheFatalDialogAndKeepsTheKeptCopy) {
    const std::string kept = manifestWithVersion(R"("ver":"1.0",)", "old.pak");
    writeFile(keptPath(), kept);
    server_.serve(kManifestPath, GetParam().body);
    ASSERT_TRUE(runCheck());
    EXPECT_EQ(takeFatalMessages(), std::vector<std::string>{"更新信息无法解析，请联系客服"});
    EXPECT_TRUE(inInitState());
    EXPECT_EQ(prompts_, 0);
    EXPECT_TRUE(controller()->pendingPackets().empty());
    EXPECT_EQ(readFile(keptPath()), kept);
    EXPECT_FALSE(fs::exists(freshPath()));
    // Nothing further happens: no retry, no state change.
    runUntil([] { return false; }, std::chrono::milliseconds(1300));
    EXPECT_TRUE(inInitState());
    EXPECT_EQ(server_.requestsFor(kManifestPath).size(), 1u);
}

const UnusableCase kUnusableCases[] = {
    {"Blank", " \r\n"},
    {"NotJson", "<html><body>maintenance</body></html>"},
    {"TopLevelArray", R"([{"ver":"2.0"}])"},
    {"TopLevelNull", "null"},
    {"PacketNotObject", R"({"ver":"2.0","Info":["http://h/files/a.pak"]})"},
    {"SizeAsText", R"({"ver":"2.0","Info":[{"addr":"http://h/files/a.pak","size":"10"}]})"},
    {"VersionAsArray", R"({"ver":["2.0"],"Info":[]})"},
    {"NameEscapesFolder", R"({"ver":"2.0","Info":[{"addr":"http://h/files/..\\..\\evil.dll"}]})"},
    {"NameDotDot", R"({"ver":"2.0","Info":[{"addr":"http://h/files/../"}]})"},
    {"InstallerOutsideFolder", R"({"ver":"2.0","Execute":"../../bin/tool","Info":[]})"},
    {"DeeplyNested", R"({"ver":"2.0","Info":)" + std::string(5000, '[')},
    {"SizesOverflowTheTotal", R"({"ver":"2.0","Info":[{"addr":"http://h/a.pak",
        "size":4611686018427387904},{"addr":"http://h/b.pak","size":4611686018427387904}]})"},
    {"FileScheme", R"({"ver":"2.0","Info":[{"addr":"file:///etc/passwd","size":10}]})"},
    {"FtpScheme", R"({"ver":"2.0","Info":[{"addr":"ftp://h/files/a.pak","size":10}]})"},
};

INSTANTIATE_TEST_SUITE_P(Cases, UnusableManifestTest, ::testing::ValuesIn(kUnusableCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every failed fetch is retried a second later; the eleventh failure ends in the fatal dialog.
struct FailureCase {
    const char* name;
    int status;  // 0: nothing listens at the manifest URL
    std::string message;
};
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class FetchFailureTest : public UpdateCheckTest,
                         public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FetchFailureTest, RetriesTenTimesASecondApartThenReports) {
    const FailureCase& c = GetParam();
    if (c.status == 0) {
        setManifestUrlForTesting(std::string("http://127.0.0.1:1") + kManifestPath);
    } else {
        server_.failNext(kManifestPath, c.status, -1);
    }
    std::vector<Clock::time_point> arrivals;
    Clock::time_point started = Clock::now();
    controller()->start();
    ASSERT_TRUE(runUntil([] { return fatalDialogShown(); }, std::chrono::seconds(25),
                         [&] {
                             while (arrivals.size() < server_.requestsFor(kManifestPath).size()) {
                                 arrivals.push_back(Clock::now());
                             }
                         }));
    double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    EXPECT_EQ(takeFatalMessages(), std::vector<std::string>{c.message});
    EXPECT_GE(elapsed, 10.0);
    EXPECT_LT(elapsed, 25.0);
    if (c.status != 0) {
        ASSERT_EQ(arrivals.size(), 11u);
        for (size_t i = 1; i < arrivals.size(); ++i) {
            double gap = std::chrono::duration<double>(arrivals[i] - arrivals[i - 1]).count();
            EXPECT_GE(gap, 0.8) << "request " << i;
            EXPECT_LE(gap, 3.0) << "request " << i;
        }
    }
    // No twelfth attempt.
    runUntil([] { return false; }, std::chrono::milliseconds(1300));
    EXPECT_EQ(server_.requestsFor(kManifestPath).size(), c.status == 0 ? 0u : 11u);
    EXPECT_TRUE(inInitState());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FetchFailureTest,
    ::testing::Values(FailureCase{"NotFound", 404, "服务不可用，请联系客服. 错误码：404"},
                      FailureCase{"NoServer", 0, "网络连接出错，请检查网络. 错误码：-1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateCheckTest, SuccessAfterThreeFailuresLeavesTheState) {
    server_.serve(kManifestPath, manifestWithVersion(R"("ver":"2.0",)", "a.pak"));
    server_.failNext(kManifestPath, 500, 3);
    ASSERT_TRUE(runCheck());
    EXPECT_FALSE(inInitState());
    EXPECT_EQ(server_.requestsFor(kManifestPath).size(), 4u);
    EXPECT_FALSE(fatalDialogShown());
    EXPECT_EQ(pendingKeys(), std::vector<std::string>{"2.0_p0.a.pak.crdownload"});
}

// Completions handed to a state directly: the message of the eleventh failure per status, the
// reset of the count, and completions of other requests.
TEST_F(UpdateCheckTest, TheEleventhFailureSelectsTheMessageByStatus) {
    const std::pair<long, std::string> cases[] = {
        {404, "服务不可用，请联系客服. 错误码：404"},
        {503, "服务不可用，请联系客服. 错误码：503"},
        {500, "网络连接出错，请检查网络. 错误码：500"},
        {-1, "网络连接出错，请检查网络. 错误码：-1"},
        {0, "网络连接出错，请检查网络. 错误码：0"},
    };
    for (const auto& [code, message] : cases) {
        InitState state(controller());
        for (int attempt = 1; attempt <= 10; ++attempt) {
            state.onManifestDownloaded("NEWS", freshPath(), false, code);
            EXPECT_EQ(state.retryCount(), attempt);
            EXPECT_FALSE(fatalDialogShown());
        }
        state.onManifestDownloaded("NEWS", freshPath(), false, code);
        EXPECT_EQ(takeFatalMessages(), std::vector<std::string>{message}) << code;
    }
}

TEST_F(UpdateCheckTest, ASuccessResetsTheRetryCount) {
    writeFile(freshPath(), R"({"ver":"1","Info":[]})");
    InitState state(controller());
    for (int attempt = 0; attempt < 3; ++attempt) {
        state.onManifestDownloaded("NEWS", freshPath(), false, 500);
    }
    EXPECT_EQ(state.retryCount(), 3);
    state.onManifestDownloaded("NEWS", freshPath(), true, 200);
    EXPECT_EQ(state.retryCount(), 0);
    EXPECT_NE(dynamic_cast<LaunchGameState*>(controller()->currentState()), nullptr);
    // The pending retry was cancelled: no request follows.
    runUntil([] { return false; }, std::chrono::milliseconds(1300));
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(UpdateCheckTest, ACompletionWithAnotherTagChangesNothing) {
    const std::string fresh = manifestWithVersion(R"("ver":"2.0",)", "a.pak");
    writeFile(freshPath(), fresh);
    InitState state(controller());
    state.onManifestDownloaded("UPDATE_PACKET", freshPath(), false, 404);
    state.onManifestDownloaded("NEWSX", freshPath(), true, 200);
    state.onManifestDownloaded("news", freshPath(), true, 200);
    EXPECT_EQ(state.retryCount(), 0);
    EXPECT_EQ(controller()->currentState(), nullptr);
    EXPECT_TRUE(controller()->pendingPackets().empty());
    EXPECT_EQ(readFile(freshPath()), fresh);
    EXPECT_FALSE(fs::exists(keptPath()));
    runUntil([] { return false; }, std::chrono::milliseconds(1300));
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(UpdateCheckTest, ACompletionAfterTheStateIsGoneIsDropped) {
    server_.serve(kManifestPath, manifestWithVersion(R"("ver":"2.0",)", "a.pak"));
    server_.stall(kManifestPath, std::chrono::milliseconds(300));
    controller()->start();
    controller()->resetForTesting();  // destroys the state with its fetch outstanding
    ASSERT_TRUE(runUntil([this] { return !server_.requestsFor(kManifestPath).empty(); },
                         std::chrono::seconds(5)));
    runUntil([] { return false; }, std::chrono::milliseconds(800));
    EXPECT_EQ(controller()->currentState(), nullptr);
    EXPECT_TRUE(controller()->pendingPackets().empty());
    EXPECT_FALSE(fs::exists(keptPath()));
}

TEST_F(UpdateCheckTest, EnterShowsTheCheckingPage) {
    server_.serve(kManifestPath, manifestWithVersion(R"("ver":"2.0",)", "a.pak"));
    server_.stall(kManifestPath, std::chrono::milliseconds(500));
    auto window = std::make_unique<MainWindow>();
    window->setPage(StatusPage::Downloading);
    ASSERT_NE(window->progressBar(), nullptr);
    ASSERT_TRUE(window->progressBar()->visible());
    controller()->setMainWindow(window.get());
    controller()->start();
    EXPECT_FALSE(window->progressBar()->visible());
    EXPECT_TRUE(runUntil([this] { return !inInitState(); }, std::chrono::seconds(10)));
    controller()->resetForTesting();
    delete window->window();  // the toolkit window and its widgets
}

TEST_F(UpdateCheckTest, EnterWithoutAControllerDoesNothing) {
    server_.serve(kManifestPath, manifestWithVersion(R"("ver":"2.0",)", "a.pak"));
    InitState state(nullptr);
    state.enter();
    runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(UpdateCheckTest, CopyFileCopiesEveryByteAndCreatesFolders) {
    const std::string bytes = std::string("a\0b\r\n\xff", 6) + std::string(100000, 'x');
    const std::string source = (dir_ / "source.bin").string();
    const std::string target = (dir_ / "new" / "deeper" / "target.bin").string();
    writeFile(source, bytes);
    EXPECT_TRUE(copyFile(source.c_str(), target.c_str()));
    EXPECT_TRUE(readFile(target) == bytes);
    writeFile(source, "short");
    EXPECT_TRUE(copyFile(source.c_str(), target.c_str()));
    EXPECT_EQ(readFile(target), "short");
}

TEST_F(UpdateCheckTest, CopyFileReportsAPathThatCannotBeOpened) {
    const std::string missing = (dir_ / "missing.json").string();
    const std::string target = (dir_ / "target.json").string();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(copyFile(missing.c_str(), target.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "fopen " + missing + " failed.\n");
    EXPECT_FALSE(fs::exists(target));

    const std::string source = (dir_ / "source.json").string();
    writeFile(source, "{}");
    const std::string folderTarget = dir_.string();  // a folder cannot be opened as a file
    testing::internal::CaptureStdout();
    EXPECT_FALSE(copyFile(source.c_str(), folderTarget.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "fopen " + folderTarget + " failed.\n");
}

}  // namespace
