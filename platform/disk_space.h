// Free disk space available to the user.
// Production asks the file system; tests replace it with setFreeSpaceForTesting.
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

}  // namespace platform
