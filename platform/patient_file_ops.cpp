/*
 * Renames and removes files, trying again after a pause while an attempt reports the file as busy.
 * An operation copies the replaceable hooks under a mutex, then hands its attempt to a shared loop
 * that ends on a final outcome, a passed deadline or a withdrawn request. Removing a list tries
 * each path once on the calling thread and leaves the busy ones to a detached thread.
 */
#include "platform/patient_file_ops.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/clock.h"
#include "platform/files.h"

namespace platform {
namespace {

std::mutex& fakesMutex() {
    static std::mutex mutex;
    return mutex;
}

// Touch the returned object only with fakesMutex held. Operations work on a copy from current(),
// so a hook runs without the lock and may itself start another operation.
PatientFileOpsFakes& fakes() {
    static PatientFileOpsFakes value;
    return value;
}

// The attempts and the wait an operation starts with (the seam's, where set).
PatientFileOpsFakes current() {
    std::lock_guard<std::mutex> lock(fakesMutex());
    return fakes();
}

Patience patienceOf(const PatientFileOpsFakes& seam) {
    return seam.patience ? *seam.patience : Patience();
}

// untilNotBusy handles Busy itself, so only removeFileOnce reaches that case here.
FileOpResult resultOf(FileOpAttempt attempt) {
    switch (attempt) {
        case FileOpAttempt::Done:
            return FileOpResult::Done;
        case FileOpAttempt::Missing:
            return FileOpResult::Missing;
        case FileOpAttempt::Busy:
            return FileOpResult::Held;
        case FileOpAttempt::Failed:
            break;
    }
    return FileOpResult::Failed;
}

// Runs `attempt` until it reports something other than Busy, the wait is over or the operation
// is no longer wanted.
FileOpResult untilNotBusy(const std::function<FileOpAttempt()>& attempt, const Patience& patience,
                          const StillWanted& wanted) {
    // The steady clock keeps a change of the system time from shortening or stretching the wait.
    const auto deadline = std::chrono::steady_clock::now() + patience.total;
    for (;;) {
        // Asked before the first attempt too, so a request already withdrawn touches no file.
        if (wanted && !wanted()) return FileOpResult::Dropped;
        const FileOpAttempt outcome = attempt();
        if (outcome != FileOpAttempt::Busy) return resultOf(outcome);
        const auto now = std::chrono::steady_clock::now();
        // Checked after the attempt, so even a total of zero gets one try.
        if (now >= deadline) return FileOpResult::Held;
        // Rounding up turns a remaining 0.4 ms into 1 ms, not a zero sleep that would spin. With a
        // total of 1000 ms, a poll of 300 ms and instant attempts, tries fall near 0, 300, 600,
        // 900 and 1000 ms.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        sleepMilliseconds(static_cast<int>(std::min(patience.poll, left).count()));
    }
}

FileOpAttempt removeAttempt(const PatientFileOpsFakes& seam, const std::string& path) {
    watchFileCall(path);
    return seam.removeAttempt ? seam.removeAttempt(path) : systemRemoveAttempt(path);
}

}  // namespace

FileOpResult renameFilePatiently(const std::string& from, const std::string& to,
                                 const StillWanted& wanted) {
    const PatientFileOpsFakes seam = current();
    return untilNotBusy(
        [&] {
            watchFileCall(from);
            return seam.renameAttempt ? seam.renameAttempt(from, to)
                                      : systemRenameAttempt(from, to);
        },
        patienceOf(seam), wanted);
}

FileOpResult removeFilePatiently(const std::string& path, const StillWanted& wanted) {
    const PatientFileOpsFakes seam = current();
    return untilNotBusy([&] { return removeAttempt(seam, path); }, patienceOf(seam), wanted);
}

FileOpResult removeFileOnce(const std::string& path) {
    return resultOf(removeAttempt(current(), path));
}

void removeFilesInBackground(std::vector<std::string> paths) {
    const PatientFileOpsFakes seam = current();
    // The first attempt at once: a file nobody holds is gone before this returns.
    std::vector<std::string> held;
    for (std::string& path : paths) {
        if (removeAttempt(seam, path) == FileOpAttempt::Busy) held.push_back(std::move(path));
    }
    if (held.empty()) return;
    try {
        // The thread owns the list, since it outlives this call. Paths are handled in turn, each
        // with a full wait of its own, so one held file delays those after it.
        std::thread([held = std::move(held)] {
            for (const std::string& path : held) (void)removeFilePatiently(path);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: those files stay, as a failed removal always left them.
    }
}

void afterCheckForTesting(const std::string& path) {
    const PatientFileOpsFakes seam = current();
    if (seam.afterCheck) seam.afterCheck(path);
}

void setPatientFileOpsForTesting(PatientFileOpsFakes value) {
    std::lock_guard<std::mutex> lock(fakesMutex());
    fakes() = std::move(value);
}

}  // namespace platform
