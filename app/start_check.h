// The preconditions of starting a download run, shared by the start button and the automatic
// start: the download folder's disk must exist and hold the release plus a margin; when it does,
// the folder is saved. Call checkStartAndSaveFolder on the UI thread and act on its result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

enum class StartCheck {
    Ready,           // room enough: the folder has been saved, the run may start
    DiskNotFound,    // the folder's disk cannot be asked for its free space
    NotEnoughSpace,  // less room than the release plus the margin
    NothingToFetch,  // the current state has no release to make room for
};

// Asks for the free space of `folderUtf8` (UTF-8), compares it with `totalBytes` plus a margin of
// 10 MiB and saves the folder when there is room. The result says which precondition failed; only
// Ready saves anything. UI thread only (it reads and writes the folder configuration).
[[nodiscard]] StartCheck checkStartAndSaveFolder(const std::string& folderUtf8,
                                                 std::optional<int64_t> totalBytes);
