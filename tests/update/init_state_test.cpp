/*
 * Drives the update check end to end against a local HTTP server and a temporary data folder, from
 * the controller's start until the init state is left or a fatal dialog opens. A typical test
 * serves a manifest, and in the signed suites a minisign signature, may place a kept copy or a
 * stored release time on disk, runs the check, then compares pending packets, prompts, files and
 * the requests the server saw. A few tests hand completions straight to a state instead.
 * Controller, clock, message box handler, manifest address and release keys are shared by the
 * whole process, so whatever a test replaces has to be put back.
 */
#include "update/init_state.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/launcher_controller.h"
#include "download/download_state.h"
#include "launch/launch_game_state.h"
#include "network/download_file.h"
#include "network/http_client.h"
#include "platform/clock.h"
#include "platform/code_page.h"
#include "platform/message_box.h"
#include "platform/text_conversion.h"
#include "tests/support/minisign_tool.h"
#include "tests/support/proxy_environment.h"
#include "tests/support/refusing_listener.h"
#include "tests/support/temp_files.h"
#include "tests/support/test_proxy.h"
#include "tests/support/test_server.h"
#include "ui/bm_progress.h"
#include "ui/click_guard.h"
#include "ui/main_window.h"
#include "update/accepted_timestamp.h"
#include "update/copy_file.h"
#include "update/manifest_signature.h"
#include "update/manifest_url.h"
#include "update/release_keys.h"
#include "update/windows_directory.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The signature is looked for at this path with ".minisig" appended, see kSignaturePath further
// down.
const char kManifestPath[] = "/update_cfg/OrvDownload.json";
// The bracketed line promises that Cancel goes on downloading the old version; the
// OtherVersionCancel case holds the check to that. The text is compared whole, line breaks
// included.
const char kPromptText[] = "发现新版本，是否更新下载新版本？\n\n(取消会继续下载旧版本)";

// A file that cannot be opened reads as an empty string, so tests that expect a file to be absent
// ask fs::exists instead. Binary mode keeps CR LF as stored.
std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The temporary stream is destroyed at the end of its statement, so the bytes are flushed and the
// file closed before the caller goes on to read or serve it.
void writeFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs the UI thread's loop until `done` holds or `limit` passes; `onTurn` runs on every turn.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
              const std::function<void()>& onTurn = nullptr) {
    // The loop below tests `done` before the deadline: a condition that already holds succeeds
    // without a single turn, and one that came true during the last turn still counts even if the
    // time has run out meanwhile.
    Clock::time_point deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        // Returns after at most 50 ms when no event comes, so the HTTP client's UI tasks and the
        // deadline get their turn in a quiet window system too.
        Fl::wait(0.05);
        network::HttpClient::getInstance()->runUiTasks();
        if (onTurn) onTurn();
    }
    return true;
}

// The messages of the fatal dialogs now shown ("提示" windows); the windows are closed.
std::vector<std::string> takeFatalMessages() {
    // The dialogs are collected first and closed afterwards, because hiding a window takes it out
    // of the very list that next_window walks.
    std::vector<Fl_Window*> dialogs;
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) {
        if (w->label() && std::string(w->label()) == "提示") dialogs.push_back(w);
    }
    std::vector<std::string> messages;
    for (Fl_Window* dialog : dialogs) {
        // The message is the label of the dialog's first child. A dialog without one is closed all
        // the same but adds no entry, so the caller's comparison then fails.
        if (dialog->children() > 0 && dialog->child(0)->label()) {
            messages.push_back(dialog->child(0)->label());
        }
        dialog->hide();
        // delete_widget only queues the window; FLTK destroys it in a later turn of the event
        // loop, so code still working on the dialog does not lose it underneath.
        Fl::delete_widget(dialog);
    }
    return messages;
}

// Only looks and leaves the dialog open. A test that runs a second check must first call
// takeFatalMessages, or the old dialog ends the new run at once.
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

// GoogleTest builds a new fixture object for each test, so server, prompt count and answer start
// afresh. The process-wide settings do not, which is why SetUp sets them and TearDown undoes them.
class UpdateCheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::initCodePage();
        std::random_device random;
        // The random number keeps test processes that run side by side out of each other's
        // folders.
        dir_ = fs::temp_directory_path() / ("orv-update-test-" + std::to_string(random()));
        fs::create_directories(dir_);
        setWindowsDirectoryForTesting(dir_.string());
        controller()->resetForTesting();
        resetClickGuardForTesting();
        network::setDownloadsStopped(false);
        // The default for the tests here; FetchFailureTest replaces it again when it wants an
        // address that resets its connections.
        setManifestUrlForTesting(server_.url(kManifestPath));
        platform::setMessageBoxHandlerForTesting([this](const std::string& text,
                                                        const std::string& caption,
                                                        platform::MessageBoxButtons buttons) {
            ++prompts_;
            // Message boxes get their texts in the system code page (936 on the Windows test
            // runs); the expectations are UTF-8.
            EXPECT_EQ(platform::systemToUtf8(text), kPromptText);
            EXPECT_EQ(platform::systemToUtf8(caption), "提示");
            EXPECT_EQ(buttons, platform::MessageBoxButtons::OkCancel);
            // Counted as open: the main window's buttons ignore clicks meanwhile.
            EXPECT_FALSE(acceptClick());
            // The expectations above do not stop the run when they fail: the check still gets its
            // answer and the test goes on to its own comparisons.
            return answer_;
        });
    }

    // Dialogs go first: one left open would make the next test's runCheck return before its check
    // has done anything.
    void TearDown() override {
        takeFatalMessages();
        // Destroys the current state while the test's message box handler and manifest address
        // still stand, so nothing of this test can go on with the settings restored below.
        controller()->resetForTesting();
        platform::setMessageBoxHandlerForTesting(nullptr);
        setManifestUrlForTesting("");
        // With an error code remove_all does not throw, so a file that cannot be deleted leaves a
        // folder behind but does not fail the test.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    static LauncherController* controller() { return LauncherController::getInstance(); }
    static std::string freshPath() { return freshManifestPath(); }
    static std::string keptPath() { return keptManifestPath(); }

    // The cast of a null state is null too, so a controller without any state counts as not being
    // in the init state.
    bool inInitState() const {
        return dynamic_cast<InitState*>(controller()->currentState()) != nullptr;
    }

    // Starts the check and runs until the init state is left or a fatal dialog shows.
    bool runCheck(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        // True means only that the check came to an end, by a state change or by a dialog; the
        // caller has to find out which. Ten seconds leave room for a few retries a second apart,
        // but not for the full ten, for which callers pass 25 seconds.
        controller()->start();
        return runUntil([this] { return !inInitState() || fatalDialogShown(); }, limit);
    }

    // A key such as 3.1_p0.data.pak.crdownload carries both the manifest's version and the
    // packet's name, so comparing the keys shows which manifest, fresh or kept, was acted on.
    std::vector<std::string> pendingKeys() const {
        std::vector<std::string> keys;
        for (const auto& entry : controller()->pendingPackets()) keys.push_back(entry.first);
        return keys;
    }

    fs::path dir_;
    testing_support::TestServer server_;
    // Counted in the message box handler; fatal dialogs are ordinary windows and do not add to it.
    int prompts_ = 0;
    // Returned for each prompt of the test, so a test that wants Cancel must set it before it runs
    // the check.
    platform::MessageBoxAnswer answer_ = platform::MessageBoxAnswer::Ok;
};

