// The work on a packet's files is put in order: a check, rename or removal that a pause, a new run
// over the same folder or the end of a run left behind never acts on the files of what came
// after it, and never runs beside newer work on the same files. A latch at the files seam stands
// in for a slow disk or another program: it holds a worker right before its rename or removal
// while the run moves on, then lets it go.
#include <FL/Fl_Box.H>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/patient_file_ops.h"
#include "tests/support/download_run_fixture.h"
#include "ui/main_window.h"

namespace {

using platform::FileOpAttempt;
using testing_support::bodyOf;
using testing_support::readFile;
using testing_support::writeFile;

// Holds the renames (by their source) or removals of one path at the files seam, and counts how
// many renames and removals are under way at once. Any thread.
class FileLatch {
  public:
    enum class Op { Rename, Remove };
    enum class Hold {
        FirstAttempt,   // the first attempt waits inside until release (a slow disk)
        BusyUntilFree,  // every attempt finds the file held until release (another program)
    };

    FileLatch(Op op, std::string path, Hold hold) : record_(std::make_shared<Record>()) {
        record_->path = std::move(path);
        record_->hold = hold;
        platform::PatientFileOpsFakes fakes;
        // Long enough that a held operation outlasts everything the test does meanwhile.
        fakes.patience =
            platform::Patience{std::chrono::seconds(60), std::chrono::milliseconds(20)};
        std::shared_ptr<Record> record = record_;
        if (op == Op::Rename) {
            fakes.renameAttempt = [record](const std::string& from, const std::string& to) {
                return attempt(*record, from,
                               [&] { return platform::systemRenameAttempt(from, to); });
            };
        } else {
            fakes.removeAttempt = [record](const std::string& path) {
                return attempt(*record, path, [&] { return platform::systemRemoveAttempt(path); });
            };
        }
        platform::setPatientFileOpsForTesting(fakes);
    }
    ~FileLatch() {
        release();
        platform::setPatientFileOpsForTesting(platform::PatientFileOpsFakes());
    }

    bool caught() const {
        std::lock_guard<std::mutex> lock(record_->mutex);
        return record_->caught;
    }
    void release() {
        std::lock_guard<std::mutex> lock(record_->mutex);
        record_->released = true;
        record_->changed.notify_all();
    }
    // The most renames and removals that were under way at one time.
    int mostAtOnce() const {
        std::lock_guard<std::mutex> lock(record_->mutex);
        return record_->mostActive;
    }

  private:
    struct Record {
        std::mutex mutex;
        std::condition_variable changed;
        std::string path;
        Hold hold = Hold::FirstAttempt;
        bool caught = false;
        bool released = false;
        int active = 0;
        int mostActive = 0;
    };

    static FileOpAttempt attempt(Record& record, const std::string& path,
                                 const std::function<FileOpAttempt()>& real) {
        std::unique_lock<std::mutex> lock(record.mutex);
        record.active += 1;
        record.mostActive = std::max(record.mostActive, record.active);
        if (path == record.path && !record.released) {
            if (record.hold == Hold::BusyUntilFree) {
                record.caught = true;
                record.active -= 1;
                return FileOpAttempt::Busy;
            }
            if (!record.caught) {
                record.caught = true;
                record.changed.wait(lock, [&] { return record.released; });
            }
        }
        lock.unlock();
        const FileOpAttempt outcome = real();
        lock.lock();
        record.active -= 1;
        return outcome;
    }

