// The launcher's folders and the folder configuration file "OrvDownPath.json".
// The download folder is read afresh from the file at every call. UI thread only.
#pragma once

#include <string>

// The chosen download folder (system encoding, no trailing separator added), or the default
// <windowsDirectory>/BMGame/石沼传说 when the file is missing, unparsable or holds no folder.
// The file's folder is UTF-8; a value that is no valid UTF-8 was stored by an early version in
// the ANSI code page and is read in it.
std::string downloadFolder();

// Stores `folderUtf8` as the download folder, replacing the whole file: compact JSON with the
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
