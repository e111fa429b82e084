// The run's own files held by another program (a virus scanner that opens each file once it is
// closed): the rename of a finished packet and the removal of a differing final file wait for it
// on a worker thread while the UI thread keeps turning; only a hold that outlasts the wait counts
// as an attempt, and a packet given up that way keeps its bytes and names its file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/patient_file_ops.h"
#include "tests/support/settling_run.h"

namespace {

using platform::FileOpAttempt;
using testing_support::bodyOf;
using testing_support::readFile;
using testing_support::writeFile;

class HeldFilesTest : public testing_support::SettlingRun {
  protected:
    // Attempts on `path` report Busy until `span` has passed since the first one, then run the
    // real thing. Counts the attempts; any thread.
    struct HeldFor {
        HeldFor(std::string path, std::chrono::milliseconds span)
            : record(std::make_shared<Record>()) {
            record->path = std::move(path);
            record->span = span;
        }
        bool busy(const std::string& on) const {
            std::lock_guard<std::mutex> lock(record->mutex);
            if (on != record->path) return false;
            const auto now = std::chrono::steady_clock::now();
            if (record->attempts++ == 0) record->first = now;
            return now - record->first < record->span;
        }
        int attempts() const {
            std::lock_guard<std::mutex> lock(record->mutex);
            return record->attempts;
        }

        struct Record {
            std::mutex mutex;
            std::string path;
            std::chrono::milliseconds span{};
            int attempts = 0;
            std::chrono::steady_clock::time_point first;
        };
        std::shared_ptr<Record> record;
    };
    static void holdRenameSource(const HeldFor& held) {
        platform::PatientFileOpsFakes fakes;
        fakes.renameAttempt = [held](const std::string& from, const std::string& to) {
            return held.busy(from) ? FileOpAttempt::Busy : platform::systemRenameAttempt(from, to);
        };
        platform::setPatientFileOpsForTesting(fakes);
    }
};

// Held for about a second, less than the wait: the packet completes, nothing is counted and no
// turn of the UI thread waits for the file.
TEST_F(HeldFilesTest, AFinishedPacketHeldForAMomentStillCompletes) {
    const std::string body = bodyOf(300000, 1);
    const std::string partial = addCompletePacket(0, "a.bin", body);
    HeldFor held{partial, std::chrono::milliseconds(1000)};
    holdRenameSource(held);

    start();
    ASSERT_TRUE(pump([&] { return finished(); }));

    EXPECT_GT(held.attempts(), 5);
    EXPECT_TRUE(readFile(finalPath("a.bin")) == body);
    EXPECT_FALSE(platform::pathExists(partial));
    EXPECT_TRUE(controller_.warnings.empty());
    EXPECT_TRUE(controller_.fatal.empty());
    // Below the hold itself: the UI thread never waited for the file (a turn of a slow
    // emulated machine takes a good part of a second).
    EXPECT_LT(longestTurn_, std::chrono::milliseconds(1000));
}

// A final file left behind that differs is removed before the packet is settled; held for a
// moment, the removal waits for it on the check's thread.
TEST_F(HeldFilesTest, ADifferingFinalFileHeldForAMomentIsRemovedAndReplaced) {
    const std::string body = bodyOf(5000, 2);
    const std::string partial = addCompletePacket(0, "a.bin", body);
    writeFile(finalPath("a.bin"), "stale");
    HeldFor held{finalPath("a.bin"), std::chrono::milliseconds(1000)};
    platform::PatientFileOpsFakes fakes;
    fakes.removeAttempt = [held](const std::string& path) {
        return held.busy(path) ? FileOpAttempt::Busy : platform::systemRemoveAttempt(path);
    };
    platform::setPatientFileOpsForTesting(fakes);

    start();
    ASSERT_TRUE(pump([&] { return finished(); }));

    EXPECT_GT(held.attempts(), 2);
    EXPECT_TRUE(readFile(finalPath("a.bin")) == body);
    EXPECT_FALSE(platform::pathExists(partial));
    EXPECT_TRUE(controller_.warnings.empty());
    // Below the hold itself: the UI thread never waited for the file (a turn of a slow
    // emulated machine takes a good part of a second).
    EXPECT_LT(longestTurn_, std::chrono::milliseconds(1000));
}

// Held for good: each wait that runs out is one counted attempt; after the ninth the run pauses
// with a message naming the file, the partial file keeps every byte, and continue completes the
// packet once the other program has let go.
TEST_F(HeldFilesTest, AFileHeldThroughEveryAttemptNamesItselfAndKeepsItsBytes) {
    const std::string body = bodyOf(4000, 3);
    const std::string partial = addCompletePacket(0, "held.pak", body);
    platform::PatientFileOpsFakes fakes;
    auto attempts = std::make_shared<std::atomic<int>>(0);
    fakes.renameAttempt = [attempts](const std::string&, const std::string&) {
        ++*attempts;
        return FileOpAttempt::Busy;
    };
    fakes.patience =
        platform::Patience{std::chrono::milliseconds(40), std::chrono::milliseconds(10)};
    platform::setPatientFileOpsForTesting(fakes);

    start();
    ASSERT_TRUE(pump([&] { return !controller_.warnings.empty(); }));

    EXPECT_EQ(controller_.warnings,
              std::vector<std::string>{utf8ToAnsi("文件被其他程序占用：") + "held.pak"});
    ASSERT_NE(run(), nullptr);
    EXPECT_FALSE(run()->running());
    EXPECT_TRUE(run()->packets().is(partial, PacketStatus::Waiting));
    EXPECT_EQ(run()->packets().find(partial)->retries, 9);
    EXPECT_GE(attempts->load(), 9 * 2);  // several tries within each wait
    EXPECT_TRUE(readFile(partial) == body);
    EXPECT_FALSE(platform::pathExists(finalPath("held.pak")));
    EXPECT_TRUE(controller_.fatal.empty());

    platform::setPatientFileOpsForTesting(platform::PatientFileOpsFakes());
    controller_.postEvent(kStartEvent);
    ASSERT_TRUE(pump([&] { return finished(); }));
    EXPECT_TRUE(readFile(finalPath("held.pak")) == body);
    EXPECT_EQ(controller_.warnings.size(), 1u);
}

// The partial files the run leaves are removed on leaving; one held for a moment goes once it
// is let go, without the leaving waiting for it.
TEST_F(HeldFilesTest, LeavingRemovesAHeldPartialFileOnceItIsLetGo) {
    const std::string body = bodyOf(100, 4);
    addCompletePacket(0, "a.bin", body);
    writeFile(finalPath("a.bin"), body);  // present: the run ends at once
    const std::string leftOver = joinPath(folder_, "0.9_p0.old.bin.crdownload");
    writeFile(leftOver, "old");
    HeldFor held{leftOver, std::chrono::milliseconds(1000)};
    platform::PatientFileOpsFakes fakes;
    fakes.removeAttempt = [held](const std::string& path) {
        return held.busy(path) ? FileOpAttempt::Busy : platform::systemRemoveAttempt(path);
    };
    platform::setPatientFileOpsForTesting(fakes);

    start();
    ASSERT_TRUE(pump([&] { return finished(); }));
    EXPECT_TRUE(platform::pathExists(leftOver));              // still held when the run ended
    // Below the hold itself: the UI thread never waited for the file (a turn of a slow
    // emulated machine takes a good part of a second).
    EXPECT_LT(longestTurn_, std::chrono::milliseconds(1000));
    EXPECT_TRUE(pump([&] { return !platform::pathExists(leftOver); }, std::chrono::seconds(5)));
}

}  // namespace
