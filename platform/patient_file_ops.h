// Renames and removals of the launcher's own files that wait out another program holding the file
// for a moment. Virus scanners, indexers and backup tools open a file as soon as it is closed and
// may keep it without sharing for a second or two; an operation that meets such a hold (Windows:
// sharing violation, access denied, lock violation) is tried again every 50 ms for about 2 s
// before it counts as failed. On Windows a read-only attribute on the launcher's own target is
// cleared first, so that a read-only file left behind never blocks later runs.
// Use renameFilePatiently / removeFilePatiently on a worker thread (they block), or
// removeFilesInBackground from any thread (it never waits). patient_file_ops.cpp holds the waiting
// and the test seam; one attempt of the system is each platform's own (patient_file_ops_posix.cpp,
// patient_file_ops_win.cpp). Paths as in platform/files.h.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// How a patient operation ended.
enum class FileOpResult {
    Done,
    Missing,  // nothing stood at the path to rename or remove (nothing to wait for)
    Held,     // another program kept the file for the whole wait
    Failed,   // any other refusal (no regular file, a folder missing on the way, permissions)
    Dropped,  // the caller no longer wanted it before an attempt: the file was left as it was
};

// Asked before every attempt of a patient operation: false once the operation is no longer
// wanted (its owner moved on), which ends it with Dropped. Empty: always wanted.
using StillWanted = std::function<bool()>;

// How long an operation waits for a held file, and how often it tries meanwhile.
struct Patience {
    std::chrono::milliseconds total{2000};
    std::chrono::milliseconds poll{50};
};

// Renames the regular file `from` to `to`, replacing an existing target as renameFile does
// (files.h), trying again while another program holds either file. Blocks up to about
// Patience::total: never on the UI thread. Thread-safe.
// `wanted`, when set, is asked before each attempt.
[[nodiscard]] FileOpResult renameFilePatiently(const std::string& from, const std::string& to,
                                               const StillWanted& wanted = StillWanted());

// Removes the file at `path` (a link is removed itself), trying again while another program
// holds it. Blocks up to about Patience::total: never on the UI thread. Thread-safe. `wanted`,
// when set, is asked before each attempt.
[[nodiscard]] FileOpResult removeFilePatiently(const std::string& path,
                                               const StillWanted& wanted = StillWanted());

// One attempt to remove the file at `path`, at once, through the same seam: never waits. Any
// thread.
[[nodiscard]] FileOpResult removeFileOnce(const std::string& path);

// Removes the files without waiting: one attempt each at once, and the ones another program
// holds are left to a detached thread that keeps trying for the usual wait (when no thread can
// be started they stay). Nothing is reported. Any thread, the UI thread included.
void removeFilesInBackground(std::vector<std::string> paths);

// What one attempt of the system did.
enum class FileOpAttempt {
    Done,
    Missing,  // nothing at the path
    Busy,     // another program holds the file now: worth another try
    Failed,   // refused for good
};

// One attempt of the system, with the contract of the patient call above and no test seam. Only
// patient_file_ops.cpp calls them.
[[nodiscard]] FileOpAttempt systemRenameAttempt(const std::string& from, const std::string& to);
[[nodiscard]] FileOpAttempt systemRemoveAttempt(const std::string& path);

// What the seam answers. A set member replaces the real attempt or value.
struct PatientFileOpsFakes {
    std::function<FileOpAttempt(const std::string& from, const std::string& to)> renameAttempt;
    std::function<FileOpAttempt(const std::string& path)> removeAttempt;
    // A shorter wait, so that a test of a file held for good takes a moment only.
    std::optional<Patience> patience;
    // Called by the real attempts with the path of the file once they have checked it
    // (platform/file_identity.h) and before they rename or remove it: a test changes the folders
    // on the way there, as another program could in that moment.
    std::function<void(const std::string& path)> afterCheck;
};

// The seam's afterCheck, when set; the real attempts call it. Any thread.
void afterCheckForTesting(const std::string& path);

// Test seam: replaces the attempts and the wait above; a default-constructed value restores the
// real ones. Thread-safe; an operation under way keeps what it started with.
void setPatientFileOpsForTesting(PatientFileOpsFakes fakes);

}  // namespace platform
