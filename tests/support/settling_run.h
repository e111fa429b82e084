// A download run whose packets are already complete on disk, driven without a window, a toolkit
// loop or a server: the state settles each packet (rename, check, booking) and hands over to a
// stand-in launch state. The controller records the dialogs; pump() runs the UI task queue the
// way the idle callback does and remembers the longest turn. For tests of how the run treats its
// own files (another program holding them, read-only leftovers), on Linux and under wine alike.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "download/download_state.h"
#include "network/download_file.h"
#include "network/http_client.h"
#include "platform/code_page.h"
#include "platform/patient_file_ops.h"
#include "platform/text_conversion.h"
#include "tests/support/temp_files.h"
#include "tests/support/test_content.h"
#include "update/folder_config.h"
#include "update/state_controller.h"
#include "update/windows_directory.h"

namespace testing_support {

// The state the run hands over to at its end.
class FinishedStandIn : public LauncherState {
  public:
    using LauncherState::LauncherState;
};

// Owns the current state and records what the states show; no window, timers never fire.
class RecordingController : public StateController {
  public:
    ~RecordingController() override { state_.reset(); }

    LauncherView* mainWindow() const override { return nullptr; }
    void changeState(NextState next) override {
        if (!next) return;
        if (state_) state_->exit();
        state_ = std::move(next);
        state_->enter();
    }
    void enterDownloadOrLaunch() override {}
    NextState newLaunchState() override { return std::make_unique<FinishedStandIn>(this); }
    std::string manifestVersion() const override { return "1.0"; }
    std::string installerFileName() const override { return "setup.exe"; }
    PacketMap& pendingPackets() override { return pending_; }
    int connections() const override { return 1; }
    void storeRelease(const ManifestRelease&) override {}
    bool autoStart() const override { return false; }
    std::string launchCommand() const override { return std::string(); }
    void setProgressPercent(float) override {}
    void showFatalError(const std::string& message) override { fatal.push_back(message); }
    void showWarning(const std::string& message) override { warnings.push_back(message); }
    bool askOkCancel(const std::string&) override { return true; }
    void addTimer(double, TimerCallback, void*) override {}
    void removeTimer(TimerCallback, void*) override {}

    LauncherState* state() const { return state_.get(); }
    // Hands an event to the current state and switches to its answer.
    void postEvent(LauncherEvent event) {
        if (state_) changeState(state_->onEvent(event));
    }

    std::vector<std::string> warnings;  // system code page, as shown
    std::vector<std::string> fatal;

  private:
    std::unique_ptr<LauncherState> state_;
    PacketMap pending_;
};

class SettlingRun : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::initCodePage();
        setWindowsDirectoryForTesting(root_.path());
        folder_ = downloadFolder();
        // Through the product's own call: the folder's name is in the system code page, which
        // the C++ library's path type does not take on Windows.
        network::makeParentDirectories(joinPath(folder_, "file"));
        network::setDownloadsStopped(false);
        // Made before the run, so that no turn of the UI thread pays for setting it up.
        network::HttpClient::getInstance();
    }
    void TearDown() override {
        // Checks still under way report to no one once the state is gone.
        controller_.changeState(std::make_unique<FinishedStandIn>(&controller_));
        platform::setPatientFileOpsForTesting(platform::PatientFileOpsFakes());
        pump([] { return false; }, std::chrono::milliseconds(50));
    }

    // Announces packet `index` named `name` with `body`, its partial file already holding every
    // byte; returns the partial file's path (the packet's key).
    std::string addCompletePacket(int index, const std::string& name, const std::string& body) {
        auto packet = std::make_shared<UpdatePacketInfo>();
        packet->size = static_cast<int64_t>(body.size());
        packet->remaining = packet->size;
        // Never asked for: a complete partial file is settled without a transfer.
        packet->addr = "http://127.0.0.1:9/files/" + name;
        packet->md5 = md5Of(body);
        packet->name = name;
        const std::string key = "1.0_p" + std::to_string(index) + "." + name + ".crdownload";
        controller_.pendingPackets()[key] = packet;
        writeFile(joinPath(folder_, key), body);
        return joinPath(folder_, key);
    }
    std::string finalPath(const std::string& name) const { return joinPath(folder_, name); }

    void start() {
        controller_.changeState(std::make_unique<DownloadState>(&controller_));
        controller_.postEvent(kStartEvent);
    }
    DownloadState* run() const { return dynamic_cast<DownloadState*>(controller_.state()); }
    bool finished() const { return dynamic_cast<FinishedStandIn*>(controller_.state()) != nullptr; }
    // Runs the UI task queue until `done` holds or `limit` passes; returns `done()`.
    bool pump(const std::function<bool()>& done,
              std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            const auto before = std::chrono::steady_clock::now();
            network::HttpClient::getInstance()->runUiTasks();
            longestTurn_ = std::max(longestTurn_, std::chrono::steady_clock::now() - before);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    TempFolder root_;
    std::string folder_;
    RecordingController controller_;
    std::chrono::steady_clock::duration longestTurn_{};
};

}  // namespace testing_support
