// The folders an elevated launcher writes in: the ones it makes get permissions that only the
// system and administrators can change, and an existing folder is asked whether anyone else may
// change what lies in it.
// Use makeProtectedDirectory for every folder the launcher creates (network's
// makeParentDirectories does); ask folderWriters before trusting a folder the player chose.
// Windows: an explicit, protected access list (SYSTEM and Administrators full control, Users read
// and execute, nothing inherited from the parent). POSIX: the launcher is not elevated; folders
// are made as before (0755 through the umask) and no folder counts as writable by others.
// Thread-safe. folder_protection_posix.cpp, folder_protection_win.cpp.
#pragma once

#include <string>

namespace platform {

// Who may change what a folder holds.
enum class FolderWriters {
    Missing,             // nothing stands at the path (or nothing could: an invalid name, a
                         // drive or share that is not there)
    AdministratorsOnly,  // owned by and writable only by SYSTEM, Administrators, TrustedInstaller
    Others,              // someone else may add, change or remove its entries, or change its
                         // permissions; also anything that cannot be read or is no plain folder
                         // (a junction, symbolic link or mount point in its place)
};

// Creates one directory (not its parents) with the protected permissions. False on failure,
// including when something already stands there: an existing folder's permissions are never
// changed.
[[nodiscard]] bool makeProtectedDirectory(const std::string& path);

// Who may change the folder at `path` (a link in its place is not followed). Windows reads the
// folder's owner and access list and decides conservatively: an owner other than SYSTEM,
// Administrators or TrustedInstaller, a missing access list, or any allowing entry that grants
// another account a right to write, append, add a file or folder, delete an entry, or change
// the permissions or the owner, counts as Others. POSIX: Missing or AdministratorsOnly.
[[nodiscard]] FolderWriters folderWriters(const std::string& path);

}  // namespace platform