// With no kept copy there is nothing to compare the version with, hence no prompt. The comment
// line in front of the JSON shows two things: the reader accepts it, and the kept copy is the
// fetched bytes themselves, not JSON written anew.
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
    // Without release keys no signature is asked for.
    EXPECT_EQ(server_.requests().size(), 1u);
    // No message box is counted as open once the check is over; while one is, clicks are turned
    // down, as the handler in SetUp verifies.
    EXPECT_TRUE(acceptClick());
}

TEST_F(UpdateCheckTest, AManifestWithoutPacketsGoesStraightToTheLaunchState) {
    // "Info" is an empty object here rather than a list, and it counts as no packets, not as an
    // unusable manifest.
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
    // Given even where no prompt is expected. Those cases use Cancel, which would leave the old
    // packet pending, so a prompt too many shows in the result as well as in the count.
    platform::MessageBoxAnswer answer;
    bool prompted;
    std::string pendingKey;  // the one pending entry afterwards
    bool keptReplaced;       // the kept copy now holds the fresh bytes (else it is unchanged)
};
// GoogleTest finds this overload by the type's namespace and uses it to name the parameter in
// failure messages; without it the struct would be printed as raw bytes.
void PrintTo(const VersionCase& c, std::ostream* out) {
    *out << c.name;
}

class VersionCompareTest : public UpdateCheckTest,
                           public ::testing::WithParamInterface<VersionCase> {};

// Cancel makes the kept manifest's packet pending and leaves the kept file as it was. On the other
// paths the fresh manifest is read and becomes the kept copy. The fresh file is gone afterwards in
// both outcomes.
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
// The rule is not symmetric: a fresh manifest without a version against a kept "1.0" asks, while a
// fresh "2.0" against a kept copy without a version does not. "1.0" and "1.0 " count as different,
// since the text is compared as it stands. Without a version the pending key simply starts with
// "_p0.".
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

// The case's name becomes part of the test's name, so it may hold only letters, digits and
// underscores, and no two cases of a suite may share one.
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

// Covers answers that arrive with a success status but cannot be used. They end the check at once,
// whereas a failed fetch is tried again.
TEST_P(UnusableManifestTest, ShowsTheFatalDialogAndKeepsTheKeptCopy) {
    // A usable older copy stands by on purpose: if the check fell back on it, old.pak would turn
    // up among the pending packets.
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
    // The 1.3 seconds waited above outlast the one-second pause between attempts, so a retry would
    // have shown up here as a second request.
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
    {"EmptyMirrorList",
     R"({"ver":"2.0","Info":[{"addr":"http://h/files/a.pak","size":10,"mirrors":[]}]})"},
    {"PieceCountNotMatchingTheSize", R"({"ver":"2.0","Info":[{"addr":"http://h/files/a.pak",
        "size":10,"pieces":{"size":5,"md5":["0123456789abcdef0123456789abcdef"]}}]})"},
    {"ConnectionsOutOfRange", R"({"ver":"2.0","Connections":9,"Info":[]})"},
    {"TwoPacketsOfOneName", R"({"ver":"2.0","Info":[{"addr":"http://h/files/a.pak","size":10},
        {"addr":"http://h/mirror/a.pak","size":10}]})"},
    {"NamesEqualButForLetterCase", R"({"ver":"2.0","Info":[{"addr":"http://h/files/\u00c4.bin",
        "size":10},{"addr":"http://h/files/\u00e4.bin","size":10}]})"},
    {"NameNotUtf8", "{\"ver\":\"2.0\",\"Info\":[{\"addr\":\"http://h/files/\xC3.bin\"}]}"},
    {"SizeAboveOnePebibyte",
     R"({"ver":"2.0","Info":[{"addr":"http://h/files/a.pak","size":1125899906842625}]})"},
};

