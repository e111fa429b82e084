// Free disk space available to the user.
// Production asks the file system; tests replace it with setFreeSpaceForTesting.
// disk_space.cpp holds freeBytesAvailable and its test seam for every platform; the query
// itself, systemFreeBytesAvailable, is each platform's own (disk_space_posix.cpp,
// disk_space_win.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// Bytes available to the calling user on the volume of `folder` (or of its nearest existing
// ancestor when it does not exist yet). Returns false when the folder is not absolute or the
// volume cannot be queried; `bytes` is then untouched.
[[nodiscard]] bool freeBytesAvailable(const std::string& folder, int64_t& bytes);

using FreeSpaceQuery = std::function<bool(const std::string& folder, int64_t& bytes)>;

// Test seam: freeBytesAvailable answers through `query`; an empty function restores the real one.
void setFreeSpaceForTesting(FreeSpaceQuery query);

// The platform's query behind freeBytesAvailable, with the same contract and no test seam. Only
// freeBytesAvailable calls it.
[[nodiscard]] bool systemFreeBytesAvailable(const std::string& folder, int64_t& bytes);

}  // namespace platform