    std::shared_ptr<Record> record_;
};

class PacketFilesRunTest;

// Each row: how the packet's files are held and what the run does meanwhile, with the packet's
// body; its final file must be intact at the end, with no rename or removal beside another.
struct SiblingCase {
    const char* name;
    void (*run)(PacketFilesRunTest& test, const std::string& body);
};

class PacketFilesRunTest : public testing_support::DownloadRunFixture,
                           public ::testing::WithParamInterface<SiblingCase> {
  public:
    // For the rows.
    using DownloadRunFixture::announce;
    using DownloadRunFixture::controller_;
    using DownloadRunFixture::finalPath;
    using DownloadRunFixture::launched;
    using DownloadRunFixture::partialPath;
    using DownloadRunFixture::pumpUntil;
    using DownloadRunFixture::servedPacket;
    using DownloadRunFixture::server_;
    using DownloadRunFixture::start;
    using DownloadRunFixture::warnings_;

    void pauseAndContinue() {
        controller_->pauseAllDownloads();
        network::setDownloadsStopped(false);
        controller_->postEvent(kStartEvent);
    }
    // Lets the held worker go once the run had its chance to finish without it, then lets
    // everything settle.
    void releaseAndSettle(FileLatch& latch) {
        pumpUntil([&] { return launched(); }, std::chrono::seconds(3));
        latch.release();
        ASSERT_TRUE(pumpUntil([&] { return launched(); }));
        // Whatever the released worker still does happens now (it needs no UI turn).
        pumpFor(std::chrono::milliseconds(300));
    }
};

TEST_P(PacketFilesRunTest, WorkLeftBehindNeverActsOnTheFilesOfWhatCameAfter) {
    const std::string body = bodyOf(400000, 70);
    GetParam().run(*this, body);
    EXPECT_TRUE(launched());
    EXPECT_TRUE(readFile(finalPath("a.bin")) == body);
}

const SiblingCase kSiblings[] = {
    // A differing final file: the check's removal is held; pause and continue download the
    // packet again. The old check's removal then took the new, verified file.
    {"the whole-file check's removal",
     [](PacketFilesRunTest& r, const std::string& body) {
         r.announce(0, r.servedPacket("a.bin", body));
         writeFile(r.finalPath("a.bin"), "stale content");
         FileLatch latch(FileLatch::Op::Remove, r.finalPath("a.bin"),
                         FileLatch::Hold::FirstAttempt);
         r.start();
         ASSERT_TRUE(r.pumpUntil([&] { return latch.caught(); }));
         r.pauseAndContinue();
         r.releaseAndSettle(latch);
         EXPECT_EQ(latch.mostAtOnce(), 1);
     }},
    // A finished partial file: its rename is held; pause and continue settled it a second
    // time beside the first.
    {"its patient rename",
     [](PacketFilesRunTest& r, const std::string& body) {
         r.announce(0, r.servedPacket("a.bin", body));
         writeFile(r.partialPath(0, "a.bin"), body);
         FileLatch latch(FileLatch::Op::Rename, r.partialPath(0, "a.bin"),
                         FileLatch::Hold::FirstAttempt);
         r.start();
         ASSERT_TRUE(r.pumpUntil([&] { return latch.caught(); }));
         r.pauseAndContinue();
         r.releaseAndSettle(latch);
         EXPECT_EQ(latch.mostAtOnce(), 1);
     }},
    // The end of a run removes a partial file left by an earlier start, held by another
    // program; "download again" resumes that packet from it. The old removal went on trying
    // and took the file from under the new transfer.
    {"the end-of-run background removal",
     [](PacketFilesRunTest& r, const std::string& body) {
         const std::string other = bodyOf(3000, 71);
         r.announce(1, r.servedPacket("b.bin", other));
         writeFile(r.finalPath("b.bin"), other);
         const std::string partial = r.partialPath(0, "a.bin");
         writeFile(partial, body.substr(0, 100000));
         FileLatch latch(FileLatch::Op::Remove, partial, FileLatch::Hold::BusyUntilFree);
         r.start();
         ASSERT_TRUE(r.pumpUntil([&] { return r.launched(); }));
         ASSERT_TRUE(latch.caught());

         PacketPtr packet = r.servedPacket("a.bin", body);
         r.server_.throttle("/files/a.bin", 400000);
         r.announce(0, packet);
         r.start();
         ASSERT_TRUE(
             r.pumpUntil([&] { return platform::fileSize(partial) > 100000 || r.launched(); }));
         latch.release();
         ASSERT_TRUE(r.pumpUntil([&] { return r.launched(); }));
         EXPECT_EQ(packet->retries, 0);
         EXPECT_EQ(r.server_.requestsFor("/files/a.bin").size(), 1u);
     }},
    // Nine range refusals start the packet over: its partial file's removal is held; continue
    // resumed the refused file instead of starting from byte 0.
    {"the 416 restart's removal",
     [](PacketFilesRunTest& r, const std::string& body) {
         r.announce(0, r.servedPacket("a.bin", body));
         const std::string partial = r.partialPath(0, "a.bin");
         writeFile(partial, "not the packet's beginning");
         r.server_.failNext("/files/a.bin", 416, 9);
         FileLatch latch(FileLatch::Op::Remove, partial, FileLatch::Hold::BusyUntilFree);
         r.start();
         ASSERT_TRUE(r.pumpUntil([&] { return !r.warnings_.empty(); }));
         ASSERT_TRUE(r.pumpUntil([&] { return latch.caught(); }));
         network::setDownloadsStopped(false);
         r.controller_->postEvent(kStartEvent);
         r.releaseAndSettle(latch);
         EXPECT_EQ(r.server_.requestsFor("/files/a.bin").back().range, "");
     }},
    // As the first row, but the run is replaced by a new one over the same folder (a restart
    // of the launcher's run, "download again").
    {"a second run started over the same folder",
     [](PacketFilesRunTest& r, const std::string& body) {
         PacketPtr packet = r.servedPacket("a.bin", body);
         r.announce(0, packet);
         writeFile(r.finalPath("a.bin"), "stale content");
         FileLatch latch(FileLatch::Op::Remove, r.finalPath("a.bin"),
                         FileLatch::Hold::FirstAttempt);
         r.start();
         ASSERT_TRUE(r.pumpUntil([&] { return latch.caught(); }));
         r.announce(0, r.servedPacket("a.bin", body));
         r.start();
         r.releaseAndSettle(latch);
         EXPECT_EQ(latch.mostAtOnce(), 1);
     }},
    // A lost connection waits 1 s before the packet starts again; pause and continue inside
    // the wait start it at once, and the wait's end started it a second time while its
    // finished file was being settled.
    {"pause and continue inside the reconnect wait",
     [](PacketFilesRunTest& r, const std::string& body) {
         MainWindow window;
         r.controller_->setMainWindow(&window);
         r.announce(0, r.servedPacket("a.bin", body));
         r.server_.cutAfter("/files/a.bin", 50000, 1);
         FileLatch latch(FileLatch::Op::Rename, r.partialPath(0, "a.bin"),
                         FileLatch::Hold::FirstAttempt);
         r.start();
         ASSERT_TRUE(r.pumpUntil([&] {
             const char* text = window.speedLabel() ? window.speedLabel()->label() : nullptr;
             return text && std::string(text) == "正在重新连接...";
         }));
         r.pauseAndContinue();
         ASSERT_TRUE(r.pumpUntil([&] { return latch.caught(); }));
         // Past the end of the wait: a second settling would start now.
         r.pumpUntil([&] { return latch.mostAtOnce() > 1; }, std::chrono::seconds(2));
         r.releaseAndSettle(latch);
         EXPECT_EQ(latch.mostAtOnce(), 1);
         EXPECT_EQ(r.server_.requestsFor("/files/a.bin").size(), 2u);
         r.controller_->setMainWindow(nullptr);
     }},
};

INSTANTIATE_TEST_SUITE_P(Siblings, PacketFilesRunTest, ::testing::ValuesIn(kSiblings),
                         [](const ::testing::TestParamInfo<SiblingCase>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             }
                             return name;
                         });

}  // namespace
