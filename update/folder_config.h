// The launcher's folders and the folder configuration file "OrvDownPath.json".
// The download folder is read afresh from the file at every call. UI thread only.
#pragma once

#include <string>

#include "platform/folder_protection.h"

// The folder the player chose (system encoding, no trailing separator added), or the default
// <windowsDirectory>/BMGame/石沼传说 when the file is missing, unparsable or holds no folder.
// The file's folder is UTF-8; a value that is no valid UTF-8 was stored by an early version in
// the ANSI code page and is read in it.
std::string chosenDownloadFolder();

// The folder the release goes into: downloadFolderFor(chosenDownloadFolder()).
std::string downloadFolder();

// The folder the release goes into when the player chose `chosen` (system encoding): `chosen`
// itself, unless others than the administrators may change what it holds
// (platform/folder_protection.h), then its subfolder named after the game, which the launcher
// makes with permissions only administrators can change. The default folder follows the same
// rule: whoever made it before the launcher did may have left it open to others. The result is
// trusted as the download folder (platform/file_identity.h); a subfolder that others may change
// already is refused there, so nothing is written into it. Decided once per chosen folder in the
// process, so that the label, the run and the installer agree. UI thread.
std::string downloadFolderFor(const std::string& chosen);

// What decideDownloadFolder found.
struct DownloadFolderDecision {
    std::string folder;           // where the release goes
    bool othersMayWrite = false;  // that folder is one others may change: trust nothing in it
    bool operator==(const DownloadFolderDecision& other) const {
        return folder == other.folder && othersMayWrite == other.othersMayWrite;
    }
};

// The pure rule behind downloadFolderFor, from who may change the chosen folder and its
// subfolder `gameFolder`. Any thread.
DownloadFolderDecision decideDownloadFolder(const std::string& chosen,
                                            platform::FolderWriters chosenWriters,
                                            platform::FolderWriters subfolderWriters,
                                            const std::string& gameFolder);

// The name of the game's folder: the last part of the default download folder (石沼传说), in the
// system encoding.
std::string gameFolderName();

// Stores `folderUtf8` as the folder the player chose, replacing the whole file: compact JSON with the
// UTF-8 bytes unchanged, the form every version since reads. An empty folder writes nothing; a
// missing temporary folder or an unwritable file writes nothing and reports nothing.
void saveDownloadFolder(const std::string& folderUtf8);

// <windowsDirectory>/Brinmoor/DownloadTemp/ (with the trailing separator).
std::string downloadTempFolder();

// <windowsDirectory>/Brinmoor/DownloadFile/ (with the trailing separator).
std::string downloadFileFolder();

// `folder` joined with the plain file name `name` by one separator. The one place where files of
// the download folder get their paths.
std::string joinPath(const std::string& folder, const std::string& name);
