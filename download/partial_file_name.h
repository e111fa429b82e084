// The names of the launcher's own partial files, "<ver>_p<index>.<name>.crdownload", and of their
// piece journals ("<partial file name>.pieces"), told apart from other programs' ".crdownload"
// files (browsers use the same extension) so that the clean-up at the end of a run removes only
// its own. Pure functions; any thread.
#pragma once

#include <string>

// The one place where packet files get their paths: `name` in the download folder, or an empty
// path (which every file operation refuses) when the name would leave the folder (a separator,
// "." or "..").
[[nodiscard]] std::string packetFilePath(const std::string& folder, const std::string& name);

// The extension of every partial file, the launcher's and a browser's alike.
inline constexpr char kPartialFileSuffix[] = ".crdownload";

// True when `name` (a file name without folder) has the shape of a partial file of this
// launcher for any version: a non-empty version, "_p", a decimal packet index, ".", a non-empty
// packet name and ".crdownload". Older releases' leftovers match too.
[[nodiscard]] bool isLauncherPartialFileName(const std::string& name);

// The packet's name in a launcher partial file's name (the first split that fits, as
// isLauncherPartialFileName reads it); empty when `name` is none.
[[nodiscard]] std::string packetNameOfPartialFile(const std::string& name);

// True when `name` is the piece journal of a launcher partial file, or the fresh journal left
// by a kill before its rename: such a name followed by ".pieces" or ".pieces.new".
[[nodiscard]] bool isLauncherPieceJournalName(const std::string& name);