INSTANTIATE_TEST_SUITE_P(Cases, UnusableManifestTest, ::testing::ValuesIn(kUnusableCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every failed fetch is retried a second later; the eleventh failure ends in the fatal dialog.
struct FailureCase {
    const char* name;
    int status;  // 0: the server takes each connection and resets it without an answer
    std::string message;
};
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class FetchFailureTest : public UpdateCheckTest,
                         public ::testing::WithParamInterface<FailureCase> {};

// The first attempt and ten retries make eleven arrivals with ten pauses between them, which is
// why the whole run takes at least ten seconds.
TEST_P(FetchFailureTest, RetriesTenTimesASecondApartThenReports) {
    const FailureCase& c = GetParam();
    // Set up for each case but used only for status 0; its port is asked for first, as a port of 0
    // would leave nothing to connect to.
    testing_support::RefusingListener down;
    ASSERT_NE(down.port(), 0);
    if (c.status == 0) {
        setManifestUrlForTesting("http://127.0.0.1:" + std::to_string(down.port()) + kManifestPath);
    } else {
        // The count of -1 keeps the failure in force for all attempts, where
        // SuccessAfterThreeFailuresLeavesTheState passes 3 to let the fourth one through.
        server_.failNext(kManifestPath, c.status, -1);
    }
    // Arrival of each attempt: the request the server saw, or the connection the listener reset.
    auto attempts = [&] {
        return c.status == 0 ? down.attempts().size() : server_.requestsFor(kManifestPath).size();
    };
    std::vector<Clock::time_point> arrivals;
    Clock::time_point started = Clock::now();
    controller()->start();
    ASSERT_TRUE(runUntil([] { return fatalDialogShown(); }, std::chrono::seconds(25),
                         [&] {
                             if (c.status == 0) {
                                 arrivals = down.attempts();
                             } else {
                                 // The server's log is only counted here, so an arrival gets the
                                 // time of the turn that notices it, a little after the request
                                 // itself. The listener, in contrast, hands over times of its own.
                                 while (arrivals.size() < attempts())
                                     arrivals.push_back(Clock::now());
                             }
                         }));
    double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    EXPECT_EQ(takeFatalMessages(), std::vector<std::string>{c.message});
    EXPECT_GE(elapsed, 10.0);
    EXPECT_LT(elapsed, 25.0);
    ASSERT_EQ(arrivals.size(), 11u);
    for (size_t i = 1; i < arrivals.size(); ++i) {
        double gap = std::chrono::duration<double>(arrivals[i] - arrivals[i - 1]).count();
        // The lower bound is below one second because arrivals are noticed late by varying
        // amounts, which can make a gap look shorter than the pause was; the upper bound leaves
        // room for a busy machine.
        EXPECT_GE(gap, 0.8) << "attempt " << i;
        EXPECT_LE(gap, 3.0) << "attempt " << i;
    }
    // No twelfth attempt.
    runUntil([] { return false; }, std::chrono::milliseconds(1300));
    EXPECT_EQ(attempts(), 11u);
    EXPECT_TRUE(inInitState());
}

// The two kinds of message: 404 blames the service, while a connection that ends without an answer
// is reported with the code -1 and blames the network.
INSTANTIATE_TEST_SUITE_P(
    Cases, FetchFailureTest,
    ::testing::Values(FailureCase{"NotFound", 404, "服务不可用，请联系客服. 错误码：404"},
                      FailureCase{"NoServer", 0, "网络连接出错，请检查网络. 错误码：-1"}),
    [](const auto& info) { return std::string(info.param.name); });

// A fetch that downloadFile refuses (here: the fresh manifest's path is a folder, so the file
// cannot be created) brings no completion; it must still end in the message, not in a checking
// page shown for ever.
TEST_F(UpdateCheckTest, AFetchThatCannotStartIsRetriedThenReported) {
    server_.serve(kManifestPath, manifestWithVersion(R"("ver":"2.0",)", "a.pak"));
    fs::create_directories(freshPath());
    controller()->start();
    ASSERT_TRUE(runUntil([] { return fatalDialogShown(); }, std::chrono::seconds(25)));
    EXPECT_EQ(takeFatalMessages(),
              std::vector<std::string>{"网络连接出错，请检查网络. 错误码：-1"});
    // The refusal comes before any request is sent. The attempts are counted all the same,
    // otherwise the dialog would not have appeared.
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_TRUE(inInitState());
}

// A proxy that wants credentials (here the environment's, as on Linux) answers every attempt
// the same: the usual attempts, then the message that names the proxy; the publisher's server
// is never reached.
TEST_F(UpdateCheckTest, AProxyThatAsksForCredentialsIsNamedAfterTheUsualAttempts) {
    testing_support::TestProxy proxy;
    ASSERT_NE(proxy.port(), 0);
    proxy.askForCredentials();
    // A named object, so that it lasts until the end of the test; a temporary would be destroyed
    // before the first attempt is made.
    testing_support::ProxyEnvironment environment(proxy.url());
    server_.serve(kManifestPath, manifestWithVersion(R"("ver":"2.0",)", "a.pak"));
    controller()->start();
    ASSERT_TRUE(runUntil([] { return fatalDialogShown(); }, std::chrono::seconds(25)));
    EXPECT_EQ(takeFatalMessages(),
              std::vector<std::string>{"代理服务器需要身份验证，请检查系统代理设置"});
    // The same eleven attempts as for other failed fetches; only the final message differs. The
    // second count further down shows that the dialog really ends them.
    EXPECT_EQ(proxy.requestLines().size(), 11u);
    runUntil([] { return false; }, std::chrono::milliseconds(1300));
    EXPECT_EQ(proxy.requestLines().size(), 11u);
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_TRUE(inInitState());
}

TEST_F(UpdateCheckTest, AManifestPastSixteenMebibytesIsUnusableAtOnce) {
    const std::string kept = manifestWithVersion(R"("ver":"1.0",)", "old.pak");
    writeFile(keptPath(), kept);
    // One byte over the limit. The outcome is that of an unusable manifest, not of a failed fetch:
    // one request, no retry, and the kept copy stays.
    server_.serve(kManifestPath, std::string(kMaxManifestBytes + 1, ' '));
    ASSERT_TRUE(runCheck());
    EXPECT_EQ(takeFatalMessages(), std::vector<std::string>{"更新信息无法解析，请联系客服"});
    EXPECT_FALSE(fs::exists(freshPath()));
    EXPECT_EQ(readFile(keptPath()), kept);
    runUntil([] { return false; }, std::chrono::milliseconds(1300));
    EXPECT_EQ(server_.requests().size(), 1u);
    EXPECT_TRUE(inInitState());
}

TEST_F(UpdateCheckTest, SuccessAfterThreeFailuresLeavesTheState) {
    server_.serve(kManifestPath, manifestWithVersion(R"("ver":"2.0",)", "a.pak"));
    // Three failures and the success make the four requests expected below. The three pauses take
    // about three seconds, well within runCheck's default limit.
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
    // 404 and 503 select the service message. The other codes, 500 among them, select the network
    // message, and each message ends in the code it was given.
    const std::pair<long, std::string> cases[] = {
        {404, "服务不可用，请联系客服. 错误码：404"},
        {503, "服务不可用，请联系客服. 错误码：503"},
        {500, "网络连接出错，请检查网络. 错误码：500"},
        {-1, "网络连接出错，请检查网络. 错误码：-1"},
        {0, "网络连接出错，请检查网络. 错误码：0"},
    };
    for (const auto& [code, message] : cases) {
        // A new state for each code starts the count at zero. It is never entered, so it makes no
        // fetch of its own, and as no event loop turn runs in this test, the retries that the
        // failures schedule do not fire.
        InitState state(controller());
        for (int attempt = 1; attempt <= 10; ++attempt) {
            state.onManifestDownloaded("NEWS", freshPath(), false, code);
            EXPECT_EQ(state.retryCount(), attempt);
            EXPECT_FALSE(fatalDialogShown());
        }
        // The count stood at ten without a dialog; this call is the one past the allowed retries.
        state.onManifestDownloaded("NEWS", freshPath(), false, code);
        EXPECT_EQ(takeFatalMessages(), std::vector<std::string>{message}) << code;
    }
}

TEST_F(UpdateCheckTest, ASuccessResetsTheRetryCount) {
    // The completion names a file that must already be there, since the state reads the manifest
    // from it. An empty packet list leads straight to the launch state.
    writeFile(freshPath(), R"({"ver":"1","Info":[]})");
    // Lives on the stack and is not owned by the controller, so it can still be asked for its
    // count after the controller has moved on to another state.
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
    // The tag has to match "NEWS" whole and in its letter case. "NEWSX" and "news" are ignored
    // although they report success and a usable manifest lies at the path, and the foreign failure
    // does not raise the count.
    state.onManifestDownloaded("UPDATE_PACKET", freshPath(), false, 404);
    state.onManifestDownloaded("NEWSX", freshPath(), true, 200);
    state.onManifestDownloaded("news", freshPath(), true, 200);
    EXPECT_EQ(state.retryCount(), 0);
    // Still null because the controller was never started; any other value would mean that one of
    // the completions had been acted on.
    EXPECT_EQ(controller()->currentState(), nullptr);
    EXPECT_TRUE(controller()->pendingPackets().empty());
    EXPECT_EQ(readFile(freshPath()), fresh);
    EXPECT_FALSE(fs::exists(keptPath()));
    runUntil([] { return false; }, std::chrono::milliseconds(1300));
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(UpdateCheckTest, ACompletionAfterTheStateIsGoneIsDropped) {
    server_.serve(kManifestPath, manifestWithVersion(R"("ver":"2.0",)", "a.pak"));
    // The delay makes sure the answer is still outstanding when the state is destroyed two lines
    // further down.
    server_.stall(kManifestPath, std::chrono::milliseconds(300));
    controller()->start();
    controller()->resetForTesting();  // destroys the state with its fetch outstanding
    // First makes certain that the request really went out. The following wait of 800 ms is longer
    // than the 300 ms delay, so the answer arrives and its completion runs with no state left to
    // receive it.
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
    // Starts from a page that shows the progress bar; on a page without it, the check for a hidden
    // bar below would prove nothing.
    window->setPage(StatusPage::Downloading);
    ASSERT_NE(window->progressBar(), nullptr);
    ASSERT_TRUE(window->progressBar()->visible());
    controller()->setMainWindow(window.get());
    controller()->start();
    // Looked at before the event loop has turned, so it is entering the state that switches the
    // page, not the arrival of the manifest.
    EXPECT_FALSE(window->progressBar()->visible());
    EXPECT_TRUE(runUntil([this] { return !inInitState(); }, std::chrono::seconds(10)));
    // Must come before the window is deleted: a state left in the controller could still reach for
    // widgets that are gone.
    controller()->resetForTesting();
    delete window->window();  // the toolkit window and its widgets
}

TEST_F(UpdateCheckTest, EnterWithoutAControllerDoesNothing) {
    server_.serve(kManifestPath, manifestWithVersion(R"("ver":"2.0",)", "a.pak"));
    // A state without a controller must survive enter() and must not fetch, even though a manifest
    // is being served.
    InitState state(nullptr);
    state.enter();
    runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(UpdateCheckTest, CopyFileCopiesEveryByteAndCreatesFolders) {
    // The length 6 is given because a string made from the literal alone would end at its zero
    // byte. The zero byte, the CR LF and the 0xFF would expose a copy that stops early or works in
    // text mode.
    const std::string bytes = std::string("a\0b\r\n\xff", 6) + std::string(100000, 'x');
    const std::string source = (dir_ / "source.bin").string();
    const std::string target = (dir_ / "new" / "deeper" / "target.bin").string();
    writeFile(source, bytes);
    EXPECT_TRUE(copyFile(source.c_str(), target.c_str()));
    // Compared with == inside EXPECT_TRUE, so a failure does not print two strings of 100,006
    // bytes.
    EXPECT_TRUE(readFile(target) == bytes);
    // The second source is shorter than the existing target, so the copy has to cut the target
    // off; otherwise the old bytes would remain behind "short".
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
    // A source that cannot be opened leaves no empty target behind, so the target must not be
    // created before the source is open.
    EXPECT_FALSE(fs::exists(target));

    const std::string source = (dir_ / "source.json").string();
    writeFile(source, "{}");
    const std::string folderTarget = dir_.string();  // a folder cannot be opened as a file
    testing::internal::CaptureStdout();
    EXPECT_FALSE(copyFile(source.c_str(), folderTarget.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "fopen " + folderTarget + " failed.\n");
}

// ---- Signed releases: the build names release keys, every manifest must carry a signature.

const char kSignaturePath[] = "/update_cfg/OrvDownload.json.minisig";
// One message serves for each kind of refusal below, so the tests tell the reasons apart by the
// number of fetches and the files left on disk.
const char kUntrustedMessage[] = "更新信息校验失败，请联系客服";
// The timestamp files and "expires:" fields in the tables below spell their times out as text,
// such as "1799999999" or "1800000100". They have to move along when this value changes.
const int64_t kReleaseTime = 1800000000;
// The newest accepted time before most checks: an earlier release's.
const int64_t kStoredBefore = kReleaseTime - 100;

// The fields are separated by tabs, which lets the expiry tests append "\texpires:..." as one more
// field.
std::string commentAt(int64_t timestamp) {
    return "timestamp:" + std::to_string(timestamp) + "\tfile:OrvDownload.json";
}

// Replaces line `index` (0-based) of a signature file.
std::string withLine(const std::string& signature, size_t index, const std::string& line) {
    // Each line, the last included, must end in a newline: the start of the next line is reckoned
    // from the newline found.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < signature.size()) {
        size_t end = signature.find('\n', start);
        lines.push_back(signature.substr(start, end - start));
        start = end + 1;
    }
    lines.at(index) = line;
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

class SignedUpdateCheckTest : public UpdateCheckTest {
  protected:
    // GoogleTest calls this once for each suite, and each derived fixture is a suite of its own.
    // The keys are therefore made anew for each of them, and the deletion in TearDownTestSuite
    // must leave the pointer ready for the next.
    static void SetUpTestSuite() {
        keys_ = new testing_support::TempFolder;
        trusted_ = testing_support::makeMinisignKey(*keys_, "trusted");
        second_ = testing_support::makeMinisignKey(*keys_, "second");
        unknown_ = testing_support::makeMinisignKey(*keys_, "unknown");
    }
    static void TearDownTestSuite() {
        delete keys_;
        keys_ = nullptr;
    }

    void SetUp() override {
        UpdateCheckTest::SetUp();
        // A fatal failure in SetUp skips the test's body, so no check runs with an empty key;
        // TearDown still runs.
        ASSERT_FALSE(trusted_.publicKey.empty()) << "minisign could not make a key";
        setReleasePublicKeysForTesting(trusted_.publicKey);
    }
    // Undoes SetUp in the reverse order, the key setting first and then the fixture underneath.
    void TearDown() override {
        setReleasePublicKeysForTesting("", true);
        UpdateCheckTest::TearDown();
    }

    // The signature file minisign makes for `manifest`.
    std::string sign(const std::string& manifest, const testing_support::MinisignKey& key,
                     const std::string& comment = commentAt(kReleaseTime), bool legacy = false) {
        // The tool signs files, so the bytes pass through a scratch file that the next call
        // overwrites. The signature covers exactly these bytes; a manifest served with any other
        // content no longer matches it.
        const std::string path = (dir_ / "to-sign.json").string();
        writeFile(path, manifest);
        std::string signature = testing_support::minisignSign(key, path, comment, legacy);
        EXPECT_FALSE(signature.empty()) << "minisign could not sign";
        return signature;
    }

    // A later call replaces what both paths answer; tests that run two or three checks in a row
    // rely on this to publish the next release.
    void serveSigned(const std::string& manifest, const std::string& signature) {
        server_.serve(kManifestPath, manifest);
        server_.serve(kSignaturePath, signature);
    }

    // Used for the kept and the fresh manifest alike: both have their signature in a file of their
    // own.
    static std::string signaturePath(const std::string& manifestPath) {
        return signaturePathOf(manifestPath);
    }

    static testing_support::TempFolder* keys_;
    static testing_support::MinisignKey trusted_, second_, unknown_;
};

testing_support::TempFolder* SignedUpdateCheckTest::keys_ = nullptr;
testing_support::MinisignKey SignedUpdateCheckTest::trusted_;
testing_support::MinisignKey SignedUpdateCheckTest::second_;
testing_support::MinisignKey SignedUpdateCheckTest::unknown_;

TEST_F(SignedUpdateCheckTest, ASignedReleaseIsReadAndKeptWithItsSignature) {
    const std::string manifest = manifestWithVersion(R"("ver":"2.0",)", "a.pak");
    const std::string signature = sign(manifest, trusted_);
    serveSigned(manifest, signature);
    ASSERT_TRUE(runCheck());
    EXPECT_NE(dynamic_cast<DownloadState*>(controller()->currentState()), nullptr);
    EXPECT_EQ(pendingKeys(), std::vector<std::string>{"2.0_p0.a.pak.crdownload"});
    // One request each, the manifest first.
    ASSERT_EQ(server_.requests().size(), 2u);
    // The order matters to the tests below that swap one of the two files between the requests.
    EXPECT_EQ(server_.requests()[0].path, kManifestPath);
    EXPECT_EQ(server_.requests()[1].path, kSignaturePath);
    EXPECT_EQ(readFile(keptPath()), manifest);
    EXPECT_EQ(readFile(signaturePath(keptPath())), signature);
    EXPECT_FALSE(fs::exists(freshPath()));
    EXPECT_FALSE(fs::exists(signaturePath(freshPath())));
    // The time is the one in the signed comment. The clock plays no part in it, as this release
    // carries no expiry.
    EXPECT_EQ(readAcceptedTimestamp(), kReleaseTime);
    EXPECT_EQ(readFile(acceptedTimestampPath()), std::to_string(kReleaseTime) + "\n");
}

// Releases that pass: the algorithm, the key among several, and the release time against the
// newest accepted one.
struct AcceptedCase {
    const char* name;
    bool legacy;           // "Ed" instead of "ED"
    bool bySecondKey;      // signed by the second of two trusted keys (a rotation)
    int64_t storedBefore;  // 0: none stored
    int64_t storedAfter;
};
void PrintTo(const AcceptedCase& c, std::ostream* out) {
    *out << c.name;
}

class AcceptedSignatureTest : public SignedUpdateCheckTest,
                              public ::testing::WithParamInterface<AcceptedCase> {};

TEST_P(AcceptedSignatureTest, ReadsTheReleaseAndKeepsTheNewestTime) {
    const AcceptedCase& c = GetParam();
    // Trusted keys are listed with a semicolon between them, and a signature by one of them is
    // enough. During a change of keys a launcher can thus accept releases signed with the old or
    // the new one.
    if (c.bySecondKey) setReleasePublicKeysForTesting(trusted_.publicKey + ";" + second_.publicKey);
    // A stored time of 0 means that no file is written at all, which is the situation on a first
    // start.
    if (c.storedBefore > 0) {
        ASSERT_TRUE(storeAcceptedTimestamp(c.storedBefore));
    }
    const std::string manifest = manifestWithVersion(R"("ver":"2.0",)", "a.pak");
    serveSigned(manifest, sign(manifest, c.bySecondKey ? second_ : trusted_,
                               commentAt(kReleaseTime), c.legacy));
    ASSERT_TRUE(runCheck());
    EXPECT_FALSE(fatalDialogShown());
    EXPECT_EQ(pendingKeys(), std::vector<std::string>{"2.0_p0.a.pak.crdownload"});
    EXPECT_EQ(readAcceptedTimestamp(), c.storedAfter);
}

// NewerThanStored is ahead by a single second and raises the stored time from 1799999999 to
// 1800000000. SameAsStored passes as well: the floor itself is allowed, so a release already
// accepted can be read again at the next start.
const AcceptedCase kAcceptedCases[] = {
    {"Prehashed", false, false, 0, kReleaseTime},
    {"Legacy", true, false, 0, kReleaseTime},
    {"RotatedKey", false, true, 0, kReleaseTime},
    {"NewerThanStored", false, false, kReleaseTime - 1, kReleaseTime},
    {"SameAsStored", false, false, kReleaseTime, kReleaseTime},
};

INSTANTIATE_TEST_SUITE_P(Cases, AcceptedSignatureTest, ::testing::ValuesIn(kAcceptedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Releases that are refused: the fatal dialog, nothing read, the kept copy and the stored time
// untouched, the fresh files gone, nothing asked of the server afterwards.
class RefusedSignatureTest;
// The callbacks take the fixture by reference, hence its declaration ahead of this struct; its
// definition has to follow, as it is in turn parameterised with this type.
struct RefusalCase {
    const char* name;
    // Serves the release (manifest and signature) on `test`.
    std::function<void(RefusedSignatureTest& test, const std::string& manifest)> serve;
    int64_t storedBefore;
    std::string keys;  // empty: the trusted key
    // Fetches of each file: a signature that does not hold for the manifest's bytes has both
    // fetched once more before the refusal.
    size_t fetches = 1;
};
void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

// The helpers and keys are protected in the base class. They are made public here because the
// lambdas in the table below are not members of the fixture.
class RefusedSignatureTest : public SignedUpdateCheckTest,
                             public ::testing::WithParamInterface<RefusalCase> {
  public:
    using SignedUpdateCheckTest::serveSigned;
    using SignedUpdateCheckTest::sign;
    using SignedUpdateCheckTest::trusted_;
    using SignedUpdateCheckTest::unknown_;
};

TEST_P(RefusedSignatureTest, RefusesTheReleaseBeforeAnyPrompt) {
    const RefusalCase& c = GetParam();
    // A setting that cannot be read as a key must refuse the release, not switch the signature
    // check off; the last case of the table covers this.
    if (!c.keys.empty()) setReleasePublicKeysForTesting(c.keys);
    // A kept, validly signed older release: a usable manifest would prompt.
    const std::string kept = manifestWithVersion(R"("ver":"1.0",)", "old.pak");
    const std::string keptSignature = sign(kept, trusted_, commentAt(kReleaseTime - 100));
    writeFile(keptPath(), kept);
    writeFile(signaturePath(keptPath()), keptSignature);
    ASSERT_TRUE(storeAcceptedTimestamp(c.storedBefore));
    // The callback gets version 2.0 while the kept copy says 1.0, so a release let through by
    // mistake would also raise the prompt count.
    c.serve(*this, manifestWithVersion(R"("ver":"2.0",)", "new.pak"));

    ASSERT_TRUE(runCheck());
    EXPECT_EQ(takeFatalMessages(), std::vector<std::string>{kUntrustedMessage});
    EXPECT_EQ(prompts_, 0);
    EXPECT_TRUE(inInitState());
    EXPECT_TRUE(controller()->pendingPackets().empty());
    EXPECT_EQ(readFile(keptPath()), kept);
    EXPECT_EQ(readFile(signaturePath(keptPath())), keptSignature);
    EXPECT_EQ(readAcceptedTimestamp(), c.storedBefore);
    EXPECT_FALSE(fs::exists(freshPath()));
    EXPECT_FALSE(fs::exists(signaturePath(freshPath())));
    const size_t requests = server_.requests().size();
    // Two for the cases in which signature and manifest do not belong together, one for the rest:
    // fetching again could help only when the two files may come from different moments.
    EXPECT_EQ(server_.requestsFor(kManifestPath).size(), c.fetches);
    EXPECT_EQ(server_.requestsFor(kSignaturePath).size(), c.fetches);
    runUntil([] { return false; }, std::chrono::milliseconds(1300));
    EXPECT_EQ(server_.requests().size(), requests);
    EXPECT_TRUE(inInitState());
}

// Only TamperedManifest and MangledSignature expect two fetches. In the other cases the files
// would be no better the second time: a foreign key, a trusted comment that was altered or carries
// unusable fields, or something that is no signature at all.
const RefusalCase kRefusalCases[] = {
    {"TamperedManifest",
     [](RefusedSignatureTest& t, const std::string& m) {
         std::string tampered = m;
         // Changes new.pak to New.pak after the original was signed, so the JSON stays readable
         // and only the signature gives it away.
         tampered[tampered.find("new.pak")] = 'N';
         t.serveSigned(tampered, t.sign(m, t.trusted_));
     },
     kStoredBefore, "", 2},
    {"UnknownKey",
     [](RefusedSignatureTest& t, const std::string& m) { t.serveSigned(m, t.sign(m, t.unknown_)); },
     kStoredBefore, ""},
    {"MangledSignature",
     [](RefusedSignatureTest& t, const std::string& m) {
         std::string signature = t.sign(m, t.trusted_);
         const size_t line = signature.find('\n') + 1;
         // Character 20 of the base64 line holds bits of byte 15. Bytes 0 to 9 are the algorithm
         // and the key id, so the key is still recognised and the signature itself is what fails.
         // Choosing between 'A' and 'B' guarantees a real change and keeps the base64 valid.
         signature[line + 20] = signature[line + 20] == 'A' ? 'B' : 'A';
         t.serveSigned(m, signature);
     },
     kStoredBefore, "", 2},
    {"AlteredTrustedComment",
     [](RefusedSignatureTest& t, const std::string& m) {
         // The signature over the manifest still holds; only the one that covers the trusted
         // comment does not. That is why a raised time, even by one second, is refused without a
         // second fetch.
         t.serveSigned(m, withLine(t.sign(m, t.trusted_), 2,
                                   "trusted comment: " + commentAt(kReleaseTime + 1)));
     },
     kStoredBefore, ""},
    {"OlderThanAccepted",
     [](RefusedSignatureTest& t, const std::string& m) {
         // Correctly signed, but one second older than the time already accepted.
         t.serveSigned(m, t.sign(m, t.trusted_, commentAt(kReleaseTime - 1)));
     },
     kReleaseTime, ""},
    {"ExpiryNotANumber",
     [](RefusedSignatureTest& t, const std::string& m) {
         // The signature holds here. An expiry that cannot be read refuses the release instead of
         // counting as no expiry.
         t.serveSigned(m, t.sign(m, t.trusted_, commentAt(kReleaseTime) + "\texpires:soon"));
     },
     kStoredBefore, ""},
    {"WithoutTimestamp",
     [](RefusedSignatureTest& t, const std::string& m) {
         // Correctly signed too, but without a time the release cannot be held against the floor.
         t.serveSigned(m, t.sign(m, t.trusted_, "file:OrvDownload.json"));
     },
     kStoredBefore, ""},
    {"SignatureAnHtmlPage",
     [](RefusedSignatureTest& t, const std::string& m) {
         t.serveSigned(m, "<html><body>not here</body></html>");
     },
     kStoredBefore, ""},
    {"SignaturePastFourKibibytes",
     [](RefusedSignatureTest& t, const std::string& m) {
         t.serveSigned(
             m, withLine(t.sign(m, t.trusted_), 0, "untrusted comment: " + std::string(4096, 'x')));
     },
     kStoredBefore, ""},
    {"KeySettingNotAKey",
     [](RefusedSignatureTest& t, const std::string& m) { t.serveSigned(m, t.sign(m, t.trusted_)); },
     kStoredBefore, "RWQnotakey"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RefusedSignatureTest, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignedUpdateCheckTest, AMissingSignatureIsRetriedLikeTheManifestThenRefused) {
    server_.serve(kManifestPath, manifestWithVersion(R"("ver":"2.0",)", "a.pak"));
    // Needs the longer limit because of the ten pauses of a second. The outcome is the signature
    // message, not the one for a service that cannot be reached, since the manifest itself did
    // arrive.
    ASSERT_TRUE(runCheck(std::chrono::seconds(25)));
    EXPECT_EQ(takeFatalMessages(), std::vector<std::string>{kUntrustedMessage});
    // Every attempt fetched both files again.
    EXPECT_EQ(server_.requestsFor(kManifestPath).size(), 11u);
    EXPECT_EQ(server_.requestsFor(kSignaturePath).size(), 11u);
    EXPECT_TRUE(controller()->pendingPackets().empty());
    EXPECT_FALSE(fs::exists(keptPath()));
}

TEST_F(SignedUpdateCheckTest, ASignatureThatArrivesAfterFailuresStillCounts) {
    const std::string manifest = manifestWithVersion(R"("ver":"2.0",)", "a.pak");
    serveSigned(manifest, sign(manifest, trusted_));
    server_.failNext(kSignaturePath, 503, 2);
    ASSERT_TRUE(runCheck());
    EXPECT_FALSE(fatalDialogShown());
    // Each failed signature starts the attempt over from the manifest: two failures and the
    // success make three fetches of it, so manifest and signature come from the same attempt.
    EXPECT_EQ(server_.requestsFor(kManifestPath).size(), 3u);
    EXPECT_EQ(pendingKeys(), std::vector<std::string>{"2.0_p0.a.pak.crdownload"});
}

// The kept copy is verified each time it is read: one whose signature fails counts as absent.
struct KeptCase {
    const char* name;
    bool keptManifestTampered;
    bool keptSignaturePresent;
    bool prompted;
    std::string pendingKey;
};
void PrintTo(const KeptCase& c, std::ostream* out) {
    *out << c.name;
}

class KeptSignatureTest : public SignedUpdateCheckTest,
                          public ::testing::WithParamInterface<KeptCase> {};

TEST_P(KeptSignatureTest, AKeptCopyCountsOnlyWithItsSignature) {
    const KeptCase& c = GetParam();
    answer_ = Answer::Cancel;  // a prompt would make the kept copy's packets pending
    const std::string kept = manifestWithVersion(R"("ver":"1.0",)", "old.pak");
    const std::string keptSignature = sign(kept, trusted_, commentAt(kReleaseTime - 100));
    // The altered copy keeps the version 1.0 and differs only in its packet's name. A check that
    // compared versions without verifying would therefore still prompt, and Cancel would make
    // evil.pak pending.
    writeFile(keptPath(),
              c.keptManifestTampered ? manifestWithVersion(R"("ver":"1.0",)", "evil.pak") : kept);
    if (c.keptSignaturePresent) writeFile(signaturePath(keptPath()), keptSignature);
    const std::string fresh = manifestWithVersion(R"("ver":"2.0",)", "new.pak");
    const std::string freshSignature = sign(fresh, trusted_);
    serveSigned(fresh, freshSignature);
    ASSERT_TRUE(runCheck());
    EXPECT_FALSE(fatalDialogShown());
    EXPECT_EQ(prompts_, c.prompted ? 1 : 0);
    EXPECT_EQ(pendingKeys(), std::vector<std::string>{c.pendingKey});
    if (!c.prompted) {
        // The fresh release replaced the rejected copy, signature and all.
        EXPECT_EQ(readFile(keptPath()), fresh);
        EXPECT_EQ(readFile(signaturePath(keptPath())), freshSignature);
    }
}

// Only the intact copy is offered as the alternative. The other two count as absent, so the fresh
// release is taken without a prompt.
const KeptCase kKeptCases[] = {
    {"Intact", false, true, true, "1.0_p0.old.pak.crdownload"},
    {"Tampered", true, true, false, "2.0_p0.new.pak.crdownload"},
    {"WithoutSignature", false, false, false, "2.0_p0.new.pak.crdownload"},
};

INSTANTIATE_TEST_SUITE_P(Cases, KeptSignatureTest, ::testing::ValuesIn(kKeptCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The rollback floor: the largest of the stored time, the kept copy's signed time and the floor
// built into the launcher. A release below it is refused; at or above it, it is taken and the
// stored time follows it.
struct FloorCase {
    const char* name;
    const char* storedFile;  // the timestamp file's contents; null: no file
    int64_t keptTime;        // the kept copy's signed time; 0: no kept copy
    // The third candidate for the floor; 0 is below any release time here and so has no influence.
    int64_t builtIn;
    bool accepted;
};
void PrintTo(const FloorCase& c, std::ostream* out) {
    *out << c.name;
}

class ReleaseFloorTest : public SignedUpdateCheckTest,
                         public ::testing::WithParamInterface<FloorCase> {
  protected:
    void TearDown() override {
        // Drops the test's floor, so the next test does not inherit it.
        setBuiltInReleaseFloorForTesting(std::nullopt);
        SignedUpdateCheckTest::TearDown();
    }
};

// A kept copy counts towards the floor through its signed time even when no time was ever stored,
// so deleting the timestamp file alone does not open the way to an older release.
TEST_P(ReleaseFloorTest, RefusesAReleaseBelowTheLargestFloor) {
    const FloorCase& c = GetParam();
    setBuiltInReleaseFloorForTesting(c.builtIn);
    if (c.storedFile) writeFile(acceptedTimestampPath(), c.storedFile);
    const std::string kept = manifestWithVersion(R"("ver":"1.0",)", "old.pak");
    std::string keptSignature;
    if (c.keptTime > 0) {
        keptSignature = sign(kept, trusted_, commentAt(c.keptTime));
        writeFile(keptPath(), kept);
        writeFile(signaturePath(keptPath()), keptSignature);
    }
    const std::string fresh = manifestWithVersion(R"("ver":"2.0",)", "new.pak");
    serveSigned(fresh, sign(fresh, trusted_));
    ASSERT_TRUE(runCheck());
    if (c.accepted) {
        EXPECT_FALSE(fatalDialogShown());
        EXPECT_EQ(pendingKeys(), std::vector<std::string>{"2.0_p0.new.pak.crdownload"});
        EXPECT_EQ(readFile(keptPath()), fresh);
        // The stored time is raised to the release's, never lowered.
        int64_t stored = 0;
        // Reading stops at the first character that is no digit: "1799999999\n" gives 1799999999,
        // and "not a time" gives 0, which agrees with how readAcceptedTimestamp treats such
        // contents.
        if (c.storedFile) stored = std::strtoll(c.storedFile, nullptr, 10);
        EXPECT_EQ(readAcceptedTimestamp(), std::max(stored, kReleaseTime));
        return;
    }
    EXPECT_EQ(takeFatalMessages(), std::vector<std::string>{kUntrustedMessage});
    EXPECT_EQ(prompts_, 0);
    EXPECT_TRUE(controller()->pendingPackets().empty());
    // A refusal must neither create the timestamp file nor rewrite it, not even when its contents
    // are unreadable.
    EXPECT_EQ(fs::exists(acceptedTimestampPath()), c.storedFile != nullptr);
    if (c.storedFile) {
        EXPECT_EQ(readFile(acceptedTimestampPath()), c.storedFile);
    }
    if (c.keptTime > 0) {
        EXPECT_EQ(readFile(keptPath()), kept);
        EXPECT_EQ(readFile(signaturePath(keptPath())), keptSignature);
    }
}

// The release under test is signed at 1800000000. OlderFileKeptNewer has the floor max(1799999999,
// 1800000001, 0) = 1800000001 and is refused; EqualFileKeptOlder has max(1800000000, 1799999995,
// 0) = 1800000000 and passes, because equal is enough. An unreadable file adds nothing, so the
// kept copy decides alone.
const FloorCase kFloorCases[] = {
    // {no timestamp file, older, equal, newer} x {kept copy absent, present} x built-in floor 0
    {"NoFileNoKept", nullptr, 0, 0, true},
    {"NoFileKeptOlder", nullptr, kReleaseTime - 1, 0, true},
    {"NoFileKeptEqual", nullptr, kReleaseTime, 0, true},
    {"NoFileKeptNewer", nullptr, kReleaseTime + 1, 0, false},
    {"OlderFileNoKept", "1799999999\n", 0, 0, true},
    {"OlderFileKeptNewer", "1799999999\n", kReleaseTime + 1, 0, false},
    {"EqualFileNoKept", "1800000000\n", 0, 0, true},
    {"EqualFileKeptOlder", "1800000000\n", kReleaseTime - 5, 0, true},
    {"NewerFileNoKept", "1800000001\n", 0, 0, false},
    {"NewerFileKeptOlder", "1800000001\n", kReleaseTime - 1, 0, false},
    {"UnreadableFileKeptNewer", "not a time", kReleaseTime + 1, 0, false},
    {"UnreadableFileKeptOlder", "not a time", kReleaseTime - 1, 0, true},
    // the built-in floor, alone and beside the others
    {"BuiltInOlder", nullptr, 0, kReleaseTime - 1, true},
    {"BuiltInEqual", nullptr, 0, kReleaseTime, true},
    {"BuiltInNewer", nullptr, 0, kReleaseTime + 1, false},
    {"BuiltInNewerThanFileAndKept", "1799999990\n", kReleaseTime - 5, kReleaseTime + 1, false},
    {"BuiltInOlderFileNewer", "1800000001\n", 0, kReleaseTime - 1, false},
    {"BuiltInOlderKeptNewer", nullptr, kReleaseTime + 1, kReleaseTime - 1, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReleaseFloorTest, ::testing::ValuesIn(kFloorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A signed "expires:" time: a release past it is refused like an older one; one without it is
// taken as before.
struct ExpiryCase {
    const char* name;
    const char* expiresField;  // appended to the trusted comment; empty: none
    bool accepted;
};
void PrintTo(const ExpiryCase& c, std::ostream* out) {
    *out << c.name;
}

class ReleaseExpiryTest : public SignedUpdateCheckTest,
                          public ::testing::WithParamInterface<ExpiryCase> {
  protected:
    // The check runs 100 s after the release was signed.
    void SetUp() override {
        SignedUpdateCheckTest::SetUp();
        // The clock now stands at 1800000100, the value the "expires:" fields below are measured
        // against.
        platform::setClockForTesting([] { return kReleaseTime + 100; });
    }
    void TearDown() override {
        platform::setClockForTesting(nullptr);
        SignedUpdateCheckTest::TearDown();
    }
};

TEST_P(ReleaseExpiryTest, ARunOutReleaseIsRefusedLikeAnOlderOne) {
    const ExpiryCase& c = GetParam();
    const std::string fresh = manifestWithVersion(R"("ver":"2.0",)", "new.pak");
    serveSigned(fresh, sign(fresh, trusted_, commentAt(kReleaseTime) + c.expiresField));
    ASSERT_TRUE(runCheck());
    if (c.accepted) {
        EXPECT_FALSE(fatalDialogShown());
        EXPECT_EQ(pendingKeys(), std::vector<std::string>{"2.0_p0.new.pak.crdownload"});
        EXPECT_EQ(readAcceptedTimestamp(), kReleaseTime);
        return;
    }
    EXPECT_EQ(takeFatalMessages(), std::vector<std::string>{kUntrustedMessage});
    EXPECT_TRUE(controller()->pendingPackets().empty());
    // A release that has run out leaves no trace: it becomes no kept copy and its time does not
    // raise the floor.
    EXPECT_FALSE(fs::exists(keptPath()));
    EXPECT_FALSE(fs::exists(acceptedTimestampPath()));
    // Not a mismatch: fetched once.
    EXPECT_EQ(server_.requestsFor(kManifestPath).size(), 1u);
}

// The last second still counts: at 1800000100 an expiry of 1800000100 passes and 1800000099 does
// not. 1800086400 is one day after signing. An expiry before the signing time is not treated
// specially; it has simply passed.
const ExpiryCase kExpiryCases[] = {
    {"WithoutExpiry", "", true},
    {"ExpiresLater", "\texpires:1800086400", true},
    {"ExpiresThisSecond", "\texpires:1800000100", true},
    {"ExpiredASecondAgo", "\texpires:1800000099", false},
    {"ExpiredBeforeItWasSigned", "\texpires:1", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReleaseExpiryTest, ::testing::ValuesIn(kExpiryCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignedUpdateCheckTest, AKeptCopyThatHasRunOutIsNotOfferedButStillHoldsTheFloor) {
    // At 1800000100 the kept copy, signed at 1799999990 with an expiry of 1800000050, ran out 50
    // seconds ago.
    platform::setClockForTesting([] { return kReleaseTime + 100; });
    const std::string kept = manifestWithVersion(R"("ver":"1.0",)", "old.pak");
    writeFile(keptPath(), kept);
    writeFile(signaturePath(keptPath()),
              sign(kept, trusted_, commentAt(kReleaseTime - 10) + "\texpires:1800000050"));
    // Older than the kept copy: refused although the kept copy itself has run out.
    const std::string older = manifestWithVersion(R"("ver":"0.9",)", "older.pak");
    // Signed at 1799999989, one second below the kept copy's time. No time is stored on disk yet,
    // so only the kept copy can cause the refusal.
    serveSigned(older, sign(older, trusted_, commentAt(kReleaseTime - 11)));
    ASSERT_TRUE(runCheck());
    // Also closes the dialog, without which the second runCheck would stop at once.
    EXPECT_EQ(takeFatalMessages(), std::vector<std::string>{kUntrustedMessage});
    controller()->resetForTesting();
    // A newer release is taken without asking: the run-out copy is no alternative.
    const std::string fresh = manifestWithVersion(R"("ver":"2.0",)", "new.pak");
    serveSigned(fresh, sign(fresh, trusted_));
    ASSERT_TRUE(runCheck());
    platform::setClockForTesting(nullptr);
    EXPECT_FALSE(fatalDialogShown());
    // The versions 1.0 and 2.0 differ, which would normally prompt; there is nothing to offer for
    // Cancel once the kept copy has run out.
    EXPECT_EQ(prompts_, 0);
    EXPECT_EQ(pendingKeys(), std::vector<std::string>{"2.0_p0.new.pak.crdownload"});
}

TEST_F(SignedUpdateCheckTest, ATimestampFileThatCannotBeWrittenStopsNothingAndIsWrittenNextTime) {
    // A folder in the file's place: the rename onto it fails.
    fs::create_directories(acceptedTimestampPath());
    const std::string fresh = manifestWithVersion(R"("ver":"2.0",)", "new.pak");
    serveSigned(fresh, sign(fresh, trusted_));
    // The failed write is reported on standard output only, so the output is captured for the
    // length of the check.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(runCheck());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("cannot store the release timestamp"),
              std::string::npos);
    EXPECT_FALSE(fatalDialogShown());
    EXPECT_EQ(pendingKeys(), std::vector<std::string>{"2.0_p0.new.pak.crdownload"});
    // A folder in the file's place reads as no stored time, just like an absent file.
    EXPECT_EQ(readAcceptedTimestamp(), 0);

    // The kept copy's signed time holds the floor meanwhile: an older release is refused.
    fs::remove_all(acceptedTimestampPath());
    controller()->resetForTesting();
    const std::string older = manifestWithVersion(R"("ver":"1.9",)", "older.pak");
    // One second older than the release now kept. With the folder gone and no file in its place,
    // the kept copy's signature is all that stands against it.
    serveSigned(older, sign(older, trusted_, commentAt(kReleaseTime - 1)));
    ASSERT_TRUE(runCheck());
    EXPECT_EQ(takeFatalMessages(), std::vector<std::string>{kUntrustedMessage});
    // The refused release did not use the newly free path to store its own, older time.
    EXPECT_EQ(readAcceptedTimestamp(), 0);

    // The next acceptance, of the same release, writes the file.
    controller()->resetForTesting();
    // The same release again: its time equals the floor, which is allowed, and its version equals
    // the kept one, so no prompt comes up. Accepting it is what writes the file.
    serveSigned(fresh, sign(fresh, trusted_));
    ASSERT_TRUE(runCheck());
    EXPECT_FALSE(fatalDialogShown());
    EXPECT_EQ(readFile(acceptedTimestampPath()), std::to_string(kReleaseTime) + "\n");
}

// A publisher replaces the manifest and then its signature; a check that fetches between the two
// gets the new manifest with the old signature, and both are fetched once more.
TEST_F(SignedUpdateCheckTest, AManifestAndSignatureThatDoNotMatchAreFetchedOnceMore) {
    const std::string previous = manifestWithVersion(R"("ver":"1.0",)", "old.pak");
    const std::string previousSignature = sign(previous, trusted_, commentAt(kReleaseTime - 100));
    const std::string fresh = manifestWithVersion(R"("ver":"2.0",)", "new.pak");
    const std::string freshSignature = sign(fresh, trusted_);
    // The old signature is genuine but belongs to other bytes, so the first pair cannot match.
    serveSigned(fresh, previousSignature);
    // The next signature request still gets the old file, and the ones after it the new. The
    // second pair is therefore the new manifest with its own signature.
    server_.replaceAfterNext(kSignaturePath, freshSignature);
    ASSERT_TRUE(runCheck());
    EXPECT_FALSE(fatalDialogShown());
    EXPECT_EQ(pendingKeys(), std::vector<std::string>{"2.0_p0.new.pak.crdownload"});
    // Both files are fetched again, not just the signature, because the check cannot tell which of
    // the two was out of date.
    ASSERT_EQ(server_.requests().size(), 4u);
    EXPECT_EQ(server_.requests()[0].path, kManifestPath);
    EXPECT_EQ(server_.requests()[1].path, kSignaturePath);
    EXPECT_EQ(server_.requests()[2].path, kManifestPath);
    EXPECT_EQ(server_.requests()[3].path, kSignaturePath);
    EXPECT_EQ(readFile(keptPath()), fresh);
    EXPECT_EQ(readFile(signaturePath(keptPath())), freshSignature);
    EXPECT_EQ(readAcceptedTimestamp(), kReleaseTime);
}

TEST_F(SignedUpdateCheckTest, TheOtherOrderOfReplacingIsFetchedOnceMoreToo) {
    // The old manifest fetched, then the signature already replaced.
    const std::string previous = manifestWithVersion(R"("ver":"1.0",)", "old.pak");
    const std::string fresh = manifestWithVersion(R"("ver":"2.0",)", "new.pak");
    serveSigned(previous, sign(fresh, trusted_));
    // The first manifest request gets version 1.0, which does not match the signature of 2.0; the
    // second gets 2.0 and the pair fits.
    server_.replaceAfterNext(kManifestPath, fresh);
    ASSERT_TRUE(runCheck());
    EXPECT_FALSE(fatalDialogShown());
    EXPECT_EQ(pendingKeys(), std::vector<std::string>{"2.0_p0.new.pak.crdownload"});
    EXPECT_EQ(server_.requestsFor(kManifestPath).size(), 2u);
    EXPECT_EQ(server_.requestsFor(kSignaturePath).size(), 2u);
}

TEST_F(UpdateCheckTest, TheAcceptedTimeIsStoredWholeAndReadBackOrNotAtAll) {
    EXPECT_EQ(readAcceptedTimestamp(), 0);
    ASSERT_TRUE(storeAcceptedTimestamp(1797417778));
    EXPECT_EQ(readAcceptedTimestamp(), 1797417778);
    // The value is written under a temporary name and then renamed, and no such file may remain
    // after a success.
    EXPECT_FALSE(fs::exists(acceptedTimestampPath() + ".tmp"));
    // Storing again must replace an existing file, not only create one.
    ASSERT_TRUE(storeAcceptedTimestamp(1797417779));
    EXPECT_EQ(readFile(acceptedTimestampPath()), "1797417779\n");
    // Contents that are no timestamp read as none.
    for (const std::string& text : {std::string("abc"), std::string("12 34"), std::string(""),
                                    std::string(40, '1'), std::string("-5\n")}) {
        // The whole content has to be one positive number: "12 34" has more after it, 40 digits do
        // not fit into 64 bits, and -5 is negative. Each reads as 0, the same as no file.
        writeFile(acceptedTimestampPath(), text);
        EXPECT_EQ(readAcceptedTimestamp(), 0) << text;
    }
    // A line end of CR LF is accepted as well as the plain newline the launcher writes.
    writeFile(acceptedTimestampPath(), "1797417778\r\n");
    EXPECT_EQ(readAcceptedTimestamp(), 1797417778);
}

}  // namespace
