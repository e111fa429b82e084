// The partial file's one handle: a new open waits until the handle its last user let go of has
// closed, and the holder lives as long as a handle it gave out, so that the file is never opened
// a second time beside a handle still open. On Windows such an open is refused as shared for
// writing: the next run's lease was refused that way while the read-back or a journal flush was
// closing the handle, and the run paused with the write message.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "download/partial_file_handle.h"
#include "platform/file_handle.h"
#include "platform/file_path.h"
#include "tests/support/temp_files.h"

namespace {

using namespace std::chrono_literals;

// Holds the first close of any handle at the file handles' seam until released. Any thread.
class CloseLatch {
  public:
    CloseLatch() : record_(std::make_shared<Record>()) {
        platform::FileHandleFakes fakes;
        std::shared_ptr<Record> record = record_;
        fakes.beforeClose = [record] {
            std::unique_lock<std::mutex> lock(record->mutex);
            if (record->caught) return;
            record->caught = true;
            record->changed.notify_all();
            record->changed.wait(lock, [&] { return record->released; });
        };
        platform::setFileHandlesForTesting(fakes);
    }
    ~CloseLatch() {
        release();
        platform::setFileHandlesForTesting(platform::FileHandleFakes());
    }

    // True once a close waits in the latch; waits for it at most `limit`.
    bool waitCaught(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(record_->mutex);
        return record_->changed.wait_for(lock, limit, [&] { return record_->caught; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(record_->mutex);
        record_->released = true;
        record_->changed.notify_all();
    }
    bool released() const {
        std::lock_guard<std::mutex> lock(record_->mutex);
        return record_->released;
    }

  private:
    struct Record {
        mutable std::mutex mutex;
        std::condition_variable changed;
        bool caught = false;
        bool released = false;
    };
    std::shared_ptr<Record> record_;
};

class PartialFileHandleTest : public testing::Test {
  protected:
    void SetUp() override {
        // Named as a player's download folder is.
        folder_ = root_.file("BMGame/石沼传说");
        std::filesystem::create_directories(platform::nativePath(folder_));
        path_ = folder_ + "/1.0_p0.a.bin.crdownload";
    }

    testing_support::TempFolder root_;
    std::string folder_;
    std::string path_;
};

TEST_F(PartialFileHandleTest, AnOpenWaitsUntilTheHandleItsLastUserLetGoOfHasClosed) {
    std::shared_ptr<PartialFileHandle> holder = PartialFileHandle::forPath(path_);
    std::shared_ptr<platform::FileHandle> first;
    ASSERT_EQ(holder->acquire(platform::HandleOpen::Keep, &first), platform::HandleRefusal::None);

    CloseLatch latch;
    // The last user lets go on a thread of its own (a transfer, the read-back, a flush); its close
    // is held meanwhile, as a slow system holds it.
    std::thread closing([&first] { first.reset(); });
    ASSERT_TRUE(latch.waitCaught(10s));

    // The next user (a run's lease) opens the file while that close is under way.
    std::mutex mutex;
    std::condition_variable changed;
    bool opened = false;
    bool openedAfterTheClose = false;
    platform::HandleRefusal refusal = platform::HandleRefusal::Failed;
    std::shared_ptr<platform::FileHandle> second;
    std::thread opening([&] {
        const platform::HandleRefusal why = holder->acquire(platform::HandleOpen::Keep, &second);
        std::lock_guard<std::mutex> lock(mutex);
        refusal = why;
        openedAfterTheClose = latch.released();
        opened = true;
        changed.notify_all();
    });
    {
        // An open that does not wait comes back at once; one that waits is let through by the
        // release below.
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, 500ms, [&] { return opened; });
    }
    latch.release();
    opening.join();
    closing.join();

    EXPECT_EQ(refusal, platform::HandleRefusal::None);
    EXPECT_TRUE(openedAfterTheClose);  // failed before: opened beside the handle still closing
    ASSERT_TRUE(second);
    int error = 0;
    EXPECT_TRUE(second->writeAt(0, "bytes", 5, &error)) << error;
}

TEST_F(PartialFileHandleTest, TheHolderLivesAsLongAsAHandleItGaveOut) {
    // A run torn down (its holder let go of) while one of its transfers still ends: the next run
    // over the same folder shares that transfer's handle instead of opening the file beside it.
    std::shared_ptr<PartialFileHandle> holder = PartialFileHandle::forPath(path_);
    std::shared_ptr<platform::FileHandle> ending;
    ASSERT_EQ(holder->acquire(platform::HandleOpen::Keep, &ending), platform::HandleRefusal::None);
    holder.reset();

    std::shared_ptr<PartialFileHandle> next = PartialFileHandle::forPath(path_);
    std::shared_ptr<platform::FileHandle> shared;
    // Failed before: a new holder opened the file a second time (refused under Windows).
    ASSERT_EQ(next->acquire(platform::HandleOpen::Keep, &shared), platform::HandleRefusal::None);
    EXPECT_EQ(shared.get(), ending.get());

    // Once every user let go, the file is closed and opened afresh.
    ending.reset();
    shared.reset();
    std::shared_ptr<platform::FileHandle> again;
    EXPECT_EQ(next->acquire(platform::HandleOpen::Existing, &again), platform::HandleRefusal::None);
}

}  // namespace
