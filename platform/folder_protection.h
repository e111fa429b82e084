// The folders an elevated launcher writes in: the ones it makes get permissions that only the
// system and administrators can change, and an existing folder is asked whether anyone else may
// change what lies in it.
// Use makeProtectedDirectory for every folder the launcher creates (network's
// makeParentDirectories does); ask folderWriters before trusting a folder the player chose.
// Windows: an explicit, protected access list (SYSTEM and Administrators full control, Users read
// and execute, nothing inherited from the parent). POSIX: the launcher is not elevated; folders
// are made as before (0755 through the umask) and no folder counts as writable by others.
// Thread-safe. folder_protection.cpp holds the pure rule for the launcher's own account;
// folder_protection_posix.cpp and folder_protection_win.cpp ask the system.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Who may change what a folder holds.
enum class FolderWriters {
    Missing,             // nothing stands at the path (or nothing could: an invalid name, a
                         // drive or share that is not there)
    AdministratorsOnly,  // owned by and writable only by SYSTEM, Administrators, TrustedInstaller,
                         // and the launcher's own account where ownAccountTrusted holds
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
// the permissions or the owner, counts as Others. The account the launcher runs as counts with
// the administrators when ownAccountTrusted holds for the launcher's token, and as another
// account otherwise. POSIX: Missing or AdministratorsOnly.
[[nodiscard]] FolderWriters folderWriters(const std::string& path);

// Whether a folder that the launcher's own account may change is as safe for the launcher as one
// only the administrators may change. Windows keeps an elevated program apart from the same
// player's ordinary programs by the integrity level alone: with a split token the elevated half
// runs at "high" and the linked, limited half at "medium", and both carry the same account, so a
// folder granted to the account is open to every ordinary program of the player: the account is
// then another account. It is trusted when the token has no linked token (every process of the
// account runs with the same rights as the launcher: a standard user, the built-in administrator,
// UAC turned off), or when the linked token runs at the launcher's level or above (the launcher is
// the limited half itself; or the system separates the halves by no level, and the limited half
// may already write into the launcher's own memory, so a folder would keep nothing from it).
// `ownLevel` and `linkedLevel` are the tokens' mandatory integrity levels (the label's relative
// identifier: 0x2000 medium, 0x3000 high); `linkedLevel` counts only with `hasLinkedToken`.
// Pure; any thread.
[[nodiscard]] bool ownAccountTrusted(bool hasLinkedToken, uint32_t ownLevel,
                                     uint32_t linkedLevel);

}  // namespace platform
