// Patient renames and removals: how long they wait for a held file and what they answer, with
// scripted attempts at the seam; and the system's own attempts on this platform.
#include "platform/patient_file_ops.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_files.h"

namespace {

namespace fs = std::filesystem;
using platform::FileOpAttempt;
using platform::FileOpResult;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Gives each test its own temporary folder. The fakes live outside the fixture, in the platform
// library, so the fixture must clear them itself.
class PatientFileOpsTest : public ::testing::Test {
  protected:
    // An empty set of fakes puts the system's attempts and the usual patience back. It runs even
    // after a failed ASSERT, so no script leaks into the next test; the system test at the end
    // sets no fakes and depends on this.
    void TearDown() override { platform::setPatientFileOpsForTesting({}); }
    testing_support::TempFolder scratch_;
};

// Answers the scripted attempts in turn, the last one for ever after; records each path.
struct Script {
    explicit Script(std::vector<FileOpAttempt> answers) : record(std::make_shared<Record>()) {
        record->answers = std::move(answers);
    }
    // Const, because the lambdas below hold their Script by value and a lambda's captures are
    // const; only the record behind the pointer changes.
    FileOpAttempt next(const std::string& path) const {
        std::lock_guard<std::mutex> lock(record->mutex);
        record->paths.push_back(path);
        // The path is already recorded, so its count is this attempt's number from 1. With two
        // answers, attempts 1, 2 and 3 read indexes 0, 1 and 1. The script must hold at least one
        // answer, or the subtraction would wrap around.
        const size_t at = std::min(record->paths.size(), record->answers.size()) - 1;
        return record->answers[at];
    }
    size_t attempts() const {
        std::lock_guard<std::mutex> lock(record->mutex);
        return record->paths.size();
    }
    struct Record {
        // Background removal calls next() from its own thread while the test thread may be
        // counting.
        std::mutex mutex;
        std::vector<FileOpAttempt> answers;
        std::vector<std::string> paths;
    };
    // Shared by all copies: the fakes keep copies of the Script, and the test's own object must
    // see what those recorded. It also keeps the record alive for as long as a fake can still be
    // called.
    std::shared_ptr<Record> record;
};

TEST_F(PatientFileOpsTest, WaitsWhileBusyAndAnswersWhatTheLastAttemptDid) {
    constexpr auto B = FileOpAttempt::Busy;
    struct Case {
        const char* name;
        std::vector<FileOpAttempt> answers;
        FileOpResult expected;
        // How many attempts are expected; 0 means the number depends on timing and is checked as a
        // range.
        size_t attempts;
    };
    const Case cases[] = {
        {"done at once", {FileOpAttempt::Done}, FileOpResult::Done, 1},
        {"busy three times, then done", {B, B, B, FileOpAttempt::Done}, FileOpResult::Done, 4},
        {"missing ends the wait", {B, FileOpAttempt::Missing}, FileOpResult::Missing, 2},
        {"a refusal for good is not waited for", {FileOpAttempt::Failed}, FileOpResult::Failed, 1},
        {"busy past the wait", {B}, FileOpResult::Held, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One script for each operation, so that the removal's attempts do not add to the rename's
        // count.
        Script rename(c.answers), remove(c.answers);
        platform::PatientFileOpsFakes fakes;
        fakes.renameAttempt = [rename](const std::string& from, const std::string&) {
            return rename.next(from);
        };
        fakes.removeAttempt = [remove](const std::string& path) { return remove.next(path); };
        // Wait for 300 ms in all and try every 20 ms, far less than the usual wait, to keep the
        // table quick.
        fakes.patience = platform::Patience{milliseconds(300), milliseconds(20)};
        platform::setPatientFileOpsForTesting(fakes);

        const auto before = Clock::now();
        EXPECT_EQ(platform::renameFilePatiently("from", "to"), c.expected);
        // Taken before the removal starts, since that one waits its own 300 ms.
        const auto took = Clock::now() - before;
        EXPECT_EQ(platform::removeFilePatiently("gone"), c.expected);
        if (c.attempts > 0) {
            EXPECT_EQ(rename.attempts(), c.attempts);
            EXPECT_EQ(remove.attempts(), c.attempts);
        } else {
            // Tried every poll until the wait was over, and not much longer.
            EXPECT_GE(took, milliseconds(300));
            EXPECT_LT(took, milliseconds(2000));
            // One attempt at the start and one after each of 300 / 20 = 15 pauses make 16, with
            // one to spare above. The low floor allows for a loaded machine whose sleeps run long.
            EXPECT_GE(rename.attempts(), 5u);
            EXPECT_LE(rename.attempts(), 17u);
        }
    }
}

TEST_F(PatientFileOpsTest, TheUsualWaitIsAboutTwoSeconds) {
    platform::PatientFileOpsFakes fakes;
    // Only the attempt is replaced; patience is left unset, so the default wait is what gets
    // measured.
    fakes.removeAttempt = [](const std::string&) { return FileOpAttempt::Busy; };
    platform::setPatientFileOpsForTesting(fakes);
    const auto before = Clock::now();
    EXPECT_EQ(platform::removeFilePatiently("held"), FileOpResult::Held);
    const auto took = Clock::now() - before;
    EXPECT_GE(took, milliseconds(2000));
    EXPECT_LT(took, milliseconds(4000));
}

TEST_F(PatientFileOpsTest, BackgroundRemovalTriesOnceAtOnceAndLeavesHeldFilesToAThread) {
    const std::string free = scratch_.file("free"), held = scratch_.file("held");
    testing_support::writeFile(free, "x");
    testing_support::writeFile(held, "x");
    // `held` is busy for its first ten attempts, half a second at the usual pace.
    std::vector<FileOpAttempt> answers(10, FileOpAttempt::Busy);
    answers.push_back(FileOpAttempt::Done);
    Script script(answers);
    platform::PatientFileOpsFakes fakes;
    // Only `held` follows the script, so the other two paths do not count as its attempts. When
    // the script answers Done the file is really removed, which lets the test see the end on disk.
    // Captured by value, because the background thread may call this at any time.
    fakes.removeAttempt = [script, held](const std::string& path) {
        if (path != held) return platform::systemRemoveAttempt(path);
        if (script.next(path) == FileOpAttempt::Busy) return FileOpAttempt::Busy;
        return platform::systemRemoveAttempt(path);
    };
    platform::setPatientFileOpsForTesting(fakes);

    const auto before = Clock::now();
    platform::removeFilesInBackground({free, held, scratch_.file("missing")});
    // The ten busy answers take about 500 ms, so a call that waited for them would go well over
    // this limit.
    EXPECT_LT(Clock::now() - before, milliseconds(200));  // did not wait for `held`
    EXPECT_FALSE(fs::exists(free));
    EXPECT_TRUE(fs::exists(held));
    // Nothing announces that the thread is through, so the test polls the disk. The deadline is
    // ten times the expected half second and keeps a failure from hanging.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (fs::exists(held) && Clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(10));
    }
    EXPECT_FALSE(fs::exists(held));
    // Ten times Busy and once Done; another attempt after the success would make it 12.
    EXPECT_EQ(script.attempts(), 11u);
}

// The system's attempts: the answers the waiting relies on.
TEST_F(PatientFileOpsTest, SystemAttemptsOnThisPlatform) {
    const std::string a = scratch_.file("a"), b = scratch_.file("b");
    testing_support::writeFile(a, "new");
    testing_support::writeFile(b, "old");
    EXPECT_EQ(platform::systemRenameAttempt(a, b), FileOpAttempt::Done);  // replaces the target
    EXPECT_EQ(testing_support::readFile(b), "new");
    // The rename above moved `a` away, so the same call now finds no source.
    EXPECT_EQ(platform::systemRenameAttempt(a, b), FileOpAttempt::Missing);
    EXPECT_EQ(platform::systemRenameAttempt("", b), FileOpAttempt::Missing);
    fs::create_directories(scratch_.file("dir"));
    // Neither the folder's contents nor the target is in the way, as `a` is gone: the folder is
    // refused because it is not a file.
    EXPECT_EQ(platform::systemRenameAttempt(scratch_.file("dir"), a), FileOpAttempt::Failed);
    // Missing speaks of the source alone. Here the source exists and the target's folder does not,
    // which is a failure.
    EXPECT_EQ(platform::systemRenameAttempt(b, scratch_.file("no/such/folder")),
              FileOpAttempt::Failed);
    EXPECT_EQ(platform::systemRemoveAttempt(b), FileOpAttempt::Done);
    EXPECT_EQ(platform::systemRemoveAttempt(b), FileOpAttempt::Missing);
    // The folder is empty, yet a removal meant for files must leave it standing.
    EXPECT_EQ(platform::systemRemoveAttempt(scratch_.file("dir")), FileOpAttempt::Failed);
    EXPECT_TRUE(fs::exists(scratch_.file("dir")));
    // Nobody holds them: the patient calls answer at once.
    testing_support::writeFile(a, "x");
    EXPECT_EQ(platform::renameFilePatiently(a, b), FileOpResult::Done);
    EXPECT_EQ(platform::removeFilePatiently(b), FileOpResult::Done);
    EXPECT_EQ(platform::removeFilePatiently(b), FileOpResult::Missing);
}

}  // namespace
