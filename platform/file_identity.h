// What a file the launcher opened to write, cut, rename, remove or start really is, checked on
// the open handle: it must lie inside the download folder as that folder was when the launcher
// first found it there, and have one name only. A junction, mount point or symbolic link put
// among the folders on the way since (which would lead the elevated launcher's writes, removals
// or the installer's start elsewhere) and a hard link to a file outside the folder are refused.
// Use: trustDownloadFolder(folder) when the download folder is decided (update/folder_config
// does); platform's own opens (files.h, held_file.h, patient_file_ops.h) then call
// identifyOpenedFile on every handle they open in that folder and refuse anything but Own.
// Files in folders never trusted are taken as before. Thread-safe. file_identity.cpp holds the
// folder list and the decision; file_identity_posix.cpp and file_identity_win.cpp ask the system.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// What an opened file was found to be.
enum class FileIdentity {
    Own,         // in a trusted folder with one name, or in a folder that was never trusted
    Outside,     // its real place is not inside the trusted folder's real place (a link or
                 // junction on the way), or the folder was Refused
    Linked,      // it has more than one name (a hard link)
    Unreadable,  // the system could not say where it is or how many names it has
};

// How far a download folder is trusted.
enum class FolderTrust {
    Checked,  // its files are checked one by one
    Refused,  // others may change it (platform/folder_protection.h): every file in it is refused
};

// Takes `folder` (no trailing separator needed) as a download folder: the files directly in it
// are checked from now on against the folder's real place (every link on the way followed),
// read when it is first found on disk and kept for the process. Calling it again for the same
// folder keeps the place read first; Refused, once given, stays. A folder that is not there when
// it is first trusted (the launcher is to make it with its own permissions) is asked again who
// may change it when it is first found: one that others may change by then (someone else made
// it in between, platform/folder_protection.h) is Refused.
void trustDownloadFolder(const std::string& folder, FolderTrust trust = FolderTrust::Checked);

// Checks the open `nativeHandle` (POSIX: a descriptor; Windows: a HANDLE) of the file at `path`.
// Own for a file whose folder was never trusted.
[[nodiscard]] FileIdentity identifyOpenedFile(const std::string& path, intptr_t nativeHandle);

// The system's answers behind the check, with no test seam. Only file_identity.cpp calls them.
enum class RealPathAnswer {
    Known,
    NotOffered,  // POSIX without /proc: the link count is checked, the place is not
    Failed,
};
// The real path of an open handle (Windows: the final path, POSIX: the /proc/self/fd link).
[[nodiscard]] RealPathAnswer systemRealPathOfHandle(intptr_t nativeHandle, std::string& path);
// The real path of a folder, following links; false when it cannot be opened.
[[nodiscard]] bool systemRealPathOfFolder(const std::string& folder, std::string& path);
// The number of names of an open file; -1 when it cannot be read.
[[nodiscard]] int64_t systemLinkCount(intptr_t nativeHandle);
// True when `path` lies inside `folder` (both real paths): the folder, a separator, then more.
// Windows compares without regard to letter case, as its file names are.
[[nodiscard]] bool systemPathInside(const std::string& path, const std::string& folder);

}  // namespace platform
